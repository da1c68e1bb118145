// The module's settings file, as the build fills it (packaging/linux/tunnix.xml.in), read the
// way XScreenSaver's settings dialog reads it: each slider position gives the command line
// the module is started with, and the module must take from it the setting the position
// stands for. The dialog leaves a slider's switch out at its default, where control.ini holds.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/module_options.h"
#include "settings/settings.h"

namespace tunnix {
namespace {

std::string module_xml() {
    std::ifstream in(TUNNIX_MODULE_XML, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> number_attributes(const std::string& xml, const std::string& id) {
    std::smatch element;
    const std::regex element_pattern("<number id=\"" + id + "\"([^>]*)/>");
    if (!std::regex_search(xml, element, element_pattern)) return {};
    std::map<std::string, std::string> attributes;
    const std::string body = element[1];
    const std::regex attribute("([-_a-z]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), attribute); it != std::sregex_iterator(); ++it)
        attributes[(*it)[1]] = (*it)[2];
    return attributes;
}

constexpr int kFromFile = -1;  // the switch left out: the value comes from control.ini

// What the module stores for each of the slider's positions, left to right.
std::vector<int> stored_per_position(const std::string& id, int16_t Settings::*field) {
    const auto a = number_attributes(module_xml(), id);
    if (!a.count("arg") || !a.count("low") || !a.count("high") || !a.count("default")) {
        ADD_FAILURE() << "no slider '" << id << "' with arg, low, high and default in " << TUNNIX_MODULE_XML;
        return {};
    }
    const int low = std::stoi(a.at("low")), high = std::stoi(a.at("high")), fallback = std::stoi(a.at("default"));
    const bool inverted = a.count("convert") && a.at("convert") == "invert";
    std::vector<int> stored;
    for (int position = low; position <= high; ++position) {
        const int number = inverted ? low + high - position : position;
        if (number == fallback) {
            stored.push_back(kFromFile);
            continue;
        }
        // "--speed %": the number in place of the %, split into words as a shell would.
        std::string command = a.at("arg");
        if (command.find('%') == std::string::npos) {
            ADD_FAILURE() << id << ": arg '" << command << "' has no %";
            return {};
        }
        command.replace(command.find('%'), 1, std::to_string(number));
        std::vector<std::string> args = {"--root"};
        std::istringstream words(command);
        for (std::string word; words >> word;) args.push_back(word);
        const auto start = parse_module_start(args, "0x5");
        Settings s;
        s.*field = 99;
        if (start) apply_overrides(s, start->overrides);
        stored.push_back(s.*field == 99 ? -99 : s.*field);
    }
    return stored;
}

TEST(ModuleSettingsFile, SpeedSliderRunsFromSlowestToFastest) {
    // Left "Slow" is Speed 11; the right end is the default Speed 1.
    EXPECT_EQ(stored_per_position("speed", &Settings::Speed),
              (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, kFromFile}));
}

TEST(ModuleSettingsFile, SizeSliderRunsFromNaturalToScreenWidth) {
    EXPECT_EQ(stored_per_position("size", &Settings::Size),
              (std::vector<int>{kFromFile, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(ModuleSettingsFile, EachDefaultIsTheSettingsFilesDefault) {
    // The position the dialog shows when nothing was chosen is where the setup dialog puts
    // the default value.
    const auto speed = number_attributes(module_xml(), "speed");
    const auto size = number_attributes(module_xml(), "size");
    ASSERT_TRUE(speed.count("default") && size.count("default"));
    EXPECT_EQ(speed_for_option(std::stoi(speed.at("default"))), 1);
    EXPECT_EQ(std::stoi(size.at("default")), 0);
}

}  // namespace
}  // namespace tunnix

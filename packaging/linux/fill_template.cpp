// Fills a packaging file's @NAME@ marks: the settings' ranges and defaults from the settings
// table, and the words given on the command line as NAME=VALUE. A mark it does not know stops
// the build, so a misspelt one never reaches a package.
//   fill_template IN OUT [NAME=VALUE]...

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "app/module_options.h"
#include "saver/display_box.h"
#include "settings/settings.h"

namespace {

using namespace tunnix;

std::map<std::string, std::string> setting_words() {
    const SettingRow& speed = setting_row(&Settings::Speed);
    const SettingRow& size = setting_row(&Settings::Size);
    const SettingRow& music = setting_row(&Settings::Music);
    auto text = [](int value) { return std::to_string(value); };
    return {
        {"SPEED_LOWEST", text(lowest_value(speed))},
        {"SPEED_HIGHEST", text(highest_value(speed))},
        {"SPEED_DEFAULT", text(speed.default_value)},
        {"SIZE_LOWEST", text(lowest_value(size))},
        {"SIZE_HIGHEST", text(highest_value(size))},
        {"SIZE_DEFAULT", text(size.default_value)},
        {"MUSIC_DEFAULT", text(music.default_value)},
        {"TICK_MS", text(kTickMs)},
        {"SPEED_OPTION_LOWEST", text(lowest_number(kSpeedOption))},
        {"SPEED_OPTION_HIGHEST", text(highest_number(kSpeedOption))},
        {"SPEED_OPTION_DEFAULT", text(default_number(kSpeedOption))},
        // Speed = this - N: the option's mapping is a mirror like the slider's.
        {"SPEED_OPTION_MIRROR", text(value_for_number(kSpeedOption, 0))},
        {"SIZE_OPTION_LOWEST", text(lowest_number(kSizeOption))},
        {"SIZE_OPTION_HIGHEST", text(highest_number(kSizeOption))},
        {"SIZE_OPTION_DEFAULT", text(default_number(kSizeOption))},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: fill_template IN OUT [NAME=VALUE]...\n";
        return 2;
    }
    std::map<std::string, std::string> words = setting_words();
    for (int i = 3; i < argc; ++i) {
        const std::string pair = argv[i];
        const auto equals = pair.find('=');
        if (equals == std::string::npos) {
            std::cerr << "fill_template: '" << pair << "' is not NAME=VALUE\n";
            return 2;
        }
        words[pair.substr(0, equals)] = pair.substr(equals + 1);
    }

    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "fill_template: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t mark = text.find('@', at);
        if (mark == std::string::npos) {
            out.append(text, at);
            break;
        }
        out.append(text, at, mark - at);
        const size_t end = text.find('@', mark + 1);
        const std::string name = end == std::string::npos ? std::string() : text.substr(mark + 1, end - mark - 1);
        const auto word = words.find(name);
        if (word == words.end()) {
            std::cerr << argv[1] << ": no value for the mark at byte " << mark << " ('"
                      << text.substr(mark, end == std::string::npos ? 20 : end - mark + 1) << "')\n";
            return 1;
        }
        out += word->second;
        at = end + 1;
    }

    // Written whole or not at all: a half-written file must not look up to date.
    const std::string temporary = std::string(argv[2]) + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out;
        if (!file.flush()) {
            std::cerr << "fill_template: cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "fill_template: cannot replace " << argv[2] << "\n";
        return 1;
    }
    return 0;
}

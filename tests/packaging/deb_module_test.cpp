// The XScreenSaver module the Debian package installs, under the real daemon: the package is
// unpacked (dpkg-deb -x) into the home of the user the daemon runs as, and the daemon runs the
// unpacked module with the command line its unpacked settings file gives. It must pass the
// module's one-monitor case, as the build's program does.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "xscreensaver.h"

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

std::string xpath(const fs::path& xml, const std::string& expression) {
    const RunResult r = run({"xmllint", "--xpath", expression, xml.string()}, base_env(), 20s);
    if (!r.finished || r.exit_code != 0)
        throw std::runtime_error("xmllint cannot read " + expression + " in " + xml.string());
    std::string value = r.output;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return value;
}

// As XScreenSaver's settings make the line from the module's file: the program named by the
// file, in the modules' folder, then its command arguments (options at their defaults add
// nothing).
ModuleInstall install_from_package(const fs::path& home) {
    const fs::path root = home / "root";
    const RunResult unpacked = run({"dpkg-deb", "-x", TUNNIX_DEB, root.string()}, base_env(), 60s);
    if (!unpacked.finished || unpacked.exit_code != 0) throw std::runtime_error("dpkg-deb -x failed");
    const fs::path xml = root / "usr/share/xscreensaver/config/tunnix.xml";
    const fs::path module = root / "usr/libexec/xscreensaver" / xpath(xml, "string(/screensaver/@name)");
    std::string command = module.string();
    const int arguments = std::stoi(xpath(xml, "count(/screensaver/command)"));
    for (int i = 1; i <= arguments; ++i)
        command += " " + xpath(xml, "string(/screensaver/command[" + std::to_string(i) + "]/@arg)");
    return {command, fs::canonical(module)};
}

TEST(DebianPackage, TheInstalledModuleDrawsInTheDaemonsWindowUntilDeactivated) {
    ASSERT_TRUE(fs::is_regular_file(TUNNIX_DEB)) << "no package at " << TUNNIX_DEB << " (run scripts/package)";
    Machine m(Program::Linux, 800, 600, 96);
    XScreenSaverDaemon daemon(m, module_settings(5, 0), false, install_from_package);
    check_draws_in_the_daemons_window_until_deactivated(m, daemon);
}

}  // namespace
}  // namespace tunnix::e2e

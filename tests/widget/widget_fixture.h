/*
 * A gtest fixture base for widget tests: it holds a Qt runtime whose end_now counts the call and
 * throws ProgramEnded instead of ending the program, and gives each test a fresh temporary
 * directory as XDG_CONFIG_HOME. SetUp creates the directory and swaps the variable in. TearDown
 * restores or unsets the variable and deletes the directory. Helpers read and write control.ini in
 * posix::windows_directory().
 */
#pragma once
// A Qt runtime whose immediate end only records it, and a settings folder of the test's own.

#include <stdlib.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/linux_paths.h"
#include "platform/qt/form_window.h"
#include "platform/qt/qt_runtime.h"

namespace tunnix::testing {

using namespace tunnix::qt;

// At 120 DPI a pixel is 12 twips: the forms' own grid.
inline constexpr float kTestDpi = 120;

class EndRecordingRuntime : public QtRuntime {
public:
    explicit EndRecordingRuntime(float dpi = kTestDpi, posix::FluidMediaOptions media = {})
        : QtRuntime(1, argv_, QtRuntimeOptions{dpi, std::move(media)}) {}
    // Throwing lets a test catch ProgramEnded and then check ends.
    [[noreturn]] void end_now() override {
        ++ends;
        throw ProgramEnded{};
    }
    int ends = 0;

private:
    // Static storage keeps the argv passed to QtRuntime valid for the runtime's whole life.
    static inline char name_[] = "tunnix";
    static inline char* argv_[] = {name_, nullptr};
};

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so pattern becomes the created
        // directory's path.
        std::string pattern = (std::filesystem::temp_directory_path() / "tunnix-widget-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Copied, since the setenv below may invalidate getenv's pointer.
        old_config_ = getenv("XDG_CONFIG_HOME") ? std::make_unique<std::string>(getenv("XDG_CONFIG_HOME")) : nullptr;
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (old_config_)
            ::setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        // The error_code overload keeps a failed removal from throwing during cleanup.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path settings_path() const { return posix::windows_directory() / "control.ini"; }

    void write_settings(const std::string& text) const {
        std::filesystem::create_directories(posix::windows_directory());
        std::ofstream(settings_path(), std::ios::binary) << text;
    }

    std::string settings_text() const {
        std::ifstream in(settings_path(), std::ios::binary);
        // A missing file yields an empty string.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Lets queued events (the first pointer report, activation) run.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    EndRecordingRuntime rt_;
    std::filesystem::path dir_;
    std::unique_ptr<std::string> old_config_;
};

}  // namespace tunnix::testing

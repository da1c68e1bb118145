#pragma once
// The Qt layer as a module of its own (tunnix-qt.so), loaded only when a window needs Qt: the
// setup dialog, or the whole program where no native layer serves the session. The program
// itself never links Qt, so the saver's start maps none of it (private_module.h).

#include <string>

namespace tunnix {
class Form;
}

namespace tunnix::posix {

inline constexpr int kQtModuleVersion = 1;

// What the module offers, through its one entry, tunnix_qt_module.
struct QtModule {
    int version;
    // Shows the form in a Qt window until it has gone. The form's calls go to the runtime
    // it was made with; the window's own metrics come from Qt's screen.
    void (*show_modal)(Form& form, int argc, char** argv);
    // The whole program on Qt: the start procedure, then the end; never returns.
    [[noreturn]] void (*run_program)(int argc, char** argv);
};

// Loads the module on the first call; nullptr, with the reason in why (when given) and in the
// trace, when it cannot.
const QtModule* load_qt_module(std::string* why = nullptr);

// Shows the setup dialog on the Qt module, or ends as setup_dialog_failed when the module
// cannot be loaded.
void show_setup_dialog(Form& form, int argc, char** argv);

// The setup dialog cannot be shown: says why on stderr in one line and ends the program with
// exit code 1, so that whoever asked for the dialog learns it never came.
[[noreturn]] void setup_dialog_failed(const std::string& why);

}  // namespace tunnix::posix

extern "C" {
// The module's entry; nullptr when it was built for another version of this table.
using TunnixQtModuleEntry = const tunnix::posix::QtModule* (*)(int version);
}

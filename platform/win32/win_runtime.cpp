#include "platform/win32/win_runtime.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "runtime/trace.h"
#include "runtime/units.h"
#include "platform/win32/form_window.h"
#include "platform/win32/resource_ids.h"

namespace tunnix::win32 {

namespace {
// The application title doubles as the single-instance flag's name.
constexpr const char* kApplicationTitle = "SCRNSAVE :Tunnix";

std::string z(std::string_view s) { return std::string(s); }

// The system's own words for an error code, without the line break it ends with.
std::string system_message(DWORD error) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : "error " + std::to_string(error);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message;
}
}  // namespace

std::string strip_program_name(const char* command_line) {
    const char* p = command_line ? command_line : "";
    if (*p == '"') {
        // A quoted name runs to the next quote; quotes cannot be escaped inside it.
        ++p;
        while (*p && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

WinRuntime::WinRuntime(HINSTANCE instance) : instance_(instance) {
    // The manifest already makes the process DPI aware; this covers systems that ignore it.
    using SetAware = BOOL(WINAPI*)();
    if (HMODULE user32 = GetModuleHandleA("user32.dll")) {
        if (auto set_aware = reinterpret_cast<SetAware>(
                reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware"))))
            set_aware();
    }
    HDC screen = GetDC(nullptr);
    tpp_x_ = twips_per_pixel_for_dpi(static_cast<float>(GetDeviceCaps(screen, LOGPIXELSX)));
    tpp_y_ = twips_per_pixel_for_dpi(static_cast<float>(GetDeviceCaps(screen, LOGPIXELSY)));
    ReleaseDC(nullptr, screen);
}

bool WinRuntime::another_copy_running() {
    // The handle stays open for the process's life; the system closes it at the end.
    mutex_ = CreateMutexA(nullptr, FALSE, kApplicationTitle);
    return mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string WinRuntime::argument_text() { return strip_program_name(GetCommandLineA()); }

void WinRuntime::end_now() {
    // ExitProcess would still run every DLL's detach code; this ends the process here.
    TerminateProcess(GetCurrentProcess(), 0);
    for (;;) ExitProcess(0);  // not reached: a process's termination of itself does not return
}

int32_t WinRuntime::show_cursor(int32_t show) { return ShowCursor(show != 0 ? TRUE : FALSE); }

int32_t WinRuntime::get_private_profile_int(std::string_view section, std::string_view key,
                                            int32_t default_value, std::string_view file) {
    return static_cast<int32_t>(
        GetPrivateProfileIntA(z(section).c_str(), z(key).c_str(), default_value, z(file).c_str()));
}

bool WinRuntime::write_private_profile_string(std::string_view section, std::string_view key,
                                              std::string_view value, std::string_view file) {
    return WritePrivateProfileStringA(z(section).c_str(), z(key).c_str(), z(value).c_str(), z(file).c_str()) !=
           FALSE;
}

ProfileFileState WinRuntime::profile_file_state(std::string_view file) {
    // The profile functions resolve a bare name in the Windows directory.
    std::vector<char> dir(MAX_PATH + 1, '\0');
    const UINT length = GetWindowsDirectoryA(dir.data(), UINT(dir.size()));
    std::string path = length > 0 && length < dir.size() ? std::string(dir.data(), length) : std::string();
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += file;
    ProfileFileState state{path, {}};

    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) state.unreadable = system_message(error);
        return state;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        state.unreadable = "it is a folder";
        return state;
    }
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        state.unreadable = error == ERROR_SHARING_VIOLATION ? "another program holds it open" : system_message(error);
        return state;
    }
    CloseHandle(h);
    return state;
}

uint32_t WinRuntime::get_windows_directory(char* buffer, uint32_t size) {
    return GetWindowsDirectoryA(buffer, size);
}

int32_t WinRuntime::screen_width_twips() {
    return round_half_even(pixels_to_twips(GetSystemMetrics(SM_CXSCREEN), tpp_x_));
}

int32_t WinRuntime::screen_height_twips() {
    return round_half_even(pixels_to_twips(GetSystemMetrics(SM_CYSCREEN), tpp_y_));
}

std::span<const uint8_t> WinRuntime::frame_sheet_bytes() {
    HRSRC found = FindResourceA(instance_, MAKEINTRESOURCEA(TUNNIX_IDR_FRAME_SHEET), MAKEINTRESOURCEA(10));
    if (!found) return {};
    HGLOBAL loaded = LoadResource(instance_, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return {};
    return {static_cast<const uint8_t*>(bytes), SizeofResource(instance_, found)};
}

void WinRuntime::dispatch(MSG& msg) {
    if (shown_ && shown_->pre_translate(msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

void WinRuntime::show_modal(Form& form) {
    std::unique_ptr<FormWindow> made = make_window(*this, form);
    FormWindow& window = *made;
    // A window the system would not make (no window station, no desktop) is neither loaded nor
    // shown, and the program's end says it failed.
    if (!window.made()) {
        window_failed_ = true;
        return;
    }
    FormWindow* outer = shown_;
    shown_ = &window;
    form.on_load(window);
    window.show();
    MSG msg;
    while (!window.destroyed()) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            // A quit request ends the modal display; the outer loop sees it too.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            window.destroy();
            break;
        }
        dispatch(msg);
    }
    shown_ = outer;
}

void WinRuntime::yield() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // left for the modal loop
            return;
        }
        dispatch(msg);
    }
}

// No XScreenSaver on Windows: the start never asks for a module.
std::vector<std::string> WinRuntime::argument_words() {
    trace("module: not available on Windows");
    return {};
}

std::optional<std::string> WinRuntime::module_window_variable() {
    trace("module: not available on Windows");
    return std::nullopt;
}

void WinRuntime::show_in_window(Form&, ForeignWindow) { trace("module: not available on Windows"); }

bool WinRuntime::take_music_turn() {
    trace("module: not available on Windows");
    return false;
}

}  // namespace tunnix::win32

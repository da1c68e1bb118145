/* A Windows program of the tests' own, run under wine beside the saver:
 *   wine_helper hold FILE REPORT    opens FILE for reading and writing with no sharing at all, as
 *                                   an editor or a backup tool may, writes "held" to REPORT once it
 *                                   has it, and keeps it until a file REPORT.release appears; then
 *                                   closes it and writes "released" to REPORT;
 *   wine_helper window TITLE REPORT shows a plain window with that title, writes its handle (in
 *                                   decimal, as the Screen Saver settings pass it) to REPORT, and
 *                                   runs until it is killed;
 *   wine_helper rate REPORT         writes the primary monitor's refresh rate in hertz, as the
 *                                   display settings give it (0 or 1: the hardware's default).
 * REPORT is written whole to a temporary name first, so a test never reads half of it. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static int report(const char* path, const char* text) {
    char temporary[MAX_PATH + 8];
    if (strlen(path) >= MAX_PATH) return 0;
    snprintf(temporary, sizeof temporary, "%s.new", path);
    HANDLE h = CreateFileA(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, text, (DWORD)strlen(text), &written, NULL);
    CloseHandle(h);
    return ok && MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING);
}

static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wp, lp);
}

static int hold(const char* file, const char* report_path) {
    HANDLE h = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "wine_helper: cannot open %s (error %lu)\n", file, GetLastError());
        return 1;
    }
    if (!report(report_path, "held")) return 1;
    char release[MAX_PATH + 16];
    snprintf(release, sizeof release, "%s.release", report_path);
    while (GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES) Sleep(10);
    CloseHandle(h);
    return report(report_path, "released") ? 0 : 1;
}

static int window(const char* title, const char* report_path) {
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = "TunnixTestWindow";
    if (!RegisterClassA(&wc)) return 1;
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 20, 20, 300, 200, NULL, NULL,
                                wc.hInstance, NULL);
    if (!hwnd) return 1;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    char number[32];
    snprintf(number, sizeof number, "%llu", (unsigned long long)(ULONG_PTR)hwnd);
    if (!report(report_path, number)) return 1;
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

static int rate(const char* report_path) {
    DEVMODEA mode;
    memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    /* The primary monitor's device, by its name, as the saver asks for the monitor under it. */
    const POINT origin = {0, 0};
    MONITORINFOEXA monitor;
    memset(&monitor, 0, sizeof monitor);
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), (MONITORINFO*)&monitor)) return 1;
    if (!EnumDisplaySettingsA(monitor.szDevice, ENUM_CURRENT_SETTINGS, &mode)) return 1;
    char number[32];
    snprintf(number, sizeof number, "%lu", (unsigned long)mode.dmDisplayFrequency);
    return report(report_path, number) ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "hold") == 0) return hold(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "window") == 0) return window(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "rate") == 0) return rate(argv[2]);
    fprintf(stderr, "usage: wine_helper hold FILE REPORT | window TITLE REPORT | rate REPORT\n");
    return 2;
}

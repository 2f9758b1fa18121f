// Small Windows helper for the end-to-end tests, run under the same Wine prefix as the program:
//   wintool rect CLASS          prints the client area in screen coordinates: x y width height
//   wintool close CLASS         posts WM_CLOSE to the window of that class
//   wintool box TITLE ok|yes|no|close  answers the message box of that title (IDOK, IDYES, IDNO
//                               or WM_CLOSE)
//   wintool exists TITLE        exit code 0 when a message box of that title is open
//   wintool boxes PID           prints the title of every message box of that Windows process
//   wintool text TITLE          prints the text of the message box of that title
//   wintool desktop FILE        makes sure Wine's desktop process is up (it creates and destroys a
//                               hidden window), writes FILE and then waits until it is killed, so
//                               that the desktop stays up for the programs started after it
//   wintool foreground CLASS [TITLE]  exit code 0 when the window of that class (and title) is the
//                               foreground window, the one that takes the keys
// Every command but desktop ends its output with the line "wintool: exit N", N its exit code: Wine's
// server kills a process whose Unix side is still ending half a second after the process ended, which on
// a busy machine can happen after wintool has answered, and that process then ends with SIGKILL (137).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static DWORD g_processId;

static BOOL CALLBACK PrintBox(HWND window, LPARAM) {
    char className[64] = {}, title[256] = {};
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    GetClassNameA(window, className, sizeof className);
    if (!strcmp(className, "#32770") && IsWindowVisible(window) && (!g_processId || processId == g_processId)) {
        GetWindowTextA(window, title, sizeof title);
        printf("%s\n", title);
    }
    return TRUE;
}

static BOOL CALLBACK PrintStaticText(HWND child, LPARAM) {
    char className[64] = {}, text[4096] = {};
    GetClassNameA(child, className, sizeof className);
    if (!_stricmp(className, "Static") && GetWindowTextA(child, text, sizeof text) > 0) printf("%s\n", text);
    return TRUE;
}

static int Run(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "boxes")) {
        g_processId = argc >= 3 ? strtoul(argv[2], nullptr, 10) : 0;
        EnumWindows(PrintBox, 0);
        return 0;
    }
    if (argc < 3) return 2;
    const char* command = argv[1];
    if (!strcmp(command, "desktop")) {
        // The first window of a prefix starts Wine's desktop process and waits 10 s for it; on a busy
        // machine that start can take longer, and the window then fails. This probe fails instead.
        HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (!probe) return 1;
        DestroyWindow(probe);
        FILE* ready = fopen(argv[2], "w");
        if (!ready) return 1;
        fclose(ready);
        Sleep(INFINITE);
        return 0;
    }
    if (!strcmp(command, "rect")) {
        HWND window = FindWindowA(argv[2], nullptr);
        if (!window) return 1;
        RECT rect;
        GetClientRect(window, &rect);
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        printf("%ld %ld %ld %ld\n", origin.x, origin.y, rect.right - rect.left, rect.bottom - rect.top);
        return 0;
    }
    if (!strcmp(command, "close")) {
        HWND window = FindWindowA(argv[2], nullptr);
        if (!window) return 1;
        return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (!strcmp(command, "foreground")) {
        HWND window = FindWindowA(argv[2], argc >= 4 ? argv[3] : nullptr);
        return window && window == GetForegroundWindow() ? 0 : 1;
    }
    if (!strcmp(command, "exists")) return FindWindowA("#32770", argv[2]) ? 0 : 1;
    if (!strcmp(command, "text")) {
        HWND box = FindWindowA("#32770", argv[2]);
        if (!box) return 1;
        EnumChildWindows(box, PrintStaticText, 0);
        return 0;
    }
    if (!strcmp(command, "box") && argc >= 4) {
        HWND box = FindWindowA("#32770", argv[2]);
        if (!box) return 1;
        if (!strcmp(argv[3], "ok")) return PostMessageA(box, WM_COMMAND, IDOK, 0) ? 0 : 1;
        if (!strcmp(argv[3], "yes")) return PostMessageA(box, WM_COMMAND, IDYES, 0) ? 0 : 1;
        if (!strcmp(argv[3], "no")) return PostMessageA(box, WM_COMMAND, IDNO, 0) ? 0 : 1;
        return PostMessageA(box, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    return 2;
}

int main(int argc, char** argv) {
    const int code = Run(argc, argv);
    printf("wintool: exit %d\n", code);
    fflush(stdout);
    return code;
}

// A plain hidden window for tests and benchmarks that need one (devices, DirectInput).
#pragma once
#include <windows.h>

namespace testutil {

inline HWND CreateHiddenWindow(int width, int height) {
    static const char kClass[] = "VantrelTestWindow";
    static bool registered = false;
    if (!registered) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClass;
        RegisterClassA(&windowClass);
        registered = true;
    }
    return CreateWindowA(kClass, "vantrel test", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

}  // namespace testutil

// Keys from X reach DirectInput and the character queue: the window half of e2e test_keyboard.py,
// which starts this test with VANTREL_KEYBOARD_LIVE set and types into the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "Keyboard.h"

namespace {

// Keyboard gets each message first; a message it handles returns 0, and any other goes to
// DefWindowProcA.
LRESULT CALLBACK LiveWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Keyboard::HandleMessage(window, message, wParam, lParam)) return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(KeyboardLive, SeesKeysSentToItsWindow) {
    if (!getenv("VANTREL_KEYBOARD_LIVE")) GTEST_SKIP() << "run by tests/e2e/test_keyboard.py";
    // DirectInput key codes for A, Return, F11 and the Up arrow.
    const unsigned char kA = 30, kReturn = 28, kF11 = 87, kUp = 200;

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = LiveWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "VantrelKeyboardLive";
    ASSERT_TRUE(RegisterClassA(&windowClass));
    HWND window = CreateWindowA("VantrelKeyboardLive", "Vantrel keyboard live test", WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                                320, 240, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(Keyboard::Init(windowClass.hInstance, window, false));

    // One frame every 10 ms, in the frame loop's order: messages, key update, reading, clearing.
    std::set<int> pressed, typed;
    bool f11Held = false;
    DWORD start = GetTickCount();
    // The time limit is 20 seconds. Unsigned subtraction keeps the elapsed time right even if
    // GetTickCount wraps.
    while (GetTickCount() - start < 20000) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            // TranslateMessage turns key-down messages into WM_CHAR, which is how letters reach
            // the typed-character queue.
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Keyboard::Update();
        for (int code : {kA, kReturn, kF11, kUp})
            if (Keyboard::WasKeyPressed(static_cast<unsigned char>(code))) pressed.insert(code);
        // F11 counts as held once it is down on an update after the one where it was first
        // pressed.
        if (Keyboard::IsKeyDown(kF11) && !Keyboard::WasKeyPressed(kF11)) f11Held = true;
        while (Keyboard::HasTypedChar()) typed.insert(Keyboard::GetTypedChar());
        Keyboard::ClearTypedChars();
        // Released means F11 was held before and is now up.
        bool released = f11Held && !Keyboard::IsKeyDown(kF11);
        // The loop ends early once all four keys have been pressed, 'a', Enter (254) and Up (247)
        // have been typed, and F11 has been held and let go.
        if (pressed.size() == 4 && typed.count('a') && typed.count(254) && typed.count(247) && released) break;
        Sleep(10);
    }
    Keyboard::Release();
    DestroyWindow(window);

    EXPECT_EQ(pressed, (std::set<int>{kA, kReturn, kF11, kUp})) << "keys seen as pressed by DirectInput";
    EXPECT_TRUE(typed.count('a')) << "typed 'a'";
    EXPECT_TRUE(typed.count(254)) << "typed Enter";
    EXPECT_TRUE(typed.count(247)) << "typed Up";
    EXPECT_TRUE(f11Held) << "F11 held over several updates";
    // Prints how many of the four keys were seen and how many distinct characters were typed.
    printf("keyboard live: %zu keys pressed, %zu characters typed\n", pressed.size(), typed.size());
}

}  // namespace

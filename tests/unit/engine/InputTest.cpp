// Keyboard and mouse: message tables, the typed-character queue and key sets over a stand-in device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Keyboard.h"
#include "Mouse.h"
#include "TestWindow.h"

namespace {

// Empties the typed-character queue, oldest character first.
std::vector<int> DrainTyped() {
    std::vector<int> codes;
    while (Keyboard::HasTypedChar()) codes.push_back(Keyboard::GetTypedChar());
    return codes;
}

// Bit 24 of a key message's lParam is the extended-key flag.
constexpr LPARAM kExtended = LPARAM(1) << 24;

TEST(Keyboard, CharacterMessages) {
    Keyboard::ClearTypedChars();
    struct Case {
        WPARAM wParam;
        std::vector<int> queued;
    } cases[] = {
        {'a', {'a'}},    {8, {255, 8}},  // Backspace: marker, then the character itself
        {13, {254}},                     // Enter: the marker only
        {0xE9, {0xE9}},                  // an ANSI byte above 127
        {0xFF, {0xFF}},                  // cannot be told from the Backspace marker
        {0x1F4, {0xF4}},                 // only the low byte is kept
    };
    for (const Case& c : cases) {
        // Every WM_CHAR is reported as handled, whatever its value.
        EXPECT_TRUE(Keyboard::HandleMessage(nullptr, WM_CHAR, c.wParam, 0));
        EXPECT_EQ(DrainTyped(), c.queued) << "wParam " << c.wParam;
    }
    // An empty queue gives 0.
    EXPECT_EQ(Keyboard::GetTypedChar(), 0);
}

// Sent without bit 24, as the number-pad copies of these keys arrive, a key is not handled and
// queues nothing. With bit 24 it is handled and queues its code, from 253 down to 244. Its key-up
// is never handled.
TEST(Keyboard, NavigationKeysOnlyFromTheExtendedBlock) {
    Keyboard::ClearTypedChars();
    struct Case {
        WPARAM key;
        int code;
    } cases[] = {
        {VK_INSERT, 253}, {VK_DELETE, 252}, {VK_HOME, 251}, {VK_END, 250},  {VK_PRIOR, 249},
        {VK_NEXT, 248},   {VK_UP, 247},     {VK_DOWN, 246}, {VK_LEFT, 245}, {VK_RIGHT, 244},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Keyboard::HandleMessage(nullptr, WM_KEYDOWN, c.key, 0x00010001)) << c.key;
        EXPECT_TRUE(DrainTyped().empty()) << "number pad key " << c.key;
        EXPECT_TRUE(Keyboard::HandleMessage(nullptr, WM_KEYDOWN, c.key, kExtended | 0x00010001)) << c.key;
        EXPECT_EQ(DrainTyped(), std::vector<int>{c.code}) << "key " << c.key;
        EXPECT_FALSE(Keyboard::HandleMessage(nullptr, WM_KEYUP, c.key, kExtended | 0xC0010001));
    }
    // The extended flag alone is not enough: a letter key, or a navigation key sent as
    // WM_SYSKEYDOWN, is not handled.
    EXPECT_FALSE(Keyboard::HandleMessage(nullptr, WM_KEYDOWN, 'A', kExtended));
    EXPECT_FALSE(Keyboard::HandleMessage(nullptr, WM_SYSKEYDOWN, VK_UP, kExtended));
    EXPECT_TRUE(DrainTyped().empty());
}

TEST(Keyboard, ClearTypedCharsDropsTheQueue) {
    Keyboard::HandleMessage(nullptr, WM_CHAR, 'x', 0);
    Keyboard::HandleMessage(nullptr, WM_CHAR, 'y', 0);
    // The queue is first in, first out, so 'x' comes out before 'y'.
    EXPECT_EQ(Keyboard::GetTypedChar(), 'x');
    Keyboard::ClearTypedChars();
    EXPECT_FALSE(Keyboard::HasTypedChar());
    EXPECT_EQ(Keyboard::GetTypedChar(), 0);
}

// A stand-in device: each Update reads the next state of a script.
struct ScriptedDevice {
    std::vector<std::vector<unsigned char>> pressed;  // key codes held at each read; empty entry = read fails
    // readable[i] false makes read i fail whatever pressed[i] holds.
    std::vector<bool> readable;
    size_t next = 0;
};

TEST(Keyboard, KeySetsFollowTheDevice) {
    // DirectInput key codes for F11 and A.
    const unsigned char kF11 = 87, kA = 0x1E;
    ScriptedDevice device;
    device.pressed = {{kA}, {kA, kF11}, {kF11}, {kF11}, {}, {}};
    device.readable = {true, true, true, false, true, true};
    // Each call uses up one script step. Past the end of the script, or on an unreadable step, it
    // returns false; otherwise it clears the state and sets the high bit, 0x80, for each held key.
    Keyboard::SetStateReaderForTest([&device](unsigned char state[256]) {
        size_t i = device.next++;
        if (i >= device.pressed.size() || !device.readable[i]) return false;
        memset(state, 0, 256);
        for (unsigned char code : device.pressed[i]) state[code] = 0x80;
        return true;
    });
    // Reset comes after the reader is installed, so the key sets start empty before the first
    // scripted read.
    Keyboard::Reset();

    struct Step {
        bool aDown, aPressed, f11Down, f11Pressed;
    } steps[] = {
        {true, true, false, false},    // A goes down
        {true, false, true, true},     // A held, F11 goes down
        {false, false, true, false},   // A up, F11 held
        {false, false, true, false},   // read fails: keys stay, nothing newly pressed
        {false, false, false, false},  // all up
        {false, false, false, false},
    };
    // Each Update takes one step. WasKeyPressed is true only on the update where a key goes from
    // up to down, so F11, held over steps 1 to 3, is pressed only at step 1.
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        Keyboard::Update();
        EXPECT_EQ(Keyboard::IsKeyDown(kA), steps[i].aDown) << "update " << i;
        EXPECT_EQ(Keyboard::WasKeyPressed(kA), steps[i].aPressed) << "update " << i;
        EXPECT_EQ(Keyboard::IsKeyDown(kF11), steps[i].f11Down) << "update " << i;
        EXPECT_EQ(Keyboard::WasKeyPressed(kF11), steps[i].f11Pressed) << "update " << i;
    }
    // A key pressed and released between two updates is never seen.
    Keyboard::HandleMessage(nullptr, WM_CHAR, 'a', 0);
    Keyboard::Update();
    EXPECT_FALSE(Keyboard::IsKeyDown(kA));
    EXPECT_EQ(Keyboard::GetTypedChar(), 'a');

    Keyboard::Reset();
    EXPECT_FALSE(Keyboard::IsKeyDown(kF11));
    // Removing the test reader lets later tests use the real device path.
    Keyboard::SetStateReaderForTest(nullptr);
}

// Update and Release must do no harm with no device, even when Release is called twice.
TEST(Keyboard, UpdateAndReleaseWithoutADevice) {
    Keyboard::Release();
    Keyboard::Update();
    Keyboard::Release();
    EXPECT_FALSE(Keyboard::IsKeyDown(1));
}

// MAKELPARAM puts x in the low word and y in the high word. The expected values show each word
// read as a signed 16-bit number, so 0xFFFB gives -5.
TEST(Mouse, PositionIsSigned) {
    struct Case {
        LPARAM lParam;
        int x, y;
    } cases[] = {
        {MAKELPARAM(10, 20), 10, 20},
        {MAKELPARAM(-5, 7), -5, 7},
        {MAKELPARAM(3, -40), 3, -40},
        {MAKELPARAM(-32768, 32767), -32768, 32767},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Mouse::HandleMessage(WM_MOUSEMOVE, 0, c.lParam));
        int x = 0, y = 0;
        Mouse::GetPosition(&x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// The table gives ticks of minus delta over 120, cut toward zero: 120 gives -1, -360 gives 3, and
// 60, under one notch, gives 0.
TEST(Mouse, WheelNotchesOfTheLastMessage) {
    struct Case {
        short delta;
        int ticks;
    } cases[] = {{120, -1}, {-120, 1}, {240, -2}, {60, 0}, {-360, 3}};
    for (const Case& c : cases) {
        Mouse::EndFrame();
        // Wheel messages change the tick count but are never reported as handled.
        EXPECT_FALSE(Mouse::HandleMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, c.delta), 0));
        EXPECT_EQ(Mouse::WheelTicks(), c.ticks) << "delta " << c.delta;
    }
    // Messages in one frame do not add up.
    Mouse::EndFrame();
    Mouse::HandleMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
    Mouse::HandleMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    // 240 then -120 in one frame leaves 1, the -120 message's value alone.
    EXPECT_EQ(Mouse::WheelTicks(), 1);
    Mouse::EndFrame();
    // EndFrame sets the wheel ticks back to 0.
    EXPECT_EQ(Mouse::WheelTicks(), 0);
}

// These up messages release any button an earlier test left down.
TEST(Mouse, ButtonsClickedUntilFrameEndHeldUntilUp) {
    Mouse::EndFrame();
    Mouse::HandleMessage(WM_LBUTTONUP, 0, 0);
    Mouse::HandleMessage(WM_RBUTTONUP, 0, 0);

    EXPECT_TRUE(Mouse::HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0));
    EXPECT_TRUE(Mouse::LeftClicked());
    EXPECT_TRUE(Mouse::LeftDown());
    EXPECT_FALSE(Mouse::RightClicked());
    EXPECT_TRUE(Mouse::HandleMessage(WM_RBUTTONDOWN, MK_RBUTTON, 0));
    EXPECT_TRUE(Mouse::RightClicked());
    EXPECT_TRUE(Mouse::RightDown());

    // EndFrame clears the clicked flags but not the held state.
    Mouse::EndFrame();
    EXPECT_FALSE(Mouse::LeftClicked());
    EXPECT_FALSE(Mouse::RightClicked());
    EXPECT_TRUE(Mouse::LeftDown());
    EXPECT_TRUE(Mouse::RightDown());

    // Button-up messages update the held state yet are not reported as handled.
    EXPECT_FALSE(Mouse::HandleMessage(WM_LBUTTONUP, 0, 0));
    EXPECT_FALSE(Mouse::LeftDown());
    EXPECT_TRUE(Mouse::RightDown());
    EXPECT_FALSE(Mouse::HandleMessage(WM_RBUTTONUP, 0, 0));
    EXPECT_FALSE(Mouse::RightDown());
    // A click that goes down and up within one frame still counts as clicked.
    Mouse::HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
    Mouse::HandleMessage(WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(Mouse::LeftClicked());
    EXPECT_FALSE(Mouse::LeftDown());
    Mouse::EndFrame();

    // The middle button and messages that are not mouse messages are not handled.
    EXPECT_FALSE(Mouse::HandleMessage(WM_MBUTTONDOWN, 0, 0));
    EXPECT_FALSE(Mouse::HandleMessage(WM_KEYDOWN, 0, 0));
}

}  // namespace

namespace {

// Init runs on a hidden window that never takes the foreground.
TEST(Keyboard, DirectInputStartsOnAWindow) {
    HWND window = testutil::CreateHiddenWindow(100, 100);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Keyboard::Init(GetModuleHandleA(nullptr), window, false));
    Keyboard::Update();  // not in the foreground: the state may be unreadable, which must be harmless
    Keyboard::Update();
    EXPECT_FALSE(Keyboard::WasKeyPressed(87));
    Keyboard::Release();
    DestroyWindow(window);
}

}  // namespace

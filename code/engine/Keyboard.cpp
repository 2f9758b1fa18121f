// Keyboard: DirectInput 8 key sets (current and previous frame) and the typed-character queue.
#include "Keyboard.h"

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

#include <bitset>
#include <cstring>
#include <deque>

#include "LogFile.h"

namespace {

// Null until Init creates it and again after Release; PollDevice and ReadDeviceState test g_device
// before each use.
IDirectInput8A* g_directInput = nullptr;
IDirectInputDevice8A* g_device = nullptr;
// One bit per DirectInput key code; an unsigned char code always indexes inside the 256 bits.
std::bitset<256> g_current;
std::bitset<256> g_previous;
// Filled by HandleMessage and drained front first by GetTypedChar.
std::deque<unsigned char> g_typed;
// When set, it takes the device's place: PollDevice skips the device and ReadDeviceState reads
// from it.
std::function<bool(unsigned char state[256])> g_testReader;

// Bit 24 of a key message's lParam: the key is in the extended block, not the number pad.
constexpr LPARAM kExtendedKeyBit = LPARAM(1) << 24;

// The navigation keys of the extended block and their codes in the typed-character queue.
struct NavigationKey {
    WPARAM virtualKey;
    unsigned char code;
};
constexpr NavigationKey kNavigationKeys[] = {
    {VK_INSERT, Keyboard::TYPED_INSERT}, {VK_DELETE, Keyboard::TYPED_DELETE}, {VK_HOME, Keyboard::TYPED_HOME},
    {VK_END, Keyboard::TYPED_END},       {VK_PRIOR, Keyboard::TYPED_PAGE_UP}, {VK_NEXT, Keyboard::TYPED_PAGE_DOWN},
    {VK_UP, Keyboard::TYPED_UP},         {VK_DOWN, Keyboard::TYPED_DOWN},     {VK_LEFT, Keyboard::TYPED_LEFT},
    {VK_RIGHT, Keyboard::TYPED_RIGHT},
};
static_assert(sizeof kNavigationKeys / sizeof kNavigationKeys[0] == 10, "ten navigation keys");

// 0 means "not a navigation key"; no navigation code is 0, since they run from 244 to 253.
unsigned char NavigationCode(WPARAM virtualKey) {
    for (const NavigationKey& key : kNavigationKeys)
        if (key.virtualKey == virtualKey) return key.code;
    return 0;
}

void PollDevice() {
    if (g_testReader || !g_device) return;
    if (FAILED(g_device->Poll())) {
        // Lost while the window was inactive: take it back, and forget keys held meanwhile.
        if (SUCCEEDED(g_device->Acquire())) Keyboard::Reset();
    }
}

// False with neither a device nor a test reader, which makes Update keep the last key set.
bool ReadDeviceState(unsigned char state[256]) {
    if (g_testReader) return g_testReader(state);
    return g_device && SUCCEEDED(g_device->GetDeviceState(256, state));
}

}  // namespace

namespace Keyboard {

bool Init(HINSTANCE instance, HWND window, bool exclusive) {
    if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                  reinterpret_cast<void**>(&g_directInput), nullptr))) {
        // Cleared so that Release, which tests for null, does not release it.
        g_directInput = nullptr;
        ErrorLog << "Failed to initialize DirectInput (keyboard state manager)\n";
        return false;
    }
    if (FAILED(g_directInput->CreateDevice(GUID_SysKeyboard, &g_device, nullptr))) {
        // Cleared for the same reason; Release still frees the interface made above.
        g_device = nullptr;
        ErrorLog << "Failed to create DirectInput keyboard device\n";
        Release();
        return false;
    }
    g_device->SetDataFormat(&c_dfDIKeyboard);
    // Exclusive mode also adds DISCL_NOWINKEY, which turns off the Windows key while the window is
    // in the foreground.
    DWORD level =
        exclusive ? (DISCL_EXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY) : (DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    if (FAILED(g_device->SetCooperativeLevel(window, level))) {
        ErrorLog << "Keyboard refused to cooperate\n";
        Release();
        return false;
    }
    // A failed acquire is retried by PollDevice at the next Update, once Poll fails.
    g_device->Acquire();
    Reset();
    return true;
}

void Update() {
    PollDevice();
    // Copied before the new read: a key down in two frames in a row counts as pressed only in the
    // first, e.g. current up then down gives a press, and down then down does not.
    g_previous = g_current;
    unsigned char state[256];
    // Unreadable: the keys keep their values, now equal to the previous set, so nothing is newly pressed.
    if (!ReadDeviceState(state)) return;
    // Any nonzero byte counts as down.
    for (int i = 0; i < 256; ++i) g_current[i] = state[i] != 0;
}

void Release() {
    if (g_device) {
        g_device->Release();
        g_device = nullptr;
    }
    if (g_directInput) {
        g_directInput->Release();
        g_directInput = nullptr;
    }
}

void Reset() {
    g_current.reset();
    g_previous.reset();
}

bool IsKeyDown(unsigned char code) { return g_current[code]; }

bool WasKeyPressed(unsigned char code) { return g_current[code] && !g_previous[code]; }

bool HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR) {
        // Backspace queues two bytes, the marker and then 8; Enter queues only the marker.
        if (wParam == 8) {
            g_typed.push_back(TYPED_BACKSPACE);
            g_typed.push_back(8);
        } else if (wParam == 13) {
            g_typed.push_back(TYPED_ENTER);
        } else {
            g_typed.push_back(static_cast<unsigned char>(wParam & 0xFF));
        }
        return true;
    }
    // Number-pad keys lack the extended bit, so they are never queued here.
    if (message == WM_KEYDOWN && (lParam & kExtendedKeyBit)) {
        if (unsigned char code = NavigationCode(wParam)) {
            g_typed.push_back(code);
            return true;
        }
    }
    return false;
}

bool HasTypedChar() { return !g_typed.empty(); }

// Callers tell an empty queue from a queued 0 byte with HasTypedChar.
unsigned char GetTypedChar() {
    if (g_typed.empty()) return 0;
    unsigned char c = g_typed.front();
    g_typed.pop_front();
    return c;
}

void ClearTypedChars() { g_typed.clear(); }

// An empty function makes g_testReader test false, which sends Update back to the device.
void SetStateReaderForTest(std::function<bool(unsigned char state[256])> reader) { g_testReader = std::move(reader); }

}  // namespace Keyboard

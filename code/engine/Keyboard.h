// Keyboard state from DirectInput, polled once per frame, and the queue of typed characters.
#pragma once
#include <windows.h>

#include <functional>

namespace Keyboard {

// Codes in the typed-character queue besides ordinary ANSI bytes.
enum TypedCode : unsigned char {
    TYPED_RIGHT = 244,
    TYPED_LEFT = 245,
    TYPED_DOWN = 246,
    TYPED_UP = 247,
    TYPED_PAGE_DOWN = 248,
    TYPED_PAGE_UP = 249,
    TYPED_END = 250,
    TYPED_HOME = 251,
    TYPED_DELETE = 252,
    TYPED_INSERT = 253,
    TYPED_ENTER = 254,
    TYPED_BACKSPACE = 255,  // followed in the queue by the Backspace character 8 itself
};

bool Init(HINSTANCE instance, HWND window, bool exclusive);
// Once per frame, after drawing.
void Update();
void Release();
// Clears both key sets.
void Reset();

// code: DirectInput key code (DIK_...).
bool IsKeyDown(unsigned char code);
bool WasKeyPressed(unsigned char code);

bool HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool HasTypedChar();
// 0 when the queue is empty.
unsigned char GetTypedChar();
void ClearTypedChars();

// Tests stand in for the device: Update then reads the 256 key bytes from reader
// (false = the device state could not be read). An empty function restores the device.
void SetStateReaderForTest(std::function<bool(unsigned char state[256])> reader);

}  // namespace Keyboard

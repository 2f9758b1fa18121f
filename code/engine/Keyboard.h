// Keyboard state and typed characters.
#pragma once
#include <windows.h>

namespace Keyboard {
bool Init(HINSTANCE instance, HWND window, bool exclusive);
void Update();
void ClearTypedChars();
void Release();
bool HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
}  // namespace Keyboard

// Stand-in for keyboard and mouse until the input code lands.
#include "Keyboard.h"
#include "Mouse.h"

namespace Keyboard {
bool Init(HINSTANCE, HWND, bool) { return true; }
void Update() {}
void ClearTypedChars() {}
void Release() {}
bool HandleMessage(HWND, UINT, WPARAM, LPARAM) { return false; }
}  // namespace Keyboard

namespace Mouse {
bool HandleMessage(UINT, WPARAM, LPARAM) { return false; }
void EndFrame() {}
}  // namespace Mouse

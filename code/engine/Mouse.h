// Mouse state fed from window messages.
#pragma once
#include <windows.h>

namespace Mouse {
bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
void EndFrame();
}  // namespace Mouse

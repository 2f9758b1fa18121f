// Mouse state fed from window messages: position, buttons and the wheel.
#pragma once
#include <windows.h>

namespace Mouse {

bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

// Client pixels of the last move message.
void GetPosition(int* x, int* y);
// The button went down since the last EndFrame.
bool LeftClicked();
bool RightClicked();
// The button is held.
bool LeftDown();
bool RightDown();
// Notches of the last wheel message since the last EndFrame; rolling away from the user gives -1.
int WheelTicks();

// Clears both clicked flags and the wheel ticks.
void EndFrame();

}  // namespace Mouse

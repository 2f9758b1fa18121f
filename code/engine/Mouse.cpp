// Mouse state from the window's messages; the frame loop clears the per-frame parts.
#include "Mouse.h"

namespace {

int g_x = 0;
int g_y = 0;
bool g_leftClicked = false;
bool g_rightClicked = false;
bool g_leftDown = false;
bool g_rightDown = false;
int g_wheelTicks = 0;

// Coordinates can be negative (outside the client area while captured): read the words as signed.
int LowSigned(LPARAM value) { return static_cast<short>(value & 0xFFFF); }
int HighSigned(LPARAM value) { return static_cast<short>((value >> 16) & 0xFFFF); }

}  // namespace

namespace Mouse {

bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE:
            g_x = LowSigned(lParam);
            g_y = HighSigned(lParam);
            return true;
        case WM_LBUTTONDOWN:
            g_leftClicked = g_leftDown = true;
            return true;
        case WM_RBUTTONDOWN:
            g_rightClicked = g_rightDown = true;
            return true;
        case WM_LBUTTONUP:
            g_leftDown = false;
            return false;
        case WM_RBUTTONUP:
            g_rightDown = false;
            return false;
        case WM_MOUSEWHEEL:
            // One notch is 120; the last message of a frame counts, integer division truncates toward zero.
            g_wheelTicks = HighSigned(static_cast<LPARAM>(wParam)) / -120;
            return false;
        default:
            return false;
    }
}

void GetPosition(int* x, int* y) {
    if (x) *x = g_x;
    if (y) *y = g_y;
}

bool LeftClicked() { return g_leftClicked; }
bool RightClicked() { return g_rightClicked; }
bool LeftDown() { return g_leftDown; }
bool RightDown() { return g_rightDown; }
int WheelTicks() { return g_wheelTicks; }

void EndFrame() {
    g_leftClicked = g_rightClicked = false;
    g_wheelTicks = 0;
}

}  // namespace Mouse

// The program's spine: entry, main window, frame loop and orderly shut-down.
#pragma once
#include <windows.h>

#include <cstdint>

// Runs the whole program on the given module instance; returns the exit code.
int RunProgram(HINSTANCE instance);

// Image decoding and the bone pool, and their shut-down with the model cache, settings and
// text shader.
void InitServices();
void ShutdownServices();

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND CreateMainWindow();

// The steps of one frame, in the order the loop calls them; tests replace them.
class FrameSteps {
public:
    virtual ~FrameSteps() {}
    virtual void PreFrame();
    virtual bool BeginFrame(float seconds);
    virtual void Render();
    virtual void EndFrame0();
    virtual void UpdateKeyboard();
    virtual void Update(float seconds);
    virtual void ClearInput();  // typed characters, mouse clicks and wheel
    virtual void EndFrame1();
};

// The frame gate: a frame runs only when more than 1/1982 s (in single precision) passed
// since the start of the previous frame.
struct FrameClock {
    int64_t last;       // counter at the start of the previous frame
    int64_t frequency;  // counter ticks per second
};
constexpr double kMinFrameSeconds = static_cast<double>(1.0f / 1982.0f);

// One pass of the loop that found no message: runs a frame when the gate allows. Returns
// whether a frame ran.
bool FramePass(FrameClock& clock, int64_t now, FrameSteps& steps);

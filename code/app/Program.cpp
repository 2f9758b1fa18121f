// The program's spine: start-up, main window, frame loop and orderly shut-down.
#include "Program.h"

#include <string>

#include "CProfiler.h"
#include "GBFont.h"
#include "GBMesh.h"
#include "GDevice.h"
#include "ImageLoader.h"
#include "Keyboard.h"
#include "LogFile.h"
#include "MainGame.h"
#include "Mouse.h"
#include "SceneFrame.h"
#include "SceneManager.h"
#include "Settings.h"
#include "SystemInfo.h"

static const char kWindowClass[] = "VantrelWindow";
static const char kWindowTitle[] = "Vantrel - An alternate Quorvale client";

// Each default step forwards to one SceneFrame, G, Keyboard or Mouse call; FramePass alone decides
// their order and which of them run.
void FrameSteps::PreFrame() { SceneFrame::PreFrame(); }
bool FrameSteps::BeginFrame(float seconds) { return G::BeginFrame(seconds, true, true); }
void FrameSteps::Render() { SceneFrame::Render(); }
void FrameSteps::EndFrame0() { G::EndFrame0(); }
void FrameSteps::UpdateKeyboard() { Keyboard::Update(); }
void FrameSteps::Update(float seconds) { SceneFrame::Update(seconds); }
// Typed characters and this frame's clicks and wheel are dropped here, so this step has to follow
// Update, which reads them.
void FrameSteps::ClearInput() {
    Keyboard::ClearTypedChars();
    Mouse::EndFrame();
}
void FrameSteps::EndFrame1() { G::EndFrame1(); }

// Runs one step of the start-up or of a frame as a profiler scope of that name: "_profile.txt"
// shows where the time goes.
template <class Step>
static void Timed(const char* name, Step step) {
    // The scope lives until step returns, so the recorded span covers exactly the one call.
    ProfileScope scope(name);
    step();
}

bool FramePass(FrameClock& clock, int64_t now, FrameSteps& steps) {
    // Ticks since the previous frame's start, turned into seconds: with a frequency of 10,000,000
    // and a difference of 20,000 this gives 0.002 s, above the gate of about 0.000505 s, so a
    // frame runs.
    double elapsed = static_cast<double>(now - clock.last) / static_cast<double>(clock.frequency);
    // clock.last is left alone on a skip, so short passes add up until one crosses the gate; the
    // negated test also skips a NaN.
    if (!(elapsed > kMinFrameSeconds)) return false;
    // Set before any step runs, so the next frame's elapsed time includes this frame's own work.
    clock.last = now;
    // The outer scope holds every step's scope, so the profile shows the whole frame and its
    // parts.
    ProfileScope frame("Frame");
    Timed("Frame: preframe", [&] { steps.PreFrame(); });
    float seconds = static_cast<float>(elapsed);
    bool begun = false;
    Timed("Frame: begin", [&] { begun = steps.BeginFrame(seconds); });
    if (begun) {
        Timed("Frame: render", [&] { steps.Render(); });
        Timed("Frame: end draw", [&] { steps.EndFrame0(); });
        Timed("Frame: keyboard", [&] { steps.UpdateKeyboard(); });
        // Update comes after the keyboard update so scenes see this frame's keys, and before
        // ClearInput so they can still read typed characters and clicks.
        Timed("Frame: update", [&] { steps.Update(seconds); });
        Timed("Frame: input", [&] { steps.ClearInput(); });
        Timed("Frame: present", [&] { steps.EndFrame1(); });
    } else {
        // Device lost: scenes go on, but key state, typed characters and clicks wait.
        Timed("Frame: update", [&] { steps.Update(seconds); });
    }
    // True whenever the gate let a frame through, even if the device was lost.
    return true;
}

static bool IsWindows2000OrNewer() { return GetOSVersionIndex() > 5; }

HWND CreateMainWindow() {
    // Zeroed, so the class has no background brush and no icon; WM_PAINT below only validates.
    WNDCLASSA windowClass = {};
    windowClass.style = CS_CLASSDC;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassA(&windowClass)) {
        ErrorLog << "couldn't register window class";
        return nullptr;
    }
    int width, height;
    // The same call as in RunProgram, so the client area and the device setup get the same size.
    CalcResolution(Settings::RequestedResolution(), &width, &height);
    // Size the frame around an exact client area, whatever the system's frame metrics.
    const DWORD style = WS_SYSMENU | WS_MINIMIZEBOX;
    RECT rect = {0, 0, width, height};
    // A window with neither WS_POPUP nor WS_CHILD is overlapped and always gets a caption, so
    // WS_CAPTION is added for the measurement; an 800 by 600 client area grows by the borders and
    // caption.
    AdjustWindowRect(&rect, style | WS_CAPTION, FALSE);
    HWND window = CreateWindowExA(0, kWindowClass, kWindowTitle, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    if (!window) ErrorLog << "couldn't make a window :(";
    return window;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Keyboard and mouse get the first look; a message either one takes returns 0 and never
    // reaches DefWindowProcA.
    if (Keyboard::HandleMessage(window, message, wParam, lParam)) return 0;
    if (Mouse::HandleMessage(message, wParam, lParam)) return 0;
    switch (message) {
        case WM_CREATE:
            return 0;
        case WM_DESTROY:
            SceneManager::ReportFps();
            // The WM_QUIT this posts ends the main loop, and its wParam of 0 becomes the exit
            // code.
            PostQuitMessage(0);
            return 0;
        case WM_ACTIVATE:
            switch (LOWORD(wParam)) {
                case WA_ACTIVE:
                case WA_CLICKACTIVE:
                    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
                    break;
                case WA_INACTIVE:
                    // The loop spins with Sleep(0) even in the background, so an inactive window
                    // lowers the process priority; activation restores it.
                    SetPriorityClass(GetCurrentProcess(),
                                     IsWindows2000OrNewer() ? BELOW_NORMAL_PRIORITY_CLASS : IDLE_PRIORITY_CLASS);
                    break;
            }
            return 0;
        case WM_PAINT:
            // Marking the client area valid stops repeated WM_PAINT messages; all drawing happens
            // in the frame loop.
            ValidateRect(window, nullptr);
            return 0;
        case WM_SYSCOMMAND:
            // The whole wParam is compared, as the system sends these exact values.
            switch (wParam) {
                case SC_CONTEXTHELP:
                case SC_HOTKEY:
                case SC_HSCROLL:
                case SC_MAXIMIZE:
                case SC_MONITORPOWER:
                case SC_SCREENSAVE:
                case SC_SIZE:
                case SC_VSCROLL:
                case SC_KEYMENU:
                    // Returning 0 swallows resizing, maximizing, scroll bars, the screen saver,
                    // monitor power-off and the Alt key menu; other commands such as close, move
                    // and minimize go on to DefWindowProcA.
                    return 0;
            }
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void InitServices() {
    ImageLoaderInit();
    G::CreateBoneAllocator();
}

void ShutdownServices() {
    // ShutDown calls this even when start-up failed before InitServices ran.
    G::ClearModelCache();
    G::DeleteBoneAllocator();
    Settings::Save();
    G::Text::ShutdownShader();
    ImageLoaderShutdown();
}

static void ShutDown() {
    // Priority is raised for the tear-down, since the window may be inactive and at a lowered
    // priority.
    SetPriorityClass(GetCurrentProcess(), IsWindows2000OrNewer() ? ABOVE_NORMAL_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS);
    g_mainWindow = nullptr;
    SceneFrame::Shutdown();
    ShutdownServices();
    Keyboard::Release();
    G::Shutdown();
    ShowCursor(TRUE);
}

int RunProgram(HINSTANCE instance) {
    g_running = true;
    Settings::ResetResolution();
    Settings::SetResolutionChanger(G::ChangeResolution);

    HWND window = nullptr;
    // If the window fails, the program returns 1 without ShutDown, as nothing else has started.
    Timed("Start-up: window", [&] { window = CreateMainWindow(); });
    if (!window) return 1;
    g_mainWindow = window;
    g_instance = instance;
    ShowWindow(window, SW_SHOW);

    int width, height;
    CalcResolution(Settings::RequestedResolution(), &width, &height);
    Setup setup = G::DefaultWindowedSetup(static_cast<uint32_t>(width), static_cast<uint32_t>(height));

    int vertexProcessing = static_cast<int>(setup.vertexProcessing);
    std::string warning;
    bool showWarning = false;
    // CheckSystem may change the vertex processing mode through the int, and returns true when the
    // warning text should be shown.
    Timed("Start-up: system check", [&] { showWarning = G::CheckSystem(&vertexProcessing, &warning); });
    if (showWarning) MessageBoxA(g_mainWindow, warning.c_str(), "warning", MB_OK);
    setup.vertexProcessing = static_cast<uint32_t>(vertexProcessing);

    // A failed start-up step ends the program with exit code 1.
    bool startFailed = G::IsApiMissing();
    // Each later start-up step runs only while g_running is still true; once it is false the loop
    // never runs, and ShutDown still follows.
    g_running = !startFailed;
    if (g_running) {
        Timed("Start-up: graphics", [&] { g_running = G::Init(g_mainWindow, &setup); });
        if (!g_running) {
            startFailed = true;
            MessageBoxA(g_mainWindow, "Graphics init failed.\n _error.txt may contain details.", "error", MB_OK);
        }
    }
    if (g_running) {
        // A failed keyboard start shows no message box; only the exit code reports it.
        Timed("Start-up: keyboard", [&] { g_running = Keyboard::Init(g_instance, g_mainWindow, false); });
        if (!g_running) startFailed = true;
    }
    if (g_running) {
        Timed("Start-up: first scene", [&] {
            InitServices();
            SceneFrame::AddFirstScene(CreateFirstScene());
        });
    }

    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    // The clock starts after start-up, so the first frame's time does not include start-up.
    FrameClock clock = {counter.QuadPart, frequency.QuadPart};
    FrameSteps steps;
    MSG message = {};
    bool failedDuringLoop = false;
    // Each pass handles at most one message and continues, so a frame runs only when the queue is
    // empty.
    while (g_running) {
        bool taken = false;
        Timed("Loop: peek message", [&] { taken = PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); });
        if (taken) {
            // The WM_QUIT message stays in message, and its wParam is returned below.
            if (message.message == WM_QUIT) {
                g_running = false;
            } else {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            continue;
        }
        // Checked only on passes that found no message; the continue then leaves the loop, since
        // g_running is false.
        if (G::HasFailed()) {
            g_running = false;
            failedDuringLoop = true;
            ErrorLog << "The "
                     << "graphics "
                     << "foundation has reported an unrecoverable error.  Program shut down.\n";
            continue;
        }
        QueryPerformanceCounter(&counter);
        FramePass(clock, counter.QuadPart, steps);
        // Yields the rest of the time slice on every pass, whether or not a frame ran.
        Timed("Loop: sleep(0)", [] { Sleep(0); });
    }

    ShutDown();
    if (startFailed || failedDuringLoop) return 1;
    // If the loop was ended by something other than WM_QUIT, message holds some other message and
    // the code is 0.
    return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 0;
}

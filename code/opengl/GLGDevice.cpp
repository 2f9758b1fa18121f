// OpenGL foundation: start-up check, display mode and window size, pixel format, rendering
// context, frames and shut-down.
#include <cstdlib>

#include "CCritSec.h"
#include "GBackEnd.h"
#include "GLG.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "SystemInfo.h"
#include "Utilities.h"

namespace GLG {

namespace {

// Init's copy of the caller's Setup. ChangeResolution keeps width and height current, Init clears
// stencil when the chosen pixel format has none, and GetSetup hands out its address.
Setup g_setup = {};
// Set by Init and read by ChangeResolution to resize the window; Window returns null until Init
// has run.
HWND g_window = nullptr;
// Taken with GetDC on the window; Shutdown releases it with ReleaseDC and sets it back to null.
HDC g_dc = nullptr;
// Non-null means a context exists: IsInitialized reports it, and a second Init is refused until
// Shutdown deletes it.
HGLRC g_context = nullptr;
// Set once a full-screen mode was applied, so shutdown puts the desktop's own mode back.
bool g_displayModeChanged = false;

// Shown in a message box by Init when IsOlderDriver matches the vendor and version strings.
const char kOldDriverText[] =
    "It looks like you may have an older driver installed.\n\nYou should update it.\n\n"
    "If you don't things may potentially not run right.\n";

// A start that failed after the device context was taken ends here: nothing is left behind.
bool FailStart(const char* message) {
    ErrorLog << message;
    // Shutdown checks the context, the display-mode flag and the device context one by one, so it
    // undoes just the steps reached before the failure.
    G::Shutdown();
    return false;
}

}  // namespace

HWND Window() { return g_window; }

// Matches only a vendor beginning with "ati" in any case, then reads the third dot-separated
// number of the version's first word. "1.3.4000 WinXP" gives 4000, which is below 5646, so true;
// "1.5" has no third part, so false.
bool IsOlderDriver(const std::string& vendor, const std::string& version) {
    if (vendor.size() < 3 || _strnicmp(vendor.c_str(), "ati", 3) != 0) return false;
    std::vector<std::string> words;
    Tokenize(version, words, " ");
    if (words.empty()) return false;
    std::vector<std::string> parts;
    Tokenize(words[0], parts, ".");
    return parts.size() > 2 && atoi(parts[2].c_str()) < 5646;
}

// Logs the system information and returns false in every case; vertexProcessing is set to 1 and
// warning is emptied when they are given.
bool SystemCheck(int* vertexProcessing, std::string* warning) {
    if (warning) warning->clear();
    LogSystemInfo();
    if (vertexProcessing) *vertexProcessing = 1;
    return false;
}

bool Init(HWND window, const Setup* setup) {
    // Order: setup and window are checked, the display mode is set, then come the pixel format,
    // the context and the extensions; each failure after GetDC goes through FailStart.
    if (!setup) return false;
    if (g_context) {
        ErrorLog << "Attempt to call GLG::Init while already ready\n";
        return false;
    }
    if (!window) {
        ErrorLog << "Null window passed to GLG::Init\n";
        return false;
    }
    // Copied before ChangeResolution, which reads fullScreen, color32 and the window from these
    // globals.
    g_setup = *setup;
    g_window = window;
    // GetDC may give null; the guarded reads below turn that into 0 bits and a failed
    // ChoosePixelFormat.
    g_dc = GetDC(window);

    const int desktopBits = g_dc ? GetDeviceCaps(g_dc, BITSPIXEL) : 0;
    if (desktopBits != 16 && desktopBits != 32)
        ErrorLog << "Warning: Desktop color bit depth should be 16 or 32.  Change to 16bpp or 32bpp if Init fails.\n";

    // In a window ChangeResolution only resizes and succeeds, so the 1024 by 768 retry matters in
    // full screen, where the requested mode may be refused.
    if (!G::ChangeResolution(static_cast<int>(g_setup.width), static_cast<int>(g_setup.height))) {
        ErrorLog << "initial display mode  didn't work... trying minimal..\n";
        if (!G::ChangeResolution(1024, 768)) return FailStart("Init failing.. can't set display mode.");
    }

    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    // Full screen asks for 32 or 16 bits according to color32; a window asks for the desktop's
    // depth, e.g. 16 on a 16-bit desktop.
    format.cColorBits = static_cast<BYTE>(g_setup.fullScreen ? (g_setup.color32 ? 32 : 16) : desktopBits);
    format.cDepthBits = 32;
    format.cStencilBits = g_setup.stencil ? 8 : 0;
    format.iLayerType = PFD_MAIN_PLANE;
    static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the descriptor the driver reads is 40 bytes");
    const int chosen = g_dc ? ChoosePixelFormat(g_dc, &format) : 0;
    if (chosen == 0) return FailStart("Couldn't find a pixel format to use similar to request.\n");
    // The descriptor is overwritten with what the chosen format really has, which the warnings
    // below compare with the request.
    DescribePixelFormat(g_dc, chosen, sizeof format, &format);

    if (format.cDepthBits == 0) ErrorLog << "Warning: No depth buffer in selected pixel format.\n";
    if (g_setup.stencil && format.cStencilBits == 0) {
        ErrorLog << "Warning: Stencil buffer requested but not being made.\n";
        // Cleared so HasStencil reports false and the two-sided stencil masks at the end are
        // skipped.
        g_setup.stencil = 0;
    }
    if (g_setup.fullScreen && g_setup.color32 && format.cColorBits != 32)
        ErrorLog << "Warning: 32 bpp format requested but not chosen.\n";
    if (g_setup.fullScreen && !g_setup.color32 && format.cColorBits != 16)
        ErrorLog << "Warning: 16 bpp format requested but not chosen.\n";

    if (!SetPixelFormat(g_dc, chosen, &format)) return FailStart("Failed to set pixel format.\n");
    g_context = wglCreateContext(g_dc);
    if (!g_context) return FailStart("Failed to create OpenGL rendering context.\n");
    if (!wglMakeCurrent(g_dc, g_context))
        return FailStart("Failed to set OpenGL rendering context as the current context.\n");

    // Errors left by context creation are logged with a call stack but do not stop the start.
    CheckErrors("OpenGL Init Errors (will ignore and try anyways:", true);

    const std::string vendor = GetString(GL_VENDOR);
    const std::string version = GetString(GL_VERSION);
    StatLog << "OpenGL info:\n"
            << "  vender: " << vendor << "\n"
            << "  renderer: " << GetString(GL_RENDERER) << "\n"
            << "  version: " << version << "\n\n";
    // The message box is modal: start-up waits until it is dismissed.
    if (IsOlderDriver(vendor, version)) MessageBoxA(g_window, kOldDriverText, "user needs to stop slacking...", MB_OK);

    // CheckExtensions returns false only without the vertex buffer extension and all its entry
    // points; other missing extensions just leave capability flags unset.
    if (!CheckExtensions())
        return FailStart("Some vital OpenGL extension is not available on your video card.  Init aborting.\n");

    // Full screen waits one vertical retrace per swap and a window waits for none; this is skipped
    // when swap control failed to load.
    if (ExtFuncs.wglSwapIntervalEXT) ExtFuncs.wglSwapIntervalEXT(g_setup.fullScreen ? 1 : 0);
    glEnable(GL_BLEND);
    G::ResetRenderState();
    // Both faces get a full write mask, with the front set last so it is the face left active for
    // later EXT stencil calls.
    if (g_setup.stencil && G::CanTwoSidedStencil() && ExtFuncs.glActiveStencilFaceEXT) {
        ExtFuncs.glActiveStencilFaceEXT(GL_BACK);
        glStencilMask(~0u);
        ExtFuncs.glActiveStencilFaceEXT(GL_FRONT);
        glStencilMask(~0u);
    }
    return true;
}

// Nothing is prepared per frame; every argument is ignored and the frame always starts.
bool BeginFrame(float, bool, bool) { return true; }

void EndFrame0() { glFlush(); }

void EndFrame1() {
    // A failed swap is logged only when the repeat filter admits it, so a swap failing every frame
    // does not flood the log.
    if (!SwapBuffers(g_dc) && RunRepeats().Admit("Swapping backbuffer failed..."))
        ErrorLog << "Swapping backbuffer failed...\n";
}

void ResetForTests() {
    // Does nothing while a context exists; otherwise it returns the setup, window, extension
    // state, stencil target flag and every stage target to their start values.
    if (g_context) return;
    g_setup = Setup();
    g_window = nullptr;
    ForgetExtensions();
    G::SetTargetWithoutStencil(false);
    for (GLenum& target : StageTargets) target = GL_TEXTURE_1D;
}

}  // namespace GLG

namespace G {

bool CheckSystem(int* vertexProcessing, std::string* warning) { return GLG::SystemCheck(vertexProcessing, warning); }
bool IsApiMissing() { return false; }

bool Init(HWND window, const Setup* setup) { return GLG::Init(window, setup); }

void Shutdown() {
    // The callbacks run before the context is released.
    CallShutdownCallbacks();
    CCritSecLock lock(GraphicsLock());
    // The context is made non-current before it is deleted.
    wglMakeCurrent(nullptr, nullptr);
    if (GLG::g_context) {
        wglDeleteContext(GLG::g_context);
        GLG::g_context = nullptr;
    }
    // Only a mode this program set is undone: restoring an unchanged desktop still makes the
    // display driver announce a mode change to every other program on the screen.
    if (GLG::g_displayModeChanged) {
        ChangeDisplaySettingsA(nullptr, 0);
        GLG::g_displayModeChanged = false;
    }
    if (GLG::g_dc) {
        ReleaseDC(GLG::g_window, GLG::g_dc);
        GLG::g_dc = nullptr;
    }
}

bool HasFailed() { return false; }
bool IsInitialized() { return GLG::g_context != nullptr; }
bool IsColor32() { return GLG::g_setup.color32 != 0; }
bool HasStencil() { return GLG::g_setup.stencil != 0; }
// Needs both separate stencil faces and wrapping stencil operations.
bool CanTwoSidedStencil() { return GLG::Caps.twoSidedStencil && GLG::Caps.stencilWrap; }
const Setup* GetSetup() { return &GLG::g_setup; }

// Full screen first changes the display mode, then any window is resized; width and height are
// recorded only when no step failed.
bool ChangeResolution(int width, int height) {
    Setup& setup = GLG::g_setup;
    if (setup.fullScreen) {
        DEVMODEA mode = {};
        mode.dmSize = sizeof mode;
        // The current mode is the base, but dmFields names just size and depth, so the other
        // fields read here are not applied.
        EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
        mode.dmPelsWidth = static_cast<DWORD>(width);
        mode.dmPelsHeight = static_cast<DWORD>(height);
        mode.dmBitsPerPel = setup.color32 ? 32 : 16;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
        // CDS_FULLSCREEN makes the change temporary rather than stored as the user's setting.
        if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
            ErrorLog << "Failed to change display mode.\n";
            return false;
        }
        GLG::g_displayModeChanged = true;
    }
    if (HWND window = GLG::g_window) {
        // In a window the frame is sized around an exact client area, as the main window is made,
        // so the viewport's flip and every picture line up whatever the frame style.
        RECT rect = {0, 0, width, height};
        if (!setup.fullScreen)
            AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), GetMenu(window) != nullptr,
                               static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
        // Full screen keeps the bare rectangle, so the window is exactly width by height; in a
        // window the adjusted rectangle is larger by the frame and caption.
        SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The stored height is what SetViewport and GetViewport use to flip y.
    setup.width = static_cast<uint32_t>(width);
    setup.height = static_cast<uint32_t>(height);
    return true;
}

bool BeginFrame(float seconds, bool countStatistics, bool allowReset) {
    return GLG::BeginFrame(seconds, countStatistics, allowReset);
}
void EndFrame0() { GLG::EndFrame0(); }
void EndFrame1() { GLG::EndFrame1(); }

}  // namespace G

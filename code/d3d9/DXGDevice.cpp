// Direct3D 9 back end: start-up check, device creation, frames, device loss and statistics.
#include "DXGDevice.h"

#include <cstdio>
#include <cstring>

#include "CCritSec.h"
#include "DXGD3DX.h"
#include "LogFile.h"
#include "SystemInfo.h"

namespace DXG {

// CheckDirect3D fills this from adapter 0's HAL caps before Init runs. It sets pixelShaders only
// to false, never to true, and TakeTextureCaps writes the texture limits.
Caps StartupCaps;
// Zero means no format has been chosen yet. ChooseDisplayFormat keeps an earlier choice when no
// format passes this time.
D3DFORMAT DisplayFormat = static_cast<D3DFORMAT>(0);

namespace {

// Set when CheckDirect3D cannot create Direct3D or load D3DX; IsDirectXMissing and G::IsApiMissing
// report it.
bool g_directXMissing = false;
bool g_initialized = false;
bool g_setupValid = false;
// Init sets this on entry, and only a complete start clears it. BeginFrame sets it on a driver
// error, on running out of memory, or on an unknown cooperative level. While it is set, Init
// refuses at once.
bool g_unusable = false;
// True from a successful BeginFrame until EndFrame0 ends the scene; a second BeginFrame in between
// is refused and logged.
bool g_inFrame = false;
// After a reset the default states wait for the first frame that really begins.
bool g_defaultStatesPending = false;
// Init's copy of the caller's setup. Windowed mode overwrites color32 from the desktop, and depth
// or device fallbacks clear stencil, so HasStencil and IsColor32 report what was really obtained.
Setup g_setup = {};

IDirect3D9* g_d3d = nullptr;
IDirect3DDevice9* g_device = nullptr;
// Kept after CreateDevice because Reset must be given the same parameters; the runtime may also
// write corrections into it.
D3DPRESENT_PARAMETERS g_presentParameters = {};

// Video memory statistics in bytes; frame statistics in seconds and frames.
uint32_t g_startMemory = 0;
// The lowest free texture memory seen, from Init and TrackTextureMemory. Shutdown reports
// g_startMemory minus this as the peak use.
uint32_t g_lowestMemory = 0;
double g_countedSeconds = 0.0;
// Summed only by BeginFrame calls that ask for statistics; a frame begun right after a reset is
// never counted.
uint32_t g_countedFrames = 0;

const char kMissingDirectX[] =
    "DirectX9.0c or greater is required to run this program.\n"
    "Older versions of DirectX (including DirectX9.0b) will not work.\n";
const char kDirectXDownload[] =
    "The latest DirectX End-User Runtime can be downloaded from "
    "https://www.microsoft.com/en-us/download/details.aspx?id=35\n"
    "\n";

// The warning for a machine without DirectX 9; a missing library is named before the download.
std::string MissingDirectXWarning(const char* missingLibrary) {
    // For example, with missingLibrary "x.dll" the text is the requirement lines, then "x.dll is
    // missing. ", then the download lines; with null the middle part is left out.
    std::string warning = kMissingDirectX;
    if (missingLibrary) warning += std::string(missingLibrary) + " is missing. ";
    return warning + kDirectXDownload;
}

const char kOldDriver[] =
    "It has been detected that you may be using an older driver for your video card.\n"
    "Please update it, lest things potentially not work right.\n";

std::string Text(unsigned value) {
    // 16 bytes hold any 32-bit unsigned value in decimal (at most 10 digits) plus the terminator.
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%u", value);
    return buffer;
}

int DesktopBitsPerPixel() {
    HDC dc = GetDC(nullptr);
    // 0 when the screen's device context cannot be obtained; CheckSetup then logs its warning, and
    // Init treats the desktop as not 32-bit.
    int bits = dc ? GetDeviceCaps(dc, BITSPIXEL) : 0;
    if (dc) ReleaseDC(nullptr, dc);
    return bits;
}

// Fails only for a null setup. A windowed desktop at a depth other than 16 or 32 bits is logged
// but still allowed.
bool CheckSetup(const Setup* setup, std::string* error) {
    if (!setup) {
        *error = "Invalid pointer passed for Setup struct.";
        return false;
    }
    if (!setup->fullScreen) {
        int bits = DesktopBitsPerPixel();
        if (bits != 16 && bits != 32) {
            ErrorLog << "Windows desktop should be set to either 16 or 32 bit color to run in windowed mode... "
                        "but will try it anyways...\n";
        }
    }
    return true;
}

void ChooseDisplayFormat() {
    static const D3DFORMAT formats32[] = {D3DFMT_A2R10G10B10, D3DFMT_X8R8G8B8};
    static const D3DFORMAT formats16[] = {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
    // Each depth has two candidates, tried in order with the same format for display and back
    // buffer on the HAL device; the first one accepted is used.
    const D3DFORMAT* formats = g_setup.color32 ? formats32 : formats16;
    BOOL windowed = g_setup.fullScreen ? FALSE : TRUE;
    for (int i = 0; i < 2; ++i) {
        if (SUCCEEDED(g_d3d->CheckDeviceType(g_setup.adapter, D3DDEVTYPE_HAL, formats[i], formats[i], windowed))) {
            DisplayFormat = formats[i];
            return;
        }
    }
    if (DisplayFormat != 0) return;  // an earlier start found one; keep it
    ErrorLog << "No valid display formats available\n"
             << "Probably going to die... but never give up!  I'll just try a common 32 bit format anyways.\n";
    DisplayFormat = D3DFMT_X8R8G8B8;
}

bool DepthFormatWorks(D3DFORMAT format) {
    // Checks against DisplayFormat, so ChooseDisplayFormat must run before any depth format is
    // chosen.
    return SUCCEEDED(g_d3d->CheckDeviceFormat(g_setup.adapter, D3DDEVTYPE_HAL, DisplayFormat, D3DUSAGE_DEPTHSTENCIL,
                                              D3DRTYPE_SURFACE, format));
}

D3DFORMAT ChooseDepthFormat(bool stencilAsked) {
    if (stencilAsked) {
        for (D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D15S1})
            if (DepthFormatWorks(format)) return format;
        // Clearing stencil here makes HasStencil report false and tells CreateDeviceWithRetries
        // that none was obtained.
        g_setup.stencil = 0;
        ErrorLog << "Warning: Couldn't find compatible stencil buffer format... reverting to plain depth buffer "
                    "formats.\n";
    }
    // The plain list runs from the deepest format down; D16 is also what is returned, untested,
    // when none passes.
    for (D3DFORMAT format : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D16})
        if (DepthFormatWorks(format)) return format;
    ErrorLog << "No valid z buffer formats available\n"
             << "This is bad... but never give up! I'll just pick somethething and try it anyways.\n";
    return D3DFMT_D16;
}

bool CreateDeviceWithRetries(HWND window, DWORD flags) {
    // Up to three tries: as built, again with whatever the runtime wrote back into
    // g_presentParameters, then with D16 depth and no stencil. Only the last failure's code is
    // explained in the log.
    HRESULT result =
        g_d3d->CreateDevice(g_setup.adapter, D3DDEVTYPE_HAL, window, flags, &g_presentParameters, &g_device);
    if (SUCCEEDED(result)) return true;
    // The runtime may have corrected a parameter in place; the second try uses it.
    ErrorLog << "CreateDevice failed... trying again in case the API fixed a parameter...";
    result = g_d3d->CreateDevice(g_setup.adapter, D3DDEVTYPE_HAL, window, flags, &g_presentParameters, &g_device);
    if (SUCCEEDED(result)) return true;
    g_presentParameters.AutoDepthStencilFormat = D3DFMT_D16;
    g_setup.stencil = 0;
    result = g_d3d->CreateDevice(g_setup.adapter, D3DDEVTYPE_HAL, window, flags, &g_presentParameters, &g_device);
    if (SUCCEEDED(result)) {
        ErrorLog << " good.\n";
        return true;
    }
    // Left null so that Device, GetDevice and CheckInitialized all see no device after a failed
    // start.
    g_device = nullptr;
    ErrorLog << "bad.\nFailed to create D3D device:\n";
    if (result == D3DERR_INVALIDCALL)
        ErrorLog << "  -bad parameters\n";
    else if (result == D3DERR_NOTAVAILABLE)
        ErrorLog << "  -device doesn't support requested features\n";
    else if (result == D3DERR_OUTOFVIDEOMEMORY)
        ErrorLog << "  -device doesn't have enough video memory free\n";
    return false;
}

void WriteDeviceReport() {
    // Before a complete D3DX load these come back null and are logged as empty strings.
    const char* vertexProfile = DXG::D3DX::GetVertexShaderProfile(g_device);
    const char* pixelProfile = DXG::D3DX::GetPixelShaderProfile(g_device);
    StatLog << "Using Vertex Shader version: " << (vertexProfile ? vertexProfile : "") << "\n";
    StatLog << "Using Pixel Shader version: " << (pixelProfile ? pixelProfile : "") << "\n";
    // Logged in megabytes by shifting: for example, 268435456 bytes >> 20 gives 256.
    StatLog << "Initial free texture memory(vid mem + agp mem): " << Text(g_device->GetAvailableTextureMem() >> 20)
            << "MB.\n";
    // CreateQuery with a null output pointer only asks whether the query type is supported; no
    // query object is made.
    if (SUCCEEDED(g_device->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr)))
        StatLog << "Device does support Occlusion Queries.\n\n";
    else
        StatLog << "Device does NOT support Occlusion Queries.\n\n";
}

// A frame has begun: the device works again, so the restored callbacks and any pending defaults run.
void FrameBegun() {
    // Loss is cleared only here, once a scene has really begun, so the device stays marked lost
    // through failed resets and retries.
    G::SetDeviceLost(false);
    g_inFrame = true;
    if (g_defaultStatesPending) {
        g_defaultStatesPending = false;
        SetDefaultStates();
    }
}

void SetUnusable(const char* message) {
    g_unusable = true;
    ErrorLog << message;
}

}  // namespace

namespace {
const char* g_direct3DLibrary = "d3d9.dll";
}

// Null restores "d3d9.dll". Like the D3DX name, the pointer is stored and read by later
// CreateDirect3D calls.
void SetDirect3DLibraryForTests(const char* name) { g_direct3DLibrary = name ? name : "d3d9.dll"; }

IDirect3D9* CreateDirect3D() {
    typedef IDirect3D9*(WINAPI * CreateFunction)(UINT);
    // Loaded once and kept for the whole run; a missing library only makes this return null.
    HMODULE library = GetModuleHandleA(g_direct3DLibrary);
    if (!library) library = LoadLibraryA(g_direct3DLibrary);
    if (!library) return nullptr;
    CreateFunction create =
        reinterpret_cast<CreateFunction>(reinterpret_cast<void*>(GetProcAddress(library, "Direct3DCreate9")));
    // Null when the library lacks Direct3DCreate9; otherwise whatever that function returns, which
    // may also be null.
    return create ? create(32) : nullptr;
}

// Only two vendor IDs are checked; any other vendor's driver is never reported old. The high half
// of driverVersion is compared first. A high half below oldBelowHigh is old and one above it is
// never old. When it is equal, the low half is old only below the vendor's value, for example (10
// << 16) | 6598 against (10 << 16) | 6599.
bool IsDriverOld(uint32_t vendorId, uint64_t driverVersion) {
    uint32_t oldBelowLow;
    if (vendorId == 0x1002)
        oldBelowLow = (10u << 16) | 6599u;
    else if (vendorId == 0x10DE)
        oldBelowLow = (10u << 16) | 7777u;
    else
        return false;
    const uint32_t high = static_cast<uint32_t>(driverVersion >> 32);
    const uint32_t low = static_cast<uint32_t>(driverVersion);
    const uint32_t oldBelowHigh = (6u << 16) | 14u;
    if (high != oldBelowHigh) return high < oldBelowHigh;
    return low < oldBelowLow;
}

uint32_t EstimateStartMemory(uint32_t availableTextureMemory, bool tripleBuffering, bool color32, uint32_t width,
                             uint32_t height) {
    // Example: double buffering, 32-bit, 1024x768 gives 2 * 4 * 768 * 1024 = 6291456 bytes.
    // Shifting gives 6144 KB, adding 512 gives 6656 KB, and shifting back gives 6815744 bytes
    // added to the free memory reported after creation.
    uint32_t frameBytes = (tripleBuffering ? 3u : 2u) * (color32 ? 4u : 2u) * height * width;
    return availableTextureMemory + (((frameBytes >> 10) + 512u) << 10);
}

std::string FrameRateLine(double seconds, uint32_t frames) {
    // Empty when nothing was counted, or when seconds is zero, negative or NaN. Both figures are
    // rounded to nearest: 120.4 s and 7230 frames print 120 seconds and 60 frames/second.
    if (frames == 0 || !(seconds > 0.0)) return std::string();
    char buffer[128];
    snprintf(buffer, sizeof buffer, "Average framerate (over %u seconds): %u frames/second\n\n",
             static_cast<unsigned>(seconds + 0.5), static_cast<unsigned>(static_cast<double>(frames) / seconds + 0.5));
    return buffer;
}

IDirect3DDevice9* Device() { return g_device; }

bool CheckInitialized(const char* label) {
    if (g_initialized && g_device) return true;
    // StripFirstLine drops the first line of the captured stack before it goes to the log.
    std::string stack = GetCallStack();
    ErrorLog << "Error: " << label << " used when graphics foundation is not initialized.\n"
             << "  -call made from:\n"
             << StripFirstLine(stack) << "\n";
    return false;
}

IDirect3DDevice9* GetDevice() {
    // Logs only when not initialized, and returns g_device either way; that is null before a
    // successful Init.
    if (!g_initialized) CheckInitialized("DXG::GetDevice");
    return g_device;
}

void SetDefaultStates() {
    // Does nothing while the device is lost; ResetDevice instead leaves the work pending for
    // FrameBegun.
    if (!g_initialized || !g_device || G::IsDeviceLost()) return;
    g_device->SetRenderState(D3DRS_CLIPPING, TRUE);
    g_device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // Stage 0 multiplies texture by vertex colour for both colour and alpha; stages 1 to 7 are
    // switched off, and then the shared render state cache is reset to match.
    g_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    g_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    g_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    g_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    g_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    for (DWORD stage = 1; stage < 8; ++stage) {
        g_device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        g_device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    G::ResetRenderState();
}

void TrackTextureMemory() {
    if (!g_device) return;
    uint32_t available = g_device->GetAvailableTextureMem();
    // Called by code outside this document; only a new low is kept, so the peak report at Shutdown
    // is from the worst moment seen.
    if (available < g_lowestMemory) g_lowestMemory = available;
}

HRESULT ResetDevice() {
    if (!g_device) return D3DERR_INVALIDCALL;
    HRESULT result = g_device->Reset(&g_presentParameters);
    // Reset returns device states to their defaults. Success therefore marks SetDefaultStates
    // pending, and the next FrameBegun applies it once a scene is open.
    if (SUCCEEDED(result)) g_defaultStatesPending = true;
    return result;
}

void TakeTextureCaps(const D3DCAPS9& caps) {
    StartupCaps.volumeTextures = (caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP) != 0;
    StartupCaps.maxTextureWidth = caps.MaxTextureWidth;
    StartupCaps.maxTextureHeight = caps.MaxTextureHeight;
    // Zero when the adapter has no volume textures, so callers can compare extents without
    // checking volumeTextures first.
    StartupCaps.maxVolumeExtent = StartupCaps.volumeTextures ? caps.MaxVolumeExtent : 0;
}

void ResetForTests() {
    // Does nothing while initialized. StartupCaps, DisplayFormat and the statistics are never
    // reset here.
    if (g_initialized) return;
    g_directXMissing = false;
    g_unusable = false;
    g_setupValid = false;
    g_setup = Setup();
    g_inFrame = false;
    g_defaultStatesPending = false;
}

}  // namespace DXG

using namespace DXG;

// Returns whether a warning should be shown: true with the DirectX text when Direct3D or D3DX is
// missing, and true with the driver text for an old driver. It returns false when caps cannot be
// read and for a normal machine. On a missing runtime *vertexProcessing is left untouched.
bool CheckDirect3D(int* vertexProcessing, std::string* warning) {
    LogSystemInfo();
    IDirect3D9* d3d = CreateDirect3D();
    if (!d3d) {
        ErrorLog << "Failed to create Direct3D9 object\n";
        if (warning) *warning = MissingDirectXWarning(nullptr);
        g_directXMissing = true;
        return true;
    }
    // D3DX comes with the same runtime; without it the program cannot draw, so it stops the same way.
    if (!LoadD3DX()) {
        d3d->Release();
        ErrorLog << "Failed to load " << D3DXLibraryName() << "\n";
        if (warning) *warning = MissingDirectXWarning(D3DXLibraryName());
        g_directXMissing = true;
        return true;
    }

    bool showWarning = false;
    D3DADAPTER_IDENTIFIER9 identifier = {};
    if (SUCCEEDED(d3d->GetAdapterIdentifier(0, 0, &identifier))) {
        // Terminates the description in case the driver filled the whole array.
        identifier.Description[sizeof identifier.Description - 1] = 0;
        StatLog << "Video card: " << identifier.Description << "\n";
        if (IsDriverOld(identifier.VendorId, static_cast<uint64_t>(identifier.DriverVersion.QuadPart))) {
            if (warning) *warning = kOldDriver;
            showWarning = true;
        }
    }

    D3DCAPS9 caps = {};
    // Returns false without touching *vertexProcessing, even if the driver warning text was
    // already written.
    if (FAILED(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps))) {
        d3d->Release();
        ErrorLog << "Could not retrieve graphics device capabilities\n";
        return false;
    }

    int mode;
    if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        mode = 1;
        StatLog << "Hardware TnL support detected.\n";
    } else {
        mode = 0;
        StatLog << "Video card does NOT support Hardware TnL.\n";
    }

    // The major version sits in bits 8 to 15 of the shader version; for example 0xFFFF0200 gives
    // 2.
    unsigned pixelMajor = (caps.PixelShaderVersion >> 8) & 0xFF;
    if (pixelMajor == 0) {
        StatLog << "Video card does NOT support pixel shaders.\n";
        StartupCaps.pixelShaders = false;
    } else {
        StatLog << "Hardware PS version: " << Text(pixelMajor) << "\n";
    }

    unsigned vertexMajor = (caps.VertexShaderVersion >> 8) & 0xFF;
    StartupCaps.vertexShaderMajor = static_cast<int>(vertexMajor);
    if (vertexMajor == 0) {
        StatLog << "Video card does NOT support vertex shaders... will use software vertex processing\n";
        mode = 0;
    } else {
        // The shader version decides the mode over the TnL result above: 3 or more gives 2, 1 or 2
        // gives 1. Init maps these to hardware, mixed and software vertex processing.
        mode = vertexMajor >= 3 ? 2 : 1;
        StatLog << "Hardware VS version: " << Text(vertexMajor) << "\n";
    }

    StatLog << ((caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) ? "Cube Maps supported.\n" : "Cube maps NOT supported.\n");
    StatLog << "Max texture dimesnions: " << Text(caps.MaxTextureWidth) << " x " << Text(caps.MaxTextureHeight) << "\n";

    TakeTextureCaps(caps);
    if (caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP) {
        StatLog << "3D textures supported.\n";
        StatLog << ((caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP_POW2) ? "  -MUST be power of 2 dimensions\n"
                                                                        : "  -power of 2 dimensions not required\n");
        std::string extent = Text(caps.MaxVolumeExtent);
        StatLog << "  -max 3D texture dimensions: " << extent << " x " << extent << " x " << extent << "\n";
    } else {
        StatLog << "3D textures NOT supported.\n";
    }

    StatLog << "Max vertex stearms supported: ";
    if (caps.MaxStreams == 0)
        StatLog << "1 (ancient driver too!)\n";
    else
        StatLog << Text(caps.MaxStreams) << "\n";

    if (caps.DeclTypes == 0) {
        StatLog << "Device DOES NOT support vertex declarations (have to use software vertex processing now).\n";
        // No vertex declarations forces software processing whatever the shader version chose.
        mode = 0;
    }
    StatLog << "Max silmutaneous render targets: " << Text(caps.NumSimultaneousRTs) << "\n";

    if (vertexProcessing) *vertexProcessing = mode;
    d3d->Release();
    StatLog << "\n";
    return showWarning;
}

bool IsDirectXMissing() { return g_directXMissing; }

namespace G {

bool CheckSystem(int* vertexProcessing, std::string* warning) { return CheckDirect3D(vertexProcessing, warning); }
bool IsApiMissing() { return IsDirectXMissing(); }

bool Init(HWND window, const Setup* setup) {
    // The graphics lock is held for the whole start, so no other thread using the lock touches the
    // device until it is complete.
    CCritSecLock lock(GraphicsLock());
    if (g_unusable) return false;
    g_unusable = true;  // only a successful start clears it
    if (g_initialized) {
        ErrorLog << "Attempt to call DXG::Init while already ready\n";
        return false;
    }
    if (!window) {
        ErrorLog << "Null window passed to DXG::Init\n";
        return false;
    }
    std::string error;
    if (!CheckSetup(setup, &error)) {
        ErrorLog << "DXG::Init failed:\n  -" << error << "\n";
        Shutdown();
        return false;
    }

    g_setup = *setup;
    g_setupValid = true;
    // A windowed back buffer follows the desktop: color32 is set only when the desktop is 32 bits,
    // and the caller's value is ignored.
    if (!g_setup.fullScreen) g_setup.color32 = DesktopBitsPerPixel() == 32 ? 1 : 0;

    g_d3d = CreateDirect3D();
    if (!g_d3d) {
        ErrorLog << "Failed to create Direct3D9 object\n";
        Shutdown();
        return false;
    }
    if (!LoadD3DX()) {
        ErrorLog << "Failed to load " << D3DXLibraryName() << "\n";
        Shutdown();
        return false;
    }

    ChooseDisplayFormat();
    // Reads the caller's stencil request; ChooseDepthFormat clears g_setup.stencil when no stencil
    // format passes.
    D3DFORMAT depthFormat = ChooseDepthFormat(setup->stencil != 0);

    DWORD flags = 0;
    if (g_setup.multithreaded) flags |= D3DCREATE_MULTITHREADED;
    // 2 selects hardware, 1 mixed, and any other value software vertex processing, matching the
    // modes CheckDirect3D reports.
    if (g_setup.vertexProcessing == 2)
        flags |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
    else if (g_setup.vertexProcessing == 1)
        flags |= D3DCREATE_MIXED_VERTEXPROCESSING;
    else
        flags |= D3DCREATE_SOFTWARE_VERTEXPROCESSING;

    g_presentParameters = D3DPRESENT_PARAMETERS();
    g_presentParameters.BackBufferWidth = g_setup.width;
    g_presentParameters.BackBufferHeight = g_setup.height;
    g_presentParameters.BackBufferFormat = DisplayFormat;
    // Triple buffering is two back buffers plus the front buffer.
    g_presentParameters.BackBufferCount = g_setup.tripleBuffering ? 2 : 1;
    g_presentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    g_presentParameters.MultiSampleQuality = 0;
    g_presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    g_presentParameters.hDeviceWindow = window;
    g_presentParameters.Windowed = g_setup.fullScreen ? FALSE : TRUE;
    g_presentParameters.EnableAutoDepthStencil = TRUE;
    g_presentParameters.AutoDepthStencilFormat = depthFormat;
    g_presentParameters.Flags = 0;
    g_presentParameters.FullScreen_RefreshRateInHz = 0;
    g_presentParameters.PresentationInterval =
        g_setup.verticalSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

    if (!CreateDeviceWithRetries(window, flags)) {
        Shutdown();
        return false;
    }

    // The viewport covers the whole back buffer with the full 0 to 1 depth range.
    D3DVIEWPORT9 viewport = {0, 0, g_setup.width, g_setup.height, 0.0f, 1.0f};
    g_device->SetViewport(&viewport);

    uint32_t available = g_device->GetAvailableTextureMem();
    // The start estimate adds the frame buffers back onto what was free after creation, so the
    // peak report at Shutdown counts them as used.
    g_startMemory = EstimateStartMemory(available, g_setup.tripleBuffering != 0, g_setup.color32 != 0, g_setup.width,
                                        g_setup.height);
    g_lowestMemory = available;

    // Cleared last, so each failure above leaves the back end marked unusable and later Init calls
    // are refused.
    g_unusable = false;
    g_initialized = true;
    g_inFrame = false;
    g_defaultStatesPending = false;
    SetDefaultStates();
    WriteDeviceReport();
    return true;
}

void Shutdown() {
    // Callbacks run before the lock is taken and while the device still exists, so they can
    // release their resources first.
    CallShutdownCallbacks();
    CCritSecLock lock(GraphicsLock());
    if (g_device) {
        g_device->Release();
        g_device = nullptr;
    }
    if (g_d3d) {
        g_d3d->Release();
        g_d3d = nullptr;
    }
    if (g_startMemory != 0) {
        // For example, a start estimate of 300 MB and a lowest reading of 180 MB log 120 MB.
        StatLog << "Approximate max video memory used: " << Text((g_startMemory - g_lowestMemory) >> 20) << "MB\n\n";
    }
    std::string frameRate = FrameRateLine(g_countedSeconds, g_countedFrames);
    if (!frameRate.empty()) StatLog << frameRate;
    g_initialized = false;
}

bool HasFailed() { return g_unusable; }
bool IsInitialized() { return g_initialized; }
bool IsColor32() { return g_setup.color32 != 0; }
bool HasStencil() { return g_setup.stencil != 0; }
bool CanTwoSidedStencil() { return true; }

const Setup* GetSetup() {
    // Returns the pointer even when no setup was taken; it then points at the default-built copy.
    if (!g_setupValid) ErrorLog << "Warning: GetSetup used, and setup is not valid.\n";
    return &g_setup;
}

bool ChangeResolution(int, int) {
    ErrorLog << "Can't change resolution on dx yet.\n";
    return false;
}

bool BeginFrame(float seconds, bool countStatistics, bool allowReset) {
    if (!CheckInitialized("DXG::BeginFrame")) return false;
    // A second BeginFrame before EndFrame0 is refused without touching the device.
    if (g_inFrame) {
        std::string stack = GetCallStack();
        ErrorLog << "Error: Previous BeginFrame call was not matched with an EndFrame call\n"
                 << "  -2nd call made from:\n"
                 << StripFirstLine(stack) << "\n";
        return false;
    }

    HRESULT level = g_device->TestCooperativeLevel();
    if (level == D3D_OK) {
        if (FAILED(g_device->BeginScene())) return false;
        FrameBegun();
        if (countStatistics) {
            ++g_countedFrames;
            g_countedSeconds += seconds;
        }
        return true;
    }

    // Every level other than D3D_OK marks the device lost before the cases below.
    SetDeviceLost(true);
    if (level == D3DERR_DEVICELOST) {
        // Waiting 100 ms keeps a caller that retries every loop from spinning while the device
        // cannot be used.
        Sleep(100);
        return false;
    }
    if (level == D3DERR_DEVICENOTRESET) {
        // Without permission to reset, the device stays lost and the caller is expected to try
        // again later.
        if (!allowReset) return false;
        HRESULT result = ResetDevice();
        if (result == D3DERR_DRIVERINTERNALERROR) {
            SetUnusable("Internal graphics driver error occured\n");
            return false;
        }
        if (result == D3DERR_OUTOFVIDEOMEMORY) {
            SetUnusable("Graphics device out of memory\n");
            return false;
        }
        if (FAILED(result)) return false;
        // The frame begun after a reset is not added to the statistics.
        if (FAILED(g_device->BeginScene())) return false;
        FrameBegun();
        return true;
    }
    if (level == D3DERR_DRIVERINTERNALERROR) {
        SetUnusable("Internal graphics driver error occured\n");
        return false;
    }
    char code[64];
    // An unknown level is logged in hexadecimal and treated as fatal, like the driver error above.
    snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(level));
    g_unusable = true;
    ErrorLog << "Error: graphics device reported an unexpected cooperative level " << code << "\n";
    return false;
}

void EndFrame0() {
    bool ready = CheckInitialized("DXG::EndFrame0");
    // This check comes before the readiness check, so an unmatched call is logged even when the
    // back end is not initialized.
    if (!g_inFrame) {
        ErrorLog << "EndFrame should not be called if BeginFrame was not successfully called before.\n";
        return;
    }
    if (!ready) return;
    // EndScene's result is not checked; g_inFrame is cleared whatever it returns.
    g_device->EndScene();
    g_inFrame = false;
}

void EndFrame1() {
    if (!CheckInitialized("DXG::EndFrame1")) return;
    // Kept separate from EndFrame0 and does not check g_inFrame. Present's result is ignored; loss
    // shows up at the next BeginFrame through TestCooperativeLevel.
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace G

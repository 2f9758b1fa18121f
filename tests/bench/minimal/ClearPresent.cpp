// The platform's own speed for the frame benchmark: the program's window and Direct3D 9 device
// settings (depth buffer included) with frames that only clear and present, and nothing else.
//   clear_present frames N [RESULT]    N frames, then exit (a whole run, for the start-up figure)
//   clear_present seconds S [RESULT]   frames for S seconds
// RESULT, when given, receives "frames F seconds T" of the frames drawn.
#include <d3d9.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Ends the frame loop when the window is destroyed: WM_DESTROY posts WM_QUIT, which main picks up
// through PeekMessageA and uses to stop drawing; every other message gets the default handling.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Seconds since an arbitrary counter origin, so only differences such as now minus start carry
// meaning.
double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The program's choices, in its order: the display format, the depth format and the vertex
// processing that its start-up check picks from the capabilities.
D3DFORMAT DisplayFormat(IDirect3D9* d3d) {
    // The 10-bit format is tried first; X8R8G8B8 comes back even when neither check passes,
    // leaving the verdict to CreateDevice.
    for (D3DFORMAT format : {D3DFMT_A2R10G10B10, D3DFMT_X8R8G8B8})
        if (SUCCEEDED(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, format, format, TRUE))) return format;
    return D3DFMT_X8R8G8B8;
}

D3DFORMAT DepthFormat(IDirect3D9* d3d, D3DFORMAT display) {
    // Deepest first, the first format the adapter accepts as a depth-stencil surface beside the
    // display format; D16 when none passes.
    for (D3DFORMAT format : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D16})
        if (SUCCEEDED(
                d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, display, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format)))
            return format;
    return D3DFMT_D16;
}

DWORD VertexProcessing(IDirect3D9* d3d) {
    D3DCAPS9 caps = {};
    // Mixed processing is the answer when the capabilities cannot be read at all.
    if (FAILED(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps))) return D3DCREATE_MIXED_VERTEXPROCESSING;
    // The major shader version sits in bits 8 to 15, so 0xFFFE0300 gives 3 and hardware
    // processing, 2 gives mixed, and 0 gives software.
    const unsigned vertexMajor = (caps.VertexShaderVersion >> 8) & 0xFF;
    if (vertexMajor == 0 || caps.DeclTypes == 0) return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    return vertexMajor >= 3 ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_MIXED_VERTEXPROCESSING;
}

}  // namespace

int main(int argc, char** argv) {
    const bool bySeconds = argc >= 3 && !strcmp(argv[1], "seconds");
    const bool byFrames = argc >= 3 && !strcmp(argv[1], "frames");
    if (!bySeconds && !byFrames) {
        fprintf(stderr, "usage: clear_present frames N | seconds S [RESULT]\n");
        return 2;
    }
    // atof gives 0 for text that is not a number, and a limit of 0 stops the loop after the first
    // frame in either mode.
    const double limit = atof(argv[2]);
    const char* resultFile = argc >= 4 ? argv[3] : nullptr;

    WNDCLASSA windowClass = {};
    windowClass.style = CS_CLASSDC;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = "VantrelClearPresent";
    RegisterClassA(&windowClass);
    const DWORD style = WS_SYSMENU | WS_MINIMIZEBOX;
    RECT rect = {0, 0, 800, 600};
    // The window gets the outer size whose client area is the 800 by 600 back buffer beneath a
    // caption.
    AdjustWindowRect(&rect, style | WS_CAPTION, FALSE);
    HWND window =
        CreateWindowExA(0, windowClass.lpszClassName, "clear and present", style, CW_USEDEFAULT, CW_USEDEFAULT,
                        rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOW);

    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return 1;
    D3DPRESENT_PARAMETERS present = {};
    present.BackBufferWidth = 800;
    present.BackBufferHeight = 600;
    present.BackBufferFormat = DisplayFormat(d3d);
    present.BackBufferCount = 1;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.hDeviceWindow = window;
    present.Windowed = TRUE;
    present.EnableAutoDepthStencil = TRUE;
    present.AutoDepthStencilFormat = DepthFormat(d3d, present.BackBufferFormat);
    // Present does not wait for the vertical blank, so the rate is not capped by the display
    // refresh.
    present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MULTITHREADED | VertexProcessing(d3d), &present,
                                 &device))) {
        d3d->Release();
        return 1;
    }

    unsigned frames = 0;
    const double start = Now();
    double now = start;
    MSG message = {};
    bool running = true;
    while (running) {
        // Queued messages are drained one per pass before any frame is drawn; WM_QUIT is still
        // dispatched but ends the loop.
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) running = false;
            TranslateMessage(&message);
            DispatchMessageA(&message);
            continue;
        }
        // A failed BeginScene skips only the clear; the present and the frame count still happen.
        if (SUCCEEDED(device->BeginScene())) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            device->EndScene();
        }
        device->Present(nullptr, nullptr, nullptr, nullptr);
        ++frames;
        now = Now();
        // now is taken after each frame, so the seconds written cover every frame counted; for
        // example "frames 100" stops right after the hundredth present.
        if (byFrames ? frames >= limit : now - start >= limit) running = false;
    }

    device->Release();
    d3d->Release();
    DestroyWindow(window);
    // An unopenable result file is passed over silently and the exit code stays 0.
    if (resultFile) {
        if (FILE* f = fopen(resultFile, "w")) {
            fprintf(f, "frames %u seconds %.6f\n", frames, now - start);
            fclose(f);
        }
    }
    return 0;
}

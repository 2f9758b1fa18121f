// Figures for the Direct3D foundation: empty frames, dynamic buffer rewrites and cached declarations.
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "DXGDevice.h"
#include "DXGVert.h"
#include "G.h"
#include "TestWindow.h"

namespace {

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main() {
    HWND window = testutil::CreateHiddenWindow(800, 600);
    Setup setup = G::DefaultWindowedSetup(800, 600);
    if (!G::Init(window, &setup)) {
        printf("graphics foundation did not start\n");
        return 1;
    }

    const int frames = 300;
    double start = Now();
    for (int i = 0; i < frames; ++i) {
        if (G::BeginFrame(0.016f, true, true)) {
            G::Clear(0xFF000000u, true, true, false, 0);
            G::EndFrame0();
            G::EndFrame1();
        }
    }
    double elapsed = Now() - start;
    printf("clear + present, 800 x 600: %.0f frames/s (%.3f ms per frame)\n", frames / elapsed,
           1000.0 * elapsed / frames);

    const G::VertexFormat format = {{G::VET_FLOAT3, G::VEU_POSITION}, {G::VET_COLOR, G::VEU_COLOR}};
    const uint32_t vertices = 6000;
    for (bool dynamic : {true, false}) {
        G::VertexBuffer buffer;
        if (!buffer.Create(vertices, format, 16, dynamic, true)) continue;
        const int rewrites = 500;
        start = Now();
        for (int i = 0; i < rewrites; ++i) {
            G::VertexBufferLock lock(&buffer, true);
            void* data = nullptr;
            if (lock.GetData(&data)) memset(data, i & 0xFF, vertices * 16);
        }
        elapsed = Now() - start;
        printf("%s buffer of %u x 16 bytes: %.0f full rewrites/s\n", dynamic ? "dynamic" : "managed", vertices,
               rewrites / elapsed);
    }

    const int sets = 100000;
    start = Now();
    for (int i = 0; i < sets; ++i) DXG::SetVertexFormat(format);
    elapsed = Now() - start;
    printf("SetVertexFormat through the cache: %.2f us per call (%zu declaration(s) made)\n",
           1e6 * elapsed / sets, DXG::CachedDeclarationCount());
    start = Now();
    for (int i = 0; i < 1000; ++i) {
        DXG::VertexDeclaration made = DXG::CreateVertexDeclaration(format);
        if (made.declaration) made.declaration->Release();
    }
    elapsed = Now() - start;
    printf("CreateVertexDeclaration without the cache: %.2f us per call\n", 1e6 * elapsed / 1000);

    G::Shutdown();
    DestroyWindow(window);
    return 0;
}

// Figures for the graphics foundation of whichever back end the program links: empty frames,
// buffer rewrites and switching between vertex formats. tools/bench-devices runs the Direct3D and
// the OpenGL build and prints them side by side.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "G.h"
#include "TestWindow.h"
#include "BenchClock.h"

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

    // A dynamic buffer drawn from and rewritten in turn, as a text is every frame: a lock that
    // waits for the draw before it shows here.
    {
        G::VertexBuffer buffer;
        if (buffer.Create(vertices, format, 16, true, true)) {
            const int rounds = 500;
            start = Now();
            for (int i = 0; i < rounds; ++i) {
                {
                    G::VertexBufferLock lock(&buffer, true);
                    void* data = nullptr;
                    if (lock.GetData(&data)) memset(data, 0, vertices * 16);
                }
                buffer.Set();
                G::RenderTris(int(vertices / 3), 0);
            }
            G::VertexBuffer::Unset();
            elapsed = Now() - start;
            printf("dynamic buffer rewritten after each draw: %.0f rewrites/s\n", rounds / elapsed);
        }
    }

    // Two buffers of different layouts set in turn, as text and models alternate within a frame.
    const G::VertexFormat textured = {
        {G::VET_FLOAT3, G::VEU_POSITION}, {G::VET_FLOAT3, G::VEU_NORMAL}, {G::VET_FLOAT2, G::VEU_TEXCOORD}};
    G::VertexBuffer coloured, lit;
    if (coloured.Create(6, format, 16, false, true) && lit.Create(6, textured, 32, false, true)) {
        for (G::VertexBuffer* buffer : {&coloured, &lit}) {
            G::VertexBufferLock lock(buffer, false);
            void* data = nullptr;
            if (lock.GetData(&data)) memset(data, 0, 6 * buffer->GetStride());
        }
        const int sets = 100000;
        start = Now();
        for (int i = 0; i < sets; ++i) (i & 1 ? lit : coloured).Set();
        elapsed = Now() - start;
        printf("vertex format switch (Set of another layout): %.2f us per call\n", 1e6 * elapsed / sets);
    }
    G::VertexBuffer::Unset();

    G::Shutdown();
    DestroyWindow(window);
    return 0;
}

// Figures for the Direct3D back end's vertex declarations: through the cache and made afresh.
#include <windows.h>

#include <cstdio>

#include "DXGDevice.h"
#include "DXGVert.h"
#include "G.h"
#include "TestWindow.h"
#include "BenchClock.h"

// The vertex format is set 100,000 times through the cache and then made afresh 1,000 times, and
// each loop's time is divided by its call count.
int main() {
    HWND window = testutil::CreateHiddenWindow(800, 600);
    Setup setup = G::DefaultWindowedSetup(800, 600);
    if (!G::Init(window, &setup)) {
        printf("graphics foundation did not start\n");
        return 1;
    }
    const G::VertexFormat format = {{G::VET_FLOAT3, G::VEU_POSITION}, {G::VET_COLOR, G::VEU_COLOR}};
    const int sets = 100000;
    double start = Now();
    // Every call passes the same format, so the declaration count printed after this loop shows
    // how many declarations the cache built for all 100,000 sets.
    for (int i = 0; i < sets; ++i) DXG::SetVertexFormat(format);
    double elapsed = Now() - start;
    // Microseconds per call is 1e6 × elapsed / calls: for example, 0.05 s over 100,000 sets prints
    // 0.50 us.
    printf("SetVertexFormat through the cache: %.2f us per call (%zu declaration(s) made)\n", 1e6 * elapsed / sets,
           DXG::CachedDeclarationCount());
    start = Now();
    for (int i = 0; i < 1000; ++i) {
        DXG::VertexDeclaration made = DXG::CreateVertexDeclaration(format);
        // Each fresh declaration is released at once so that the 1,000 creations do not pile up,
        // and a null one is skipped.
        if (made.declaration) made.declaration->Release();
    }
    elapsed = Now() - start;
    printf("CreateVertexDeclaration without the cache: %.2f us per call\n", 1e6 * elapsed / 1000);

    G::Shutdown();
    DestroyWindow(window);
    return 0;
}

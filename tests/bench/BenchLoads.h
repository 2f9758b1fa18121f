// Start-up shared by the benchmarks that load models and images through the Direct3D 9 back end.
#pragma once
#include <windows.h>

#include <cstdio>

#include "BackEndSupport.h"
#include "G.h"
#include "GBMesh.h"
#include "ImageLoader.h"
#include "TestWindow.h"

namespace bench {

// Starts the graphics foundation on a hidden window with what the device's start-up check would
// have learned, and the image loader and bone allocator the loads use. Returns the window, or null
// (said) when the foundation did not start.
inline HWND StartForLoads() {
    HWND window = testutil::CreateHiddenWindow(128, 96);
    Setup setup = G::DefaultWindowedSetup(128, 96);
    if (!window || !G::Init(window, &setup)) {
        printf("the graphics foundation did not start\n");
        return nullptr;
    }
    testutil::TakeDeviceCapabilities();
    ImageLoaderInit();
    G::CreateBoneAllocator();
    return window;
}

}  // namespace bench

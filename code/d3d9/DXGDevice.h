// Direct3D 9 back end: device access, start-up facts and the pieces the other DXG files share.
#pragma once
#include <d3d9.h>

#include <cstdint>
#include <string>

#include "GBackEnd.h"

// The Direct3D programs' start-up check, run once before G::Init: system report and device
// capabilities to "_stat.txt"; true when the caller must show the warning text.
bool CheckDirect3D(int* vertexProcessing, std::string* warning);
// True after CheckDirect3D found no Direct3D 9, or no D3DX (DXGD3DX.h).
bool IsDirectXMissing();

namespace DXG {

// What the start-up check learned about the hardware.
struct Caps {
    bool pixelShaders = true;
    int vertexShaderMajor = 1;
    bool volumeTextures = false;
    // Largest sides in texels; 0 until the start-up check ran.
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    uint32_t maxVolumeExtent = 0;
};
extern Caps StartupCaps;
// The texture facts of the device's capabilities into StartupCaps (the start-up check and tests).
void TakeTextureCaps(const D3DCAPS9& caps);
extern D3DFORMAT DisplayFormat;  // 0 before the first start

// The device; logs the not-initialised message when there is none started.
IDirect3DDevice9* GetDevice();
// The device or null, without a message: for calls that quietly do nothing when not started.
IDirect3DDevice9* Device();

// Logs "Error: <label> used when graphics foundation is not initialized." with the caller's
// stack and returns false when not initialised.
bool CheckInitialized(const char* label);

void SetDefaultStates();
// Resets the device with the stored present parameters; a success makes the next begun frame
// apply the default states again.
HRESULT ResetDevice();
void TrackTextureMemory();

// Creates the Direct3D 9 object through a run-time lookup so that a missing d3d9.dll reaches
// the "missing" path instead of stopping the program before it starts; null when unavailable.
IDirect3D9* CreateDirect3D();
// Tests name a library that is not there to reach the "missing" path; null restores d3d9.dll.
void SetDirect3DLibraryForTests(const char* name);

// Returns a shut-down foundation to its not-started state (unusable flag, stored setup,
// frame flag); for test programs that start and stop the foundation many times.
void ResetForTests();

// Old-driver test for the two vendors whose old drivers misbehave. The version is a.b.c.d,
// a.b in the high 32 bits, c.d in the low 32 bits.
bool IsDriverOld(uint32_t vendorId, uint64_t driverVersion);
// Video memory estimate at start in bytes (unsigned 32-bit arithmetic throughout).
uint32_t EstimateStartMemory(uint32_t availableTextureMemory, bool tripleBuffering, bool color32, uint32_t width,
                             uint32_t height);
// The frame-rate line written at shut-down; empty when nothing can be reported.
std::string FrameRateLine(double seconds, uint32_t frames);

}  // namespace DXG

// The graphics foundation's start, frames, device callbacks and lock.
// The back end defines the start-up check, the start and shut-down, the flags and the frames
// (GBackEnd.h); GDevice.cpp defines the callback lists, the device-lost flag, the lock, the at-exit
// check and DefaultWindowedSetup.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

class CCritSec;

// Graphics start-up record, filled field by field by the caller.
struct Setup {
    uint32_t adapter;
    uint8_t fullScreen;
    uint8_t color32;
    uint32_t width;
    uint32_t height;
    uint8_t tripleBuffering;
    uint32_t vertexProcessing;  // 2 hardware, 1 mixed, anything else software
    uint8_t multithreaded;
    uint8_t verticalSync;
    uint8_t stencil;
};

namespace G {

// The record the program entry asks for: adapter 0, windowed, 32-bit colour, the given size, no
// triple buffering, mixed vertex processing, a multithreaded device, no vertical sync, no stencil.
Setup DefaultWindowedSetup(uint32_t width, uint32_t height);

// The back end's start-up check (the Direct3D programs run CheckDirect3D, the OpenGL program
// GLG::SystemCheck): true when the caller must show the warning text.
bool CheckSystem(int* vertexProcessing, std::string* warning);
// True when the check found the back end's platform library missing; the entry then stops.
bool IsApiMissing();

bool Init(HWND window, const Setup* setup);
void Shutdown();
bool HasFailed();
bool IsInitialized();
bool IsColor32();
bool HasStencil();
bool CanTwoSidedStencil();
const Setup* GetSetup();
bool ChangeResolution(int width, int height);

bool BeginFrame(float seconds, bool countStatistics, bool allowReset);
void EndFrame0();
void EndFrame1();

bool IsDeviceLost();
void SetDeviceLost(bool lost);

typedef void (*DeviceCallback)();
void AddDeviceLostCallback(DeviceCallback callback);
void AddDeviceRestoredCallback(DeviceCallback callback);
void AddShutdownCallback(DeviceCallback callback);
void RemoveDeviceLostCallback(DeviceCallback callback);
void RemoveDeviceRestoredCallback(DeviceCallback callback);
void CallDeviceLostCallbacks();
void CallDeviceRestoredCallbacks();
void CallShutdownCallbacks();

// At-exit check: shuts down a foundation that is still initialised.
void ShutdownCheck();

// The graphics lock (re-entrant); exists for the whole life of the process.
CCritSec& GraphicsLock();

}  // namespace G

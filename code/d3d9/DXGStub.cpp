// Stand-in for the Direct3D foundation until the device code lands: starts nothing.
#include "GDevice.h"

#include "CCritSec.h"
#include "SystemInfo.h"

namespace G {
bool CheckSystem(int*, std::string*) {
    LogSystemInfo();
    return false;
}
bool IsApiMissing() { return false; }
bool Init(HWND, const Setup*) { return true; }
void Shutdown() {}
bool IsInitialized() { return true; }
bool ChangeResolution(int, int) { return false; }
bool HasFailed() { return false; }
bool BeginFrame(float, bool, bool) { return true; }
void EndFrame0() {}
void EndFrame1() {}
void AddDeviceLostCallback(DeviceCallback) {}
void AddDeviceRestoredCallback(DeviceCallback) {}
CCritSec& GraphicsLock() {
    static CCritSec* lock = new CCritSec;
    return *lock;
}
}  // namespace G

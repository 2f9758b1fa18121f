// Parts of the graphics foundation both back ends share: device callbacks, the lost flag, the lock
// and the exit-time check.
#include "GDevice.h"

#include <cstdlib>
#include <list>

#include "CCritSec.h"
#include "GBackEnd.h"
#include "LogFile.h"
#include "StartupOrder.h"

namespace G {

namespace {

typedef std::list<DeviceCallback> CallbackList;

// The lists and the lock are never destroyed: the exit-time check still needs them.
CallbackList& LostCallbacks() {
    static CallbackList* list = new CallbackList;
    return *list;
}
CallbackList& RestoredCallbacks() {
    static CallbackList* list = new CallbackList;
    return *list;
}
CallbackList& ShutdownCallbacks() {
    static CallbackList* list = new CallbackList;
    return *list;
}

void RemoveFirst(CallbackList& list, DeviceCallback callback) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == callback) {
            list.erase(it);
            return;
        }
    }
}

// Walks a copy, so a callback that registers another does not disturb the walk.
void CallAll(const CallbackList& list) {
    CallbackList copy = list;
    for (DeviceCallback callback : copy)
        if (callback) callback();
}

bool g_deviceLost = false;

struct ShutdownCheckRegistration {
    ShutdownCheckRegistration() {
        GraphicsLock();
        LostCallbacks();
        RestoredCallbacks();
        ShutdownCallbacks();
        atexit(ShutdownCheck);
    }
};
ShutdownCheckRegistration g_shutdownCheckRegistration STARTUP_ORDER(STARTUP_LOCKS);

// Brings the back-end contract check (GBackEnd.cpp) into every program that uses the foundation.
__attribute__((used)) void (*const g_contractCheck)(Texture&, RenderTexture&, Shader&, VertexBuffer&,
                                                    IndexBuffer&) = NameTheBackEndContract;

}  // namespace

CCritSec& GraphicsLock() {
    static CCritSec* lock = new CCritSec;
    return *lock;
}

Setup DefaultWindowedSetup(uint32_t width, uint32_t height) {
    Setup setup = {};
    setup.adapter = 0;
    setup.fullScreen = 0;
    setup.color32 = 1;
    setup.width = width;
    setup.height = height;
    setup.tripleBuffering = 0;
    setup.vertexProcessing = 1;
    setup.multithreaded = 1;
    setup.verticalSync = 0;
    setup.stencil = 0;
    return setup;
}

void AddDeviceLostCallback(DeviceCallback callback) { LostCallbacks().push_front(callback); }
void AddDeviceRestoredCallback(DeviceCallback callback) { RestoredCallbacks().push_front(callback); }
void AddShutdownCallback(DeviceCallback callback) { ShutdownCallbacks().push_front(callback); }
void RemoveDeviceLostCallback(DeviceCallback callback) { RemoveFirst(LostCallbacks(), callback); }
void RemoveDeviceRestoredCallback(DeviceCallback callback) { RemoveFirst(RestoredCallbacks(), callback); }
void CallDeviceLostCallbacks() { CallAll(LostCallbacks()); }
void CallDeviceRestoredCallbacks() { CallAll(RestoredCallbacks()); }
void CallShutdownCallbacks() { CallAll(ShutdownCallbacks()); }

bool IsDeviceLost() { return g_deviceLost; }

void SetDeviceLost(bool lost) {
    if (lost == g_deviceLost) return;
    g_deviceLost = lost;
    if (lost)
        CallDeviceLostCallbacks();
    else
        CallDeviceRestoredCallbacks();
}

void ShutdownCheck() {
    if (!IsInitialized()) return;
    ErrorLog << "Warning: Graphics foundation never shut down\n"
             << " -Attempting automatic shutdown... ";
    try {
        Shutdown();
        ErrorLog << "OK\n";
    } catch (...) {
        ErrorLog << "Error\n";
    }
}

}  // namespace G

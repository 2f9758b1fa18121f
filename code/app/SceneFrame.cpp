// The scene manager's graphics side: the top scene drawn under the graphics lock, in wireframe
// over black while F11 is held, with the frame-rate text over it.
#include "SceneFrame.h"

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

#include "CCritSec.h"
#include "CMemMan.h"
#include "GBFont.h"
#include "GDevice.h"
#include "GRenderState.h"
#include "GShader.h"
#include "GTransform.h"
#include "Keyboard.h"
#include "SceneManager.h"

namespace {

struct FrameState {
    G::Text* fpsText = nullptr;
    float fpsHistory[4] = {0, 0, 0, 0};  // newest first
    bool callbacksRegistered = false;
};

FrameState& State() {
    static FrameState state;
    return state;
}

void DeleteFpsText() {
    FrameState& s = State();
    if (s.fpsText) {
        delete2(s.fpsText);
        s.fpsText = nullptr;
    }
}

// The integer part of a frame rate; rates beyond int (a near-zero frame time) are clamped.
int TruncateRate(float rate) { return rate < 2147483520.0f ? static_cast<int>(rate) : 2147483647; }

void UpdateFpsText(float seconds) {
    FrameState& s = State();
    if (!s.fpsText) {
        if (G::IsInitialized()) s.fpsText = new2(G::Text, G::Text);
        return;
    }
    if (!(seconds > 0)) return;
    float rate = 1.0f / seconds;
    float average = (rate + s.fpsHistory[0] + s.fpsHistory[1] + s.fpsHistory[2] + s.fpsHistory[3]) * 0.2f;
    G::Text& text = *s.fpsText;
    text.SetPos(5, 5);
    text = "FPS: ";
    text += G::Text(TruncateRate(rate));
    text += G::Text("\nFPS (last 5 avg): ");
    text += G::Text(TruncateRate(average));
    for (int i = 3; i > 0; --i) s.fpsHistory[i] = s.fpsHistory[i - 1];
    s.fpsHistory[0] = rate;
}

}  // namespace

namespace SceneFrame {

void RegisterDeviceCallbacks() {
    FrameState& s = State();
    if (s.callbacksRegistered) return;
    s.callbacksRegistered = true;
    G::AddDeviceLostCallback(OnDeviceLost);
    G::AddDeviceRestoredCallback(OnDeviceRestored);
}

void AddFirstScene(CScene* scene) {
    RegisterDeviceCallbacks();
    SceneManager::AddScene(scene);
}

void PreFrame() {
    CCritSecLock lock(G::GraphicsLock());
    SceneManager::PreFrame();
}

void Render() {
    CCritSecLock lock(G::GraphicsLock());
    FrameState& s = State();
    const bool wireframe = Keyboard::IsKeyDown(DIK_F11);
    if (wireframe) {
        G::Clear(0, true, false, false, 0);
        G::SetState(G::STATE_WIREFRAME, true);
    }
    SceneManager::Render();
    if (wireframe) G::SetState(G::STATE_WIREFRAME, false);
    if (s.fpsText) {
        G::Shader::UseFixedFunction();
        G::Begin2DFullScreen();
        s.fpsText->Draw();
    }
}

// The text takes the frame time as given, before the scene manager caps it.
void Update(float seconds) {
    UpdateFpsText(seconds);
    SceneManager::Update(seconds);
}

void Shutdown() {
    SceneManager::Shutdown();
    DeleteFpsText();
}

void OnDeviceLost() {
    SceneManager::OnDeviceLost();
    DeleteFpsText();
}

void OnDeviceRestored() { SceneManager::OnDeviceRestored(); }

void ResetForTests() {
    Shutdown();
    SceneManager::ResetForTests();
    State() = FrameState();
}

std::string FpsText() { return State().fpsText ? State().fpsText->GetString() : std::string(); }

}  // namespace SceneFrame

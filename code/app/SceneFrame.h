// The scene manager's graphics side: the graphics lock around the top scene's pre-frame and
// render, the wireframe view while F11 is held, the frame-rate text and the device callbacks.
#pragma once
#include <string>

class CScene;

namespace SceneFrame {
// Registers the device callbacks once, then adds the scene (the entry's first scene).
void AddFirstScene(CScene* scene);
void RegisterDeviceCallbacks();

// The frame loop's calls; each runs the engine's SceneManager step of the same name.
void PreFrame();
void Render();
void Update(float seconds);
void Shutdown();

// Device callbacks: the scene manager's lines, and the frame-rate text dropped on loss.
void OnDeviceLost();
void OnDeviceRestored();

// Back to the state at start-up, the scene stack included.
void ResetForTests();
// The frame-rate text's content after an update, for tests ("" while there is none).
std::string FpsText();
}  // namespace SceneFrame

// The scene stack: runs the top scene, deletes removed scenes, draws the frame-rate text.
#pragma once
#include <string>

class CScene;

namespace SceneManager {
void AddScene(CScene* scene);
void RemoveScene();
void ReplaceAllScenes(CScene* scene);
std::string GetTopSceneName();
void PreFrame();
void Render();
void Update(float seconds);
void ReportFps();
void Shutdown();
void DeletePending();
void OnDeviceLost();
void OnDeviceRestored();

// Back to the state at start-up (tests run several programs' worth of scenes in one process).
void ResetForTests();
// The frame-rate text's content after an update, for tests ("" while there is none).
std::string FpsText();
}  // namespace SceneManager

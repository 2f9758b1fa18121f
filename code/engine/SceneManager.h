// The scene stack: runs the top scene, deletes removed scenes, counts frames per scene.
#pragma once
#include <string>

class CScene;

// Scenes hand over from inside their Update: RemoveScene, then AddScene of a new2'd successor.
// The program's top wraps PreFrame and Render in the graphics lock and draws the frame-rate text
// and the wireframe view around them (SceneFrame, code/app).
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
// The engine's part of the device callbacks: a line per scene on the stack.
void OnDeviceLost();
void OnDeviceRestored();

// Back to the state at start-up (tests run several programs' worth of scenes in one process).
void ResetForTests();
}  // namespace SceneManager

// The scene stack: only the top scene is updated and drawn; removed scenes are deleted
// after the update in which they were removed.
#include "SceneManager.h"

#include <list>

#include "CMemMan.h"
#include "CScene.h"
#include "LogFile.h"
#include "MainGame.h"

namespace {

// Scenes with the same name share one record, so their frames and seconds add up together.
struct FpsRecord {
    std::string name;
    unsigned frames;
    float seconds;
};

// All of the manager's state lives in one object so that ResetForTests can replace it in a single
// assignment.
struct SceneState {
    std::list<CScene*> stack;    // front is the top
    std::list<CScene*> pending;  // removed, deleted after the update
    std::list<FpsRecord> fps;    // in order of first count
    bool reportWritten = false;
    bool firstUpdate = true;
};

SceneState& State() {
    static SceneState state;
    return state;
}

// The first line of the call stack is stripped before logging.
void LogBad(const char* what) {
    std::string stack = GetCallStack();
    ErrorLog << what << "  -attempt made from:\n" << StripFirstLine(stack) << "\n";
}

}  // namespace

namespace SceneManager {

// The old top scene is deactivated before the new one is pushed, so only the top scene is ever
// active. firstUpdate makes the new top scene's next Update a tiny, uncounted step.
void AddScene(CScene* scene) {
    SceneState& s = State();
    if (!scene) {
        LogBad("Bad.. attempt to add null pointer as a scene.\n");
        return;
    }
    if (!s.stack.empty()) s.stack.front()->Deactivate();
    s.stack.push_front(scene);
    scene->Activate();
    s.firstUpdate = true;
}

// The scene is queued rather than deleted because it may be calling this from inside its own
// Update.
void RemoveScene() {
    SceneState& s = State();
    if (s.stack.empty()) {
        LogBad("Bad.. attempt to remove a scene when none exist.\n");
        return;
    }
    CScene* top = s.stack.front();
    top->Deactivate();
    s.pending.push_back(top);
    s.stack.pop_front();
}

// With a null scene, AddScene logs and the stack stays empty, so the next Update ends the run.
void ReplaceAllScenes(CScene* scene) {
    while (!State().stack.empty()) RemoveScene();
    AddScene(scene);
}

std::string GetTopSceneName() {
    SceneState& s = State();
    return s.stack.empty() ? "none" : s.stack.front()->GetName();
}

void PreFrame() {
    SceneState& s = State();
    if (!s.stack.empty()) s.stack.front()->PreFrame();
}

void Render() {
    SceneState& s = State();
    if (!s.stack.empty()) s.stack.front()->Render();
}

// An empty stack clears g_running after flushing pending deletions. Steps over 0.25 s are clamped,
// so a 2 s stall arrives as 0.25.
void Update(float seconds) {
    SceneState& s = State();
    if (s.stack.empty()) {
        DeletePending();
        g_running = false;
        return;
    }
    if (seconds > 0.25f) seconds = 0.25f;
    if (s.firstUpdate) {
        s.firstUpdate = false;
        s.stack.front()->Update(0.001f);
    } else {
        s.stack.front()->Update(seconds);
        // The stack is checked again because the scene's Update may have removed itself. The name
        // is read after the update, so the frame is credited to whichever scene is on top by then.
        if (!s.reportWritten && !s.stack.empty()) {
            std::string name = s.stack.front()->GetName();
            bool found = false;
            for (FpsRecord& record : s.fps) {
                if (record.name == name) {
                    record.frames += 1;
                    record.seconds += seconds;
                    found = true;
                    break;
                }
            }
            // For example, three updates of 0.02 s give 3 frames over 0.06 s, reported as 50
            // frames/sec.
            if (!found) s.fps.push_back({name, 1, seconds});
        }
    }
    // Done last, so that removed scenes are deleted only after the Update that removed them has
    // returned.
    DeletePending();
}

void DeletePending() {
    SceneState& s = State();
    while (!s.pending.empty()) {
        CScene* scene = s.pending.front();
        s.pending.pop_front();
        delete2(scene);
    }
}

// All scenes are removed first, which leaves them pending; the report is written only once, and
// the seconds are truncated to whole numbers.
void ReportFps() {
    SceneState& s = State();
    while (!s.stack.empty()) RemoveScene();
    if (s.reportWritten) return;
    s.reportWritten = true;
    if (!s.fps.empty()) StatLog << "average FPS for invididual scenes:\n";
    for (const FpsRecord& record : s.fps) {
        // A scene counted over zero seconds reports 0 instead of dividing by zero.
        float rate = record.seconds > 0 ? static_cast<float>(record.frames) / record.seconds : 0.0f;
        StatLog << "  -" << record.name << " (over " << static_cast<int>(record.seconds)
                << " seconds): " << static_cast<int>(rate) << " frames/sec\n";
    }
    StatLog << "\n";
}

void Shutdown() {
    ReportFps();
    DeletePending();
}

// Writes one log line per scene on the stack and does nothing else.
void OnDeviceLost() {
    SceneState& s = State();
    for (size_t i = 0; i < s.stack.size(); ++i) ErrorLog << "Release junk removed... it was only an old dx hack.\n";
}

void OnDeviceRestored() {
    SceneState& s = State();
    for (size_t i = 0; i < s.stack.size(); ++i) ErrorLog << "Restore junk removed... it was only an old dx hack.\n";
}

// Shutdown deletes the scenes and writes the report first; the fresh state then clears the frame
// records and the written flag.
void ResetForTests() {
    Shutdown();
    State() = SceneState();
}

}  // namespace SceneManager

// The scene stack with fake scenes: time caps, hand-over inside Update, the report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CMemMan.h"
#include "CScene.h"
#include "MainGame.h"
#include "SceneManager.h"
#include "TestFiles.h"

namespace {

// Every scene callback is recorded as text, so tests can compare the exact order of events across
// scenes.
struct Journal {
    std::vector<std::string> events;
};

// Setting handOverTo makes the next Update remove this scene and push the given one from inside
// its own Update.
class FakeScene : public CScene {
public:
    FakeScene(Journal* journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    // Logging in the destructor shows when the manager deletes a removed scene relative to the
    // other callbacks.
    ~FakeScene() override { m_journal->events.push_back("delete " + m_name); }
    void Update(float seconds) override {
        m_journal->events.push_back("update " + m_name + " " + std::to_string(seconds));
        if (handOverTo) {
            SceneManager::RemoveScene();
            SceneManager::AddScene(handOverTo);
            // This line still runs on the removed scene, which is only safe because the manager
            // deletes it after Update returns, as the hand-over test shows. Clearing the pointer
            // limits the hand-over to one time.
            handOverTo = nullptr;
        }
    }
    void Render() override { m_journal->events.push_back("render " + m_name); }
    void Activate() override { m_journal->events.push_back("activate " + m_name); }
    void Deactivate() override { m_journal->events.push_back("deactivate " + m_name); }
    std::string GetName() override { return m_name; }
    CScene* handOverTo = nullptr;

private:
    Journal* m_journal;
    std::string m_name;
};

class SceneManagerTest : public testing::Test {
protected:
    void SetUp() override {
        SceneManager::ResetForTests();
        // An Update on an empty stack clears g_running, so each test starts with it set.
        g_running = true;
    }
    void TearDown() override { SceneManager::ResetForTests(); }
    Journal journal;
};

TEST_F(SceneManagerTest, FirstUpdateGetsAMillisecondAndLaterOnesAreCapped) {
    SceneManager::AddScene(new2(FakeScene, FakeScene(&journal, "A")));
    // Trace: the first update gets 0.001 whatever is passed, the second 3.0 is capped to 0.25, and
    // 0.1 is under the cap and passes unchanged.
    SceneManager::Update(3.0f);
    SceneManager::Update(3.0f);
    SceneManager::Update(0.1f);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"activate A", "update A 0.001000", "update A 0.250000",
                                                        "update A 0.100000"}));
}

TEST_F(SceneManagerTest, HandOverInsideUpdateDeletesTheOldSceneAfterTheUpdate) {
    FakeScene* first = new2(FakeScene, FakeScene(&journal, "A"));
    SceneManager::AddScene(first);
    SceneManager::Update(0.1f);  // first update of A
    first->handOverTo = new2(FakeScene, FakeScene(&journal, "B"));
    journal.events.clear();
    SceneManager::Update(0.1f);  // A hands over to B
    // A finishes its update, is deactivated, B is activated, and only then is A deleted.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"update A 0.100000", "deactivate A", "activate B", "delete A"}));
    journal.events.clear();
    SceneManager::Render();
    SceneManager::Update(0.1f);
    // B's first update gets 0.001 as well: the first-update value applies to each newly added
    // scene.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"render B", "update B 0.001000"}));
    EXPECT_EQ(SceneManager::GetTopSceneName(), "B");
}

TEST_F(SceneManagerTest, EmptyStackEndsTheProgram) {
    SceneManager::AddScene(new2(FakeScene, FakeScene(&journal, "A")));
    SceneManager::RemoveScene();
    // The Update that finds the stack empty clears g_running, and A has been deleted by then.
    SceneManager::Update(0.1f);
    EXPECT_FALSE(g_running);
    EXPECT_EQ(journal.events.back(), "delete A");
    EXPECT_EQ(SceneManager::GetTopSceneName(), "none");
}

TEST_F(SceneManagerTest, ReportListsEachSceneOnceAndIsWrittenOnce) {
    FakeScene* first = new2(FakeScene, FakeScene(&journal, "A"));
    SceneManager::AddScene(first);
    SceneManager::Update(0.1f);  // first update: not counted
    SceneManager::Update(0.2f);
    SceneManager::Update(0.2f);
    // The replacement shares the name "A", so the report has one line for A.
    first->handOverTo = new2(FakeScene, FakeScene(&journal, "A"));  // same name shares a record
    SceneManager::Update(0.2f);
    SceneManager::Update(0.2f);
    SceneManager::AddScene(new2(FakeScene, FakeScene(&journal, "Zero")));
    // Zero, pushed on top of A, gets only its uncounted first update and so is absent from the
    // report.
    SceneManager::Update(0.1f);

    ASSERT_TRUE(testfiles::EmptyFile("_stat.txt"));
    SceneManager::ReportFps();
    SceneManager::ReportFps();
    SceneManager::Shutdown();
    // The counted updates of A are 0.2 s each, and 1 / 0.2 gives 5 frames/sec. ReportFps twice
    // plus Shutdown still leave a single report.
    EXPECT_EQ(testfiles::ReadBinary("_stat.txt"),
              "average FPS for invididual scenes:\r\n"
              "  -A (over 0 seconds): 5 frames/sec\r\n"
              "\r\n");
}

TEST_F(SceneManagerTest, NullSceneAndEmptyRemoveAreReported) {
    ASSERT_TRUE(testfiles::EmptyFile("_error.txt"));
    // A null scene and a remove on an empty stack each write an error report, and the null-scene
    // report comes first in the log.
    SceneManager::AddScene(nullptr);
    SceneManager::RemoveScene();
    std::string log = testfiles::ReadBinary("_error.txt");
    EXPECT_EQ(log.find("Bad.. attempt to add null pointer as a scene.\r\n  -attempt made from:\r\n"), 0u) << log;
    EXPECT_NE(log.find("Bad.. attempt to remove a scene when none exist.\r\n  -attempt made from:\r\n"),
              std::string::npos)
        << log;
}

}  // namespace

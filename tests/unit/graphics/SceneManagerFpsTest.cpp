// The scene manager's frame-rate text, made once the graphics foundation runs.
#include <gtest/gtest.h>

#include "CMemMan.h"
#include "CScene.h"
#include "DeviceFixture.h"
#include "MainGame.h"
#include "SceneManager.h"

namespace {

// A scene that does nothing, so only the manager's own timing shapes the frame-rate text.
class IdleScene : public CScene {
public:
    void Update(float) override {}
    void Render() override {}
};

class SceneManagerFpsTest : public DeviceFixture {
protected:
    // The static manager is reset both before and after each test so no scene or frame history
    // carries from one test to the next.
    void SetUp() override {
        DeviceFixture::SetUp();
        SceneManager::ResetForTests();
        g_running = true;
    }
    void TearDown() override {
        SceneManager::ResetForTests();
        DeviceFixture::TearDown();
    }
};

TEST_F(SceneManagerFpsTest, AverageIncludesTheZeroHistory) {
    SceneManager::AddScene(new2(IdleScene, IdleScene()));
    SceneManager::Update(0.01f);  // makes the text
    SceneManager::Update(0.01f);
    // One frame of 0.01 seconds is 100 frames per second; an average of 20 matches 100 over five
    // slots with the other four still zero.
    EXPECT_EQ(SceneManager::FpsText(), "FPS: 100\nFPS (last 5 avg): 20");
    SceneManager::Update(0.0f);
    EXPECT_EQ(SceneManager::FpsText(), "FPS: 100\nFPS (last 5 avg): 20") << "zero seconds leave the text";
    SceneManager::Update(0.5f);
    // The current rate takes 1 / 0.5 = 2, while the average text still reads 20.
    EXPECT_EQ(SceneManager::FpsText(), "FPS: 2\nFPS (last 5 avg): 20");
}

TEST_F(SceneManagerFpsTest, DeviceLossDropsTheTextAndTheNextUpdateMakesItAgain) {
    SceneManager::AddScene(new2(IdleScene, IdleScene()));
    SceneManager::Update(0.01f);
    SceneManager::Update(0.01f);
    ASSERT_NE(SceneManager::FpsText(), "");
    SceneManager::OnDeviceLost();
    EXPECT_EQ(SceneManager::FpsText(), "");
    SceneManager::Update(0.01f);
    SceneManager::Update(0.01f);
    // The average of 40 matches two samples of 100 over five slots after the loss.
    EXPECT_EQ(SceneManager::FpsText(), "FPS: 100\nFPS (last 5 avg): 40");
}

}  // namespace

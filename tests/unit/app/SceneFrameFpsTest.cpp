// The scene manager's frame-rate text on a real device: made once the graphics foundation runs, drawn at the top left.
#include <gtest/gtest.h>

#include <string>

#include "CMemMan.h"
#include "CScene.h"
#include "DeviceFixture.h"
#include "GBFont.h"
#include "MainGame.h"
#include "SceneFrame.h"
#include "SceneManager.h"

namespace {

// Draws and updates nothing, so the scene manager has a scene to run while every lit pixel comes
// from the frame-rate text.
class IdleScene : public CScene {
public:
    void Update(float) override {}
    void Render() override {}
};

class SceneFrameFpsTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        SceneFrame::ResetForTests();
        // Each test starts from the scene frame's reset state, with no text made and no history.
        g_running = true;
    }
    void TearDown() override {
        SceneFrame::ResetForTests();  // deletes the text while the device still exists
        // The text shader goes while the foundation still runs, before DeviceFixture::TearDown
        // shuts it down.
        G::Text::ShutdownShader();
        DeviceFixture::TearDown();
    }
};

TEST_F(SceneFrameFpsTest, AverageIncludesTheZeroHistory) {
    SceneManager::AddScene(new2(IdleScene, IdleScene()));
    SceneFrame::Update(0.01f);  // makes the text
    SceneFrame::Update(0.01f);
    // The first update only makes the text, so the history holds one frame of 1 / 0.01 = 100 among
    // five slots: (100 + 0 + 0 + 0 + 0) / 5 = 20.
    EXPECT_EQ(SceneFrame::FpsText(), "FPS: 100\nFPS (last 5 avg): 20");
    SceneFrame::Update(0.0f);
    EXPECT_EQ(SceneFrame::FpsText(), "FPS: 100\nFPS (last 5 avg): 20") << "zero seconds leave the text";
    SceneFrame::Update(0.5f);
    // The current rate is 1 / 0.5 = 2, and the average (100 + 2 + 0 + 0 + 0) / 5 = 20.4 shows as
    // 20.
    EXPECT_EQ(SceneFrame::FpsText(), "FPS: 2\nFPS (last 5 avg): 20");
}

TEST_F(SceneFrameFpsTest, DeviceLossDropsTheTextAndTheNextUpdateMakesItAgain) {
    SceneManager::AddScene(new2(IdleScene, IdleScene()));
    SceneFrame::Update(0.01f);
    SceneFrame::Update(0.01f);
    ASSERT_NE(SceneFrame::FpsText(), "");
    SceneFrame::OnDeviceLost();
    EXPECT_EQ(SceneFrame::FpsText(), "");
    SceneFrame::Update(0.01f);
    SceneFrame::Update(0.01f);
    // The history outlives the loss: the first update after it remakes the text and the second
    // adds a frame, so (100 + 100 + 0 + 0 + 0) / 5 = 40.
    EXPECT_EQ(SceneFrame::FpsText(), "FPS: 100\nFPS (last 5 avg): 40");
}

TEST_F(SceneFrameFpsTest, RenderDrawsItAtTheTopLeft) {
    SceneManager::AddScene(new2(IdleScene, IdleScene()));
    SceneFrame::Update(0.01f);
    SceneFrame::Update(0.02f);
    G::Clear(0xFF000000, true, true, false, 0);
    ASSERT_TRUE(G::BeginFrame(0.016f, false, true));
    SceneFrame::Render();
    G::EndFrame0();
    // Any pixel in the top 40 rows not near the black clear counts as lit; a lit one in the
    // 5-pixel margin at the left or top counts as stray.
    int lit = 0, stray = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < int(kWidth); ++x) {
            uint32_t p = testutil::ReadBackBufferPixel(x, y);
            if (testutil::ColorNear(p, 0xFF000000, 40)) continue;
            if (x < 5 || y < 5) ++stray;
            ++lit;
        }
    }
    G::EndFrame1();
    EXPECT_GT(lit, 40);
    EXPECT_EQ(stray, 0);
}

}  // namespace

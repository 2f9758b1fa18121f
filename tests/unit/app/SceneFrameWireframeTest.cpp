// Holding F11 draws the top scene in wireframe over black.
#include <gtest/gtest.h>

#include <cstring>

// Set before dinput.h so the header declares the DirectInput 8 interface.
#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

#include "CMemMan.h"
#include "CScene.h"
#include "DeviceFixture.h"
#include "GDraw2D.h"
#include "Keyboard.h"
#include "MainGame.h"
#include "SceneFrame.h"
#include "SceneManager.h"

using testutil::ReadBackBufferPixel;

namespace {

// Fills the whole target with a white rectangle.
class RectScene : public CScene {
public:
    void Update(float) override {}
    void Render() override {
        G::Begin2DFullScreen();
        // 128 by 96 is the fixture's target size, so the white covers every pixel.
        G::DrawRect(0, 0, 128, 96, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    }
};

class SceneFrameWireframeTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        SceneFrame::ResetForTests();
        SceneManager::AddScene(new2(RectScene, RectScene()));
    }
    void TearDown() override {
        // The fake reader goes before the reset, so no later test reads keys through this
        // fixture's lambda.
        Keyboard::SetStateReaderForTest(nullptr);
        Keyboard::Reset();
        SceneFrame::ResetForTests();
        DeviceFixture::TearDown();
    }
    // Renders one frame over a grey background with F11 held or not.
    void RenderFrame(bool f11Held) {
        // Every key reads as up, and F11 as held when its high bit 0x80 is set, as in a
        // DirectInput keyboard state.
        Keyboard::SetStateReaderForTest([f11Held](unsigned char state[256]) {
            memset(state, 0, 256);
            if (f11Held) state[DIK_F11] = 0x80;
            return true;
        });
        // The keyboard is read before the frame so that SceneFrame::Render sees F11 in this frame.
        Keyboard::Update();
        ASSERT_TRUE(G::BeginFrame(0.01f, false, false));
        G::Clear(0xFF808080u, true, true, false, 0);
        SceneFrame::Render();
        G::EndFrame0();
    }
};

TEST_F(SceneFrameWireframeTest, F11ShowsOnlyTheEdgesOverBlack) {
    RenderFrame(false);
    EXPECT_EQ(ReadBackBufferPixel(64, 40) & 0xFFFFFF, 0xFFFFFFu) << "filled normally";
    RenderFrame(true);
    // The grey clear was replaced, so SceneFrame cleared to black itself and left the inside of
    // the rectangle unfilled.
    EXPECT_EQ(ReadBackBufferPixel(64, 40) & 0xFFFFFF, 0u) << "the inside of the rectangle is the black clear";
    EXPECT_FALSE(G::GetState(G::STATE_WIREFRAME)) << "wireframe is switched off after the scene";
}

}  // namespace

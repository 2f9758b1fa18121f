// Render states, culling, transforms, viewport, the 2D set-up and clearing through the neutral
// interface, on whichever back end the program is linked with.
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceFixture.h"
#include "LogFile.h"
#include "TestFiles.h"

using testfiles::LogWatch;

namespace {

class RenderStateTest : public DeviceFixture {
protected:
    // Starts the foundation again with a stencil buffer: OpenGL reads a stencil reference back
    // clamped to the buffer's bits, so without one every reference reads 0. A new window, since a
    // window's OpenGL pixel format is set once.
    void RestartWithStencil() {
        // The foundation is shut down and the back end reset before the old window is destroyed,
        // so no live device still uses that window; the stencil request is set in the set-up
        // before Init reads it.
        G::Shutdown();
        testutil::ResetBackEnd();
        DestroyWindow(m_window);
        m_window = testutil::CreateHiddenWindow(kWidth, kHeight);
        m_setup.stencil = 1;
        // An assertion failure here only returns from this helper, so the calling test goes on
        // running after a failed restart.
        ASSERT_TRUE(G::Init(m_window, &m_setup));
        ASSERT_TRUE(G::HasStencil());
    }
};

// Checks the state a fresh start leaves, with no stencil buffer, since this test does not restart.
TEST_F(RenderStateTest, DefaultStatesAfterStart) {
    EXPECT_TRUE(G::GetState(G::STATE_DEPTH_TEST));
    EXPECT_TRUE(G::GetState(G::STATE_DEPTH_WRITE));
    EXPECT_TRUE(G::GetState(G::STATE_ALPHA_BLEND));
    EXPECT_TRUE(G::GetState(G::STATE_ALPHA_TEST));
    EXPECT_FALSE(G::GetState(G::STATE_STENCIL_TEST));
    EXPECT_FALSE(G::GetState(G::STATE_LIGHTING));
    EXPECT_FALSE(G::GetState(G::STATE_WIREFRAME));
    EXPECT_TRUE(G::GetState(G::STATE_COLOR_WRITE));
    EXPECT_EQ(G::GetCullMode(), G::CULL_BACK);
    EXPECT_EQ(G::GetAlphaFunc(), G::COMPARE_NOT_EQUAL);
    EXPECT_EQ(G::GetDepthFunc(), G::COMPARE_LESS_EQUAL);
    EXPECT_EQ(G::GetAlphaRef(), 0.0f);
    // The viewport after start covers the whole window of kWidth by kHeight from the origin.
    G::Viewport viewport;
    G::GetViewport(&viewport);
    EXPECT_EQ(viewport.x, 0);
    EXPECT_EQ(viewport.y, 0);
    EXPECT_EQ(viewport.width, static_cast<int>(kWidth));
    EXPECT_EQ(viewport.height, static_cast<int>(kHeight));
}

TEST_F(RenderStateTest, StatesAndFunctionsReadBackAsSet) {
    // Restarted with a stencil buffer so the stencil reference set below can read back as
    // something other than 0.
    RestartWithStencil();
    // The two-sided stencil state depends on the driver's stencil support; the others always switch.
    for (uint32_t s = 0; s < G::STATE_TWO_SIDED_STENCIL; ++s) {
        G::State state = static_cast<G::State>(s);
        G::SetState(state, true);
        EXPECT_TRUE(G::GetState(state)) << "state " << s;
        G::SetState(state, false);
        EXPECT_FALSE(G::GetState(state)) << "state " << s;
    }
    // Each comparison function is set in turn for depth, alpha and stencil; the stencil reference
    // is 3 on every pass, so after the loop it reads 3.
    for (uint32_t f = 0; f < G::COMPARE_COUNT; ++f) {
        G::SetDepthFunc(static_cast<G::CompareFunc>(f));
        EXPECT_EQ(G::GetDepthFunc(), static_cast<G::CompareFunc>(f));
        G::SetAlphaFunc(static_cast<G::CompareFunc>(f));
        EXPECT_EQ(G::GetAlphaFunc(), static_cast<G::CompareFunc>(f));
        G::SetStencilFunc(static_cast<G::CompareFunc>(f), 3);
        EXPECT_EQ(G::GetStencilFunc(false), static_cast<G::CompareFunc>(f));
    }
    EXPECT_EQ(G::GetStencilRef(false), 3);

    // Values outside the tables are refused before they reach the back end.
    G::SetDepthFunc(G::COMPARE_LESS);
    // Both out-of-table values are ignored, so the depth function set just before still reads
    // COMPARE_LESS.
    G::SetDepthFunc(static_cast<G::CompareFunc>(8));
    G::SetDepthFunc(static_cast<G::CompareFunc>(0xFFFFFFFFu));
    EXPECT_EQ(G::GetDepthFunc(), G::COMPARE_LESS);
    G::SetStencilFunc(G::COMPARE_EQUAL, 1);
    // The whole refused call is dropped: the reference stays 1 rather than taking the 2 that came
    // with the bad function.
    G::SetStencilFunc(static_cast<G::CompareFunc>(9), 2);
    EXPECT_EQ(G::GetStencilFunc(false), G::COMPARE_EQUAL);
    EXPECT_EQ(G::GetStencilRef(false), 1);
    G::SetStencilOp(false, G::STENCIL_ZERO, G::STENCIL_KEEP, G::STENCIL_REPLACE);
    // One bad operation refuses all three, so the fail operation stays STENCIL_ZERO and the pass
    // operation stays STENCIL_REPLACE, not STENCIL_KEEP.
    G::SetStencilOp(false, G::STENCIL_KEEP, static_cast<G::StencilOp>(8), G::STENCIL_KEEP);
    EXPECT_EQ(G::GetStencilFailOp(false), G::STENCIL_ZERO);
    EXPECT_EQ(G::GetStencilPassOp(false), G::STENCIL_REPLACE);
    // An out-of-range state is neither stored nor reported as on.
    G::SetState(static_cast<G::State>(9), true);
    EXPECT_FALSE(G::GetState(static_cast<G::State>(9)));
}

TEST_F(RenderStateTest, CullFlipExchangesFacesButNotTheMode) {
    // Each case sets the flip, then the mode, and names the mode expected back.
    const struct {
        G::CullMode mode;
        bool flip;
        G::CullMode reads;
    } cases[] = {
        {G::CULL_BACK, false, G::CULL_BACK},  {G::CULL_FRONT, false, G::CULL_FRONT},
        {G::CULL_NONE, false, G::CULL_NONE},  {G::CULL_BACK, true, G::CULL_BACK},
        {G::CULL_FRONT, true, G::CULL_FRONT}, {static_cast<G::CullMode>(5), false, G::CULL_NONE},
    };
    for (const auto& c : cases) {
        G::SetCullFlip(c.flip);
        G::SetCullMode(c.mode);
        EXPECT_EQ(G::GetCullFlip(), c.flip);
        EXPECT_EQ(G::GetCullMode(), c.reads) << "mode " << c.mode << " flip " << c.flip;
    }
    // Turning the flip on or off after the mode is set leaves the reported mode as it was set.
    G::SetCullFlip(false);
    G::SetCullMode(G::CULL_BACK);
    G::SetCullFlip(true);
    EXPECT_EQ(G::GetCullMode(), G::CULL_BACK);
    G::SetCullFlip(false);
    EXPECT_EQ(G::GetCullMode(), G::CULL_BACK);
}

TEST_F(RenderStateTest, TransformsReadBackAsSet) {
    float m[16];
    // The sixteen values are all different, so a transposed or shuffled copy fails the byte
    // comparison.
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i + 1);
    const Mat4* matrix = reinterpret_cast<const Mat4*>(m);
    G::SetWorldMatrix(matrix);
    G::SetViewMatrix(matrix);
    G::SetProjectionMatrix(matrix);
    float back[16];
    for (void (*getter)(Mat4*) : {G::GetWorldMatrix, G::GetViewMatrix, G::GetProjectionMatrix}) {
        memset(back, 0, sizeof back);
        getter(reinterpret_cast<Mat4*>(back));
        EXPECT_EQ(memcmp(back, m, sizeof m), 0);
    }
    // Null pointers are refused before they reach the back end.
    G::SetWorldMatrix(nullptr);
    G::GetWorldMatrix(nullptr);
    G::SetViewport(nullptr);
    G::GetViewport(nullptr);
    // After the refused null calls, the world matrix still holds the one set earlier.
    memset(back, 0, sizeof back);
    G::GetWorldMatrix(reinterpret_cast<Mat4*>(back));
    EXPECT_EQ(memcmp(back, m, sizeof m), 0);
}

TEST_F(RenderStateTest, Begin2DSetsTheViewportAndRefusesEmptyRectangles) {
    int x, y, w, h;
    // Begin2D makes the viewport the given rectangle and leaves the world matrix an identity,
    // checked by a 1 on the diagonal and a 0 off it.
    G::Begin2D(0, 0, 800, 600);
    G::GetViewportRect(x, y, w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    Mat4 world;
    G::GetWorldMatrix(&world);
    EXPECT_EQ(world[0][0], 1.0f);
    EXPECT_EQ(world[0][3], 0.0f);

    G::Begin2DFullScreen();
    G::GetViewportRect(x, y, w, h);
    EXPECT_EQ(w, static_cast<int>(kWidth));
    EXPECT_EQ(h, static_cast<int>(kHeight));

    G::SetViewportRect(3, 4, 50, 60);
    // ResetViewport undoes the rectangle 3, 4, 50, 60 and returns to the whole window.
    G::ResetViewport();
    G::GetViewportRect(x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, static_cast<int>(kWidth));
    // The watch reports only what is added to the error log after it is made, so a zero-width
    // rectangle must log something.
    LogWatch errors("_error.txt");
    G::Begin2D(10, 10, 0, 100);
    EXPECT_NE(errors.Added(), "");
    G::GetViewportRect(x, y, w, h);
    EXPECT_EQ(x, 0);  // unchanged by the refused call
}

TEST_F(RenderStateTest, ClearWithoutAStencilBufferClearsColour) {
    // This test does not restart, so it runs on the fixture's start without a stencil buffer.
    ASSERT_FALSE(G::HasStencil());
    ASSERT_TRUE(G::BeginFrame(0.01f, false, true));
    G::Clear(testutil::Packed(0xFF204060u), true, true, true, 0);  // must not fail for want of a stencil buffer
    // The pixel at 5, 5 is compared with the clear colour within a tolerance of 2.
    EXPECT_TRUE(testutil::ColorNear(testutil::ReadBackBufferPixel(5, 5), 0xFF204060u, 2));
    // The two end-frame calls close the frame begun above, in this order.
    G::EndFrame0();
    G::EndFrame1();
}

}  // namespace

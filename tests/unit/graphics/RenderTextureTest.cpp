// Render textures through the neutral interface: sampling a target that has no stencil buffer to
// clear marks it as one without stencil.
#include <gtest/gtest.h>

#include "GBackEnd.h"
#include "GRenderTexture.h"
#include "TextureFixture.h"

namespace {

class RenderTextureTest : public TextureFixture {};

TEST_F(RenderTextureTest, SamplingMarksTheTargetWithoutStencil) {
    G::RenderTexture target;
    ASSERT_TRUE(target.Create(16, 16, false, false));
    G::SetTargetWithoutStencil(false);
    target.Set(0);
    // The Direct3D targets never clear a stencil; an OpenGL target complete at its first or second
    // set-up does.
    EXPECT_EQ(G::IsTargetWithoutStencil(), target.GetData()->clearStencil == 0);
    ASSERT_TRUE(target.BeginRender(false, 1, 10, nullptr, 0));
    target.EndRender();
    EXPECT_FALSE(G::IsTargetWithoutStencil());
}

}  // namespace

// Immediate mode and 2D drawing, checked by reading back pixels of a real device.
#include <gtest/gtest.h>

#include <cmath>

#include "GDraw2D.h"
#include "GImmediate.h"
#include "GTexture.h"
#include "LogFile.h"
#include "TestFiles.h"
#include "TextureFixture.h"

using testfiles::LogWatch;
using testutil::ColorNear;
using testutil::Packed;
using testutil::ReadBackBufferPixel;

namespace {

class ImmediateTest : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        ASSERT_TRUE(G::BeginFrame(0.01f, false, false));
        G::Clear(Packed(0xFF000000u), true, true, false, 0);
        G::Begin2DFullScreen();
    }
    void TearDown() override {
        G::EndFrame0();
        TextureFixture::TearDown();
    }

    // A white texture of the given size, made through a lock.
    static bool MakeWhite(G::Texture& texture, uint32_t width, uint32_t height) {
        if (!texture.Create(width, height, G::TEXTYPE_RGBA, 1, false)) return false;
        G::TextureLock lock(&texture, false, true);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) lock.SetPixel(int(x), int(y), 0xFFFFFFFFu);
        return lock.GetBits() != nullptr;
    }

    // Lit pixels of one row between x0 and x1 (inclusive), and the first lit one.
    static int LitRun(int y, int x0, int x1, int* first) {
        int count = 0;
        *first = -1;
        for (int x = x0; x <= x1; ++x)
            if ((ReadBackBufferPixel(x, y) & 0xFFFFFF) != 0) {
                if (*first < 0) *first = x;
                ++count;
            }
        return count;
    }
};

TEST_F(ImmediateTest, DrawRectBlendsCornerColours) {
    G::SetState(G::STATE_DEPTH_TEST, true);
    // black top left, blue top right, green bottom left, red bottom right
    G::DrawRect(0, 0, float(kWidth), float(kHeight), Packed(0xFF000000u), Packed(0xFF0000FFu), Packed(0xFF00FF00u),
                Packed(0xFFFF0000u));
    EXPECT_TRUE(G::GetState(G::STATE_DEPTH_TEST));
    uint32_t centre = ReadBackBufferPixel(kWidth / 2, kHeight / 2);
    EXPECT_TRUE(ColorNear(centre, 0xFF3F3F3Fu, 4)) << std::hex << centre;
    EXPECT_TRUE(ColorNear(ReadBackBufferPixel(1, 1), 0xFF000000u, 12)) << std::hex << ReadBackBufferPixel(1, 1);
    EXPECT_TRUE(ColorNear(ReadBackBufferPixel(kWidth - 2, 1), 0xFF0000FFu, 12));
    EXPECT_TRUE(ColorNear(ReadBackBufferPixel(1, kHeight - 2), 0xFF00FF00u, 12));
    EXPECT_TRUE(ColorNear(ReadBackBufferPixel(kWidth - 2, kHeight - 2), 0xFFFF0000u, 12));
}

TEST_F(ImmediateTest, DrawTextureAlphaIsPackedIntoTheVertexColour) {
    G::Texture white;
    ASSERT_TRUE(MakeWhite(white, 16, 16));
    struct Case {
        float alpha;
        uint32_t grey;
    };
    const Case cases[] = {{0.5f, 127}, {2.0f, 255}, {1.0f, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        G::Clear(Packed(0xFF000000u), true, false, false, 0);
        G::DrawTexture(10, 20, white, c.alpha);
        uint32_t pixel = ReadBackBufferPixel(18, 28);
        EXPECT_TRUE(ColorNear(pixel, 0xFF000000u | c.grey * 0x010101u, 2)) << std::hex << pixel;
    }
    G::Clear(Packed(0xFF000000u), true, false, false, 0);
    G::DrawTexture(10, 20, white, -3.0f);  // clamped to fully transparent: the alpha test drops it
    EXPECT_EQ(ReadBackBufferPixel(18, 28) & 0xFFFFFF, 0u);

    // A 16 x 16 texture at (10, 20) covers 16 columns starting near x = 10.
    G::Clear(Packed(0xFF000000u), true, false, false, 0);
    G::DrawTexture(10, 20, white, 1.0f);
    int first = -1;
    EXPECT_EQ(LitRun(28, 0, 60, &first), 16);
    EXPECT_GE(first, 10);
    EXPECT_LE(first, 11);
}

// A sprite drawn 1:1 at whole coordinates lands texel for texel on the pixels from its corner on,
// in every back end: pixel (x, y) is the square from (x, y) to (x + 1, y + 1), whichever point of it
// the rasteriser samples. A one-texel checker shows both a shifted quad and a blend of neighbours.
TEST_F(ImmediateTest, ACheckerSpriteComesOutTexelForTexelFromItsCorner) {
    const uint32_t kLight = 0xFFF0E0D0u, kDark = 0xFF203060u;
    G::Texture checker;
    ASSERT_TRUE(checker.Create(16, 16, G::TEXTYPE_RGBA, 1, false));
    {
        G::TextureLock lock(&checker, false, true);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) lock.SetPixel(x, y, (x + y) % 2 ? kDark : kLight);
        ASSERT_NE(lock.GetBits(), nullptr);
    }
    for (const int filter : {2, 1}) {
        SCOPED_TRACE(filter == 2 ? "linear filter" : "point filter");
        checker.SetFilter(filter);
        G::Clear(Packed(0xFF000000u), true, false, false, 0);
        G::DrawTexture(10, 20, checker, 1.0f);
        int wrong = 0;
        for (int y = 18; y < 38; ++y)
            for (int x = 8; x < 28; ++x) {
                const bool inside = x >= 10 && x < 26 && y >= 20 && y < 36;
                const uint32_t want = !inside ? 0xFF000000u : (x - 10 + y - 20) % 2 ? kDark : kLight;
                const uint32_t pixel = ReadBackBufferPixel(x, y);
                if (!ColorNear(pixel, want, 6) && wrong++ < 4)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << pixel << ", want 0x"
                                  << want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ImmediateTest, CentredScaledTextureCoversItsRectangle) {
    G::Texture white;
    ASSERT_TRUE(MakeWhite(white, 16, 16));
    G::DrawTextureCentered(64, 48, 0.0f, 2.0f, white, 1.0f);  // (48, 32) to (80, 64)
    int first = -1;
    EXPECT_EQ(LitRun(48, 0, kWidth - 1, &first), 32);
    EXPECT_GE(first, 47);
    EXPECT_LE(first, 48);
    int lit = 0;
    for (int y = 0; y < int(kHeight); ++y) lit += (ReadBackBufferPixel(64, y) & 0xFFFFFF) != 0;
    EXPECT_EQ(lit, 32);

    // A quarter turn of an oblong scale swaps its extents.
    G::Clear(Packed(0xFF000000u), true, false, false, 0);
    G::DrawTextureCenteredColors(64, 48, 3.14159265f * 0.5f, 4.0f, 1.0f, white, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                 0xFFFFFFFFu);
    EXPECT_EQ(LitRun(48, 0, kWidth - 1, &first), 16);
}

TEST_F(ImmediateTest, StretchedQuadsRestoreCulling) {
    G::Texture white;
    ASSERT_TRUE(MakeWhite(white, 16, 16));
    G::SetCullMode(G::CULL_FRONT);
    // Drawn right to left, so only the culling switch lets it show.
    G::DrawTextureStretchedColors(100, 10, 20, 50, white, Packed(0xFF00FF00u), Packed(0xFF00FF00u), Packed(0xFF00FF00u),
                                  Packed(0xFF00FF00u));
    EXPECT_EQ(G::GetCullMode(), G::CULL_FRONT);
    EXPECT_TRUE(ColorNear(ReadBackBufferPixel(60, 30), 0xFF00FF00u, 2)) << std::hex << ReadBackBufferPixel(60, 30);
    G::DrawTextureStretched(20, 60, 100, 90, white, 1.0f);
    EXPECT_TRUE(ColorNear(ReadBackBufferPixel(60, 75), 0xFFFFFFFFu, 2));
}

TEST_F(ImmediateTest, PointsAndLinesDraw) {
    G::DrawLine2D(0, 40.5f, Packed(0xFFFF0000u), float(kWidth), 40.5f, Packed(0xFFFF0000u));
    int red = 0;
    for (int x = 0; x < int(kWidth); ++x)
        for (int y = 39; y <= 41; ++y) red += ColorNear(ReadBackBufferPixel(x, y), 0xFFFF0000u, 8);
    EXPECT_GE(red, int(kWidth) - 2);
    G::DrawPoint2D(20, 70, Packed(0xFF00FF00u));
    int green = 0;
    for (int x = 19; x <= 21; ++x)
        for (int y = 69; y <= 71; ++y) green += ColorNear(ReadBackBufferPixel(x, y), 0xFF00FF00u, 8);
    EXPECT_GE(green, 1);
    EXPECT_TRUE(G::GetState(G::STATE_DEPTH_TEST));
}

}  // namespace

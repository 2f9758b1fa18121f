// Font atlases, texts and text windows on a real device: sharing, coverage, drawn pixels, clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "GBFont.h"
#include "GBTextWindow.h"
#include "TestFiles.h"

using testfiles::LogWatch;

namespace {

class TextDrawTest : public DeviceFixture {
protected:
    void TearDown() override {
        // The shader belongs to this test's device; the program deletes it before shut-down too.
        G::Text::ShutdownShader();
        DeviceFixture::TearDown();
    }

    // The whole back buffer as packed 0x00RRGGBB values, rows top first.
    std::vector<uint32_t> ReadBackBuffer() {
        std::vector<uint32_t> pixels;
        uint32_t width = 0, height = 0;
        // The size the helper reports is dropped, and callers index the vector with kWidth and
        // kHeight instead.
        testutil::ReadBackBuffer(pixels, width, height);
        // The top byte is cleared so tests can compare against 0 and against channel values
        // whatever alpha the back buffer keeps: 0xFF102030 becomes 0x00102030.
        for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
        return pixels;
    }

    struct Box {
        // Left and top start far above any pixel index and right and bottom start at -1, so the
        // first lit pixel sets all four. With count 0 the bounds keep these values, so tests check
        // count before bounds.
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    };
    // Bounds of the pixels brighter than black by more than the tolerance.
    Box LitBox(const std::vector<uint32_t>& pixels, int tolerance = 24) {
        Box box;
        for (int y = 0; y < int(kHeight); ++y) {
            for (int x = 0; x < int(kWidth); ++x) {
                uint32_t p = pixels[size_t(y) * kWidth + x];
                // A pixel is skipped only when all three channels are at or below the tolerance.
                // With the default 24, 0x00180000 stays dark but 0x00190000 counts as lit.
                if (((p >> 16) & 0xFF) <= uint32_t(tolerance) && ((p >> 8) & 0xFF) <= uint32_t(tolerance) &&
                    (p & 0xFF) <= uint32_t(tolerance))
                    continue;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
                ++box.count;
            }
        }
        return box;
    }

    // Draws through `draw` in a frame over a black screen and reads the result back.
    template <typename Fn>
    std::vector<uint32_t> DrawFrame(Fn draw) {
        std::vector<uint32_t> pixels;
        // Clearing to opaque black makes every undrawn pixel read 0 once ReadBackBuffer masks
        // alpha.
        G::Clear(0xFF000000, true, true, false, 0);
        // If the frame cannot begin, the vector comes back empty, which tests catch with their
        // non-empty or size assertions.
        if (!G::BeginFrame(0.016f, false, true)) return pixels;
        G::Shader::UseFixedFunction();
        // Tests compare positions set on texts and windows directly with read-back pixel
        // coordinates, which relies on this 2D setup being in place before draw runs.
        G::Begin2DFullScreen();
        draw();
        G::EndFrame0();
        // The back buffer is read between EndFrame0 and EndFrame1, after all drawing for the frame
        // has been issued.
        pixels = ReadBackBuffer();
        G::EndFrame1();
        return pixels;
    }
};

// Atlases are looked up by name, height key and monospace flag. An empty name resolves to "Ariel",
// and heights 16 and 17 share one entry. A height of 22 gets a separate atlas 512 wide instead of
// 256. The monospace request and "courier new" each get their own entry, four atlases in all.
TEST_F(TextDrawTest, OneAtlasPerKeySharedByTexts) {
    G::FontTexture* a = G::GetFontTexture("", 16, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "Ariel");
    EXPECT_EQ(a->height, 16);
    EXPECT_EQ(a->atlas.GetWidth(), 256u);
    EXPECT_EQ(G::GetFontTexture("", 17, false), a);  // same height key
    EXPECT_EQ(G::GetFontTexture("Ariel", 16, false), a);
    G::FontTexture* big = G::GetFontTexture("", 22, false);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big, a);
    EXPECT_EQ(big->atlas.GetWidth(), 512u);
    G::FontTexture* mono = G::GetFontTexture("", 16, true);
    G::FontTexture* courier = G::GetFontTexture("courier new", 16, false);
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(courier, nullptr);
    EXPECT_NE(mono, a);
    EXPECT_NE(courier, a);
    EXPECT_EQ(courier->name, "courier new");
    EXPECT_EQ(G::GetFontTexture("courier new", 16, false), courier);

    G::Text one("abc"), two("xyz");
    // SetFont only records the name and UpdateFont resolves it. "COURIER NEW" lands on the entry
    // made as "courier new", which shows that name matching ignores case.
    two.SetFont("COURIER NEW");
    one.UpdateFont();
    two.UpdateFont();
    EXPECT_EQ(one.GetFontEntry(), a);
    EXPECT_EQ(two.GetFontEntry(), courier);

    // Watching starts just before Shutdown, so Added holds only what shutdown writes. Its count
    // covers the four atlases made above: default 16, 22, monospace 16 and courier 16.
    LogWatch stat("_stat.txt");
    G::Shutdown();
    EXPECT_NE(stat.Added().find("Font textures generated: 4\n\n"), std::string::npos) << stat.Added();
}

// The atlas is a 16 by 16 grid of 16-pixel cells, with glyph code c at column c % 16 and row c /
// 16. For 'W' (87) that is row 5, column 7, texels x 112..127 and y 80..95. Coverage is kept in
// alpha over white colour.
TEST_F(TextDrawTest, GlyphCoverageLandsInAlphaOverWhite) {
    G::FontTexture* font = G::GetFontTexture("", 16, false);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->widths[32], 4);  // a space is 0.3 of the cell
    EXPECT_EQ(font->widths[5], 0);   // control codes draw nothing
    EXPECT_GT(font->widths['W'], font->widths['i']);
    EXPECT_GT(font->widths['i'], 0);

    G::TextureLock lock(&font->atlas, true, false);
    void* bits = nullptr;
    uint32_t pitch = 0, slice = 0, bpp = 0, width = 0, height = 0, depth = 0;
    ASSERT_TRUE(lock.GetData(&bits, &pitch, &slice, &bpp, &width, &height, &depth));
    // The lambda reads each texel as one uint32_t, so any other texel size would misread the
    // cells.
    ASSERT_EQ(bpp, 32u);
    auto cellMaxAlpha = [&](int glyph, bool* allWhite) {
        uint32_t most = 0;
        *allWhite = true;
        for (int y = 0; y < 16; ++y) {
            // Rows are stepped by the reported pitch rather than width times four, since a locked
            // row may be longer than its texels.
            const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(bits) +
                                                                    pitch * uint32_t((glyph / 16) * 16 + y));
            for (int x = 0; x < 16; ++x) {
                uint32_t texel = row[(glyph % 16) * 16 + x];
                // Alpha is the top byte, and the colour bytes below it must be white in every
                // texel of the cell, lit or not.
                most = std::max(most, texel >> 24);
                if ((texel & 0xFFFFFF) != 0xFFFFFF) *allWhite = false;
            }
        }
        return most;
    };
    bool white = false;
    EXPECT_GT(cellMaxAlpha('W', &white), 0x80u);
    EXPECT_TRUE(white);
    // 201 falls in row 12, column 9, so its cell starts at texel y 192, x 144.
    EXPECT_GT(cellMaxAlpha(0xC9, &white), 0x80u);  // a code above 127 lies in the lower half
    EXPECT_EQ(cellMaxAlpha(5, &white), 0u);
    // A space has no coverage, yet the white check after it still holds, so the colour fills empty
    // texels as well.
    EXPECT_EQ(cellMaxAlpha(' ', &white), 0u);
    EXPECT_TRUE(white);
}

// Heights below 2 and names over 31 characters are refused with a logged error and a null entry.
// 31 characters is the longest name accepted.
TEST_F(TextDrawTest, RefusedFontsDrawNothingAndMeasureEmpty) {
    LogWatch errors("_error.txt");
    EXPECT_EQ(G::GetFontTexture("", 1.5f, false), nullptr);
    EXPECT_EQ(G::GetFontTexture(std::string(32, 'a'), 16, false), nullptr);
    EXPECT_NE(G::GetFontTexture(std::string(31, 'a'), 16, false), nullptr);
    EXPECT_NE(errors.Added().find("Requested font size too small.  Must be at least 2.\n  call stack:\n"),
              std::string::npos);
    EXPECT_NE(errors.Added().find("Font name too long.  Can be 31 chars max.\n  -call stack:\n"), std::string::npos);

    G::Text text("hello");
    // The 40-character name cannot be resolved, so the text has no atlas and the calls below go
    // through the null-font paths.
    text.SetFont(std::string(40, 'b'));
    text.SetPos(7, 9);
    float l, t, r, b;
    // Without a font the extent has no width or height and collapses onto the position (7, 9) on
    // all four sides.
    text.GetExtent(&l, &t, &r, &b);
    EXPECT_EQ(text.GetFontEntry(), nullptr);
    EXPECT_FLOAT_EQ(l, 7);
    EXPECT_FLOAT_EQ(r, 7);
    EXPECT_FLOAT_EQ(t, 9);
    EXPECT_FLOAT_EQ(b, 9);
    std::vector<uint32_t> pixels = DrawFrame([&] { text.Draw(); });
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(LitBox(pixels).count, 0);
}

TEST_F(TextDrawTest, DrawnPixelsLieInsideTheExtentInTheTextColour) {
    LogWatch errors("_error.txt");
    LogWatch shaders("_shaders.txt");
    G::Text text;
    text.SetColor(testutil::Packed(0xFFFF0000u));  // red from position 0 on
    text += G::Text("HW\nxy");
    text.SetPos(10, 12);
    float l, t, r, b;
    text.GetExtent(&l, &t, &r, &b);
    // Two lines of 16 pixels give a height of 32.
    EXPECT_FLOAT_EQ(b - t, 32);
    EXPECT_GT(r - l, 10);

    std::vector<uint32_t> pixels = DrawFrame([&] { text.Draw(); });
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    // The 24 vertices are six for each of the four glyphs H, W, x and y. The newline adds none, as
    // in the glyphless test below.
    EXPECT_EQ(text.GetVertexCount(), 24u);
    Box box = LitBox(pixels);
    ASSERT_GT(box.count, 20);
    // Floor and ceil widen the fractional extent to whole pixels, so edge pixels touched by
    // filtering still count as inside.
    EXPECT_GE(box.left, int(std::floor(l)));
    EXPECT_LE(box.right, int(std::ceil(r)));
    EXPECT_GE(box.top, int(std::floor(t)));
    EXPECT_LE(box.bottom, int(std::ceil(b)));
    // Both lines are drawn.
    EXPECT_LT(box.top, 12 + 16);
    // 12 + 16 = 28 is where the first line, drawn from y 12, ends, so lit pixels on both sides of
    // it mean both lines reached the screen.
    EXPECT_GT(box.bottom, 12 + 16);
    // Background pixels are exactly 0 after masking. Every other pixel may carry at most 8 in
    // green and blue, which leaves room for filtering but not for a colour other than red.
    for (uint32_t p : pixels) {
        if (p == 0) continue;
        EXPECT_LE((p >> 8) & 0xFF, 8u) << std::hex << p;
        EXPECT_LE(p & 0xFF, 8u) << std::hex << p;
    }
    EXPECT_EQ(shaders.Added().find("gbfont"), std::string::npos) << shaders.Added();
    EXPECT_EQ(errors.Added(), "");
}

// SetColor records a run at the current end of the text's string, so characters appended
// afterwards take the new colour. The packed, byte and float overloads all add such runs, and a
// run added after three characters sits at position 3.
TEST_F(TextDrawTest, ColourRunsChangeColourMidText) {
    G::Text text;
    text.SetColor(0xFF00FF00u);
    text += G::Text("HHH");
    G::Text blue("HHH");
    blue.SetColor(uint8_t(0), uint8_t(0), uint8_t(255), uint8_t(255));
    ASSERT_EQ(blue.GetRuns().size(), 1u);
    EXPECT_EQ(blue.GetRuns()[0].position, 3u);
    EXPECT_EQ(blue.GetRuns()[0].color, testutil::Packed(0xFF0000FFu));
    text.SetColor(0.0f, 0.0f, 1.0f, 1.0f);
    text += G::Text("HHH");
    text.SetPos(4, 4);
    std::vector<uint32_t> pixels = DrawFrame([&] { text.Draw(); });
    ASSERT_FALSE(pixels.empty());
    ASSERT_EQ(text.GetRuns().size(), 2u);
    EXPECT_EQ(text.GetRuns()[1].position, 3u);
    // Three advances of 'H' sum the width of the green "HHH", so 4 + advance is the x where the
    // first blue glyph starts. The checks below allow two pixels either side of it.
    float advance = 0;
    const float monospaceAdvance = 0.5f;
    for (int i = 0; i < 3; ++i) G::GlyphAdvance(&advance, 'H', text.GetFontEntry(), &monospaceAdvance, 16);
    int greenCount = 0, blueCount = 0;
    for (int y = 0; y < int(kHeight); ++y) {
        for (int x = 0; x < int(kWidth); ++x) {
            uint32_t p = pixels[size_t(y) * kWidth + x];
            // Only a channel above 100 marks a glyph pixel of that colour, so faint edge blending
            // is not counted.
            if (((p >> 8) & 0xFF) > 100) {
                ++greenCount;
                EXPECT_LT(x, 4 + int(advance) + 2);
            }
            if ((p & 0xFF) > 100) {
                ++blueCount;
                EXPECT_GE(x, 4 + int(advance) - 2);
            }
        }
    }
    EXPECT_GT(greenCount, 10);
    EXPECT_GT(blueCount, 10);
}

// Every draw rewrites a text's vertices, so its buffer is dynamic (locked with discard, never
// waiting for the frame still drawing the old ones), and each frame shows the text as it is then.
TEST_F(TextDrawTest, TextsRewriteADynamicBufferEveryDraw) {
    G::Text text("Hi");
    text.SetPos(10, 10);
    std::vector<uint32_t> pixels = DrawFrame([&] { text.Draw(); });
    ASSERT_FALSE(G::VertexBuffer::Registry().empty());
    EXPECT_EQ(G::VertexBuffer::Registry().back()->dynamic, 1);
    EXPECT_LT(LitBox(pixels).left, 30);
    // Moving the text and drawing again must show it only at the new place. Nothing lit left of 70
    // or above 50 means the old vertices were not drawn.
    text.SetPos(70, 50);
    pixels = DrawFrame([&] { text.Draw(); });
    Box box = LitBox(pixels);
    ASSERT_GT(box.count, 5);
    EXPECT_GE(box.left, 70);
    EXPECT_GE(box.top, 50);
}

// Tab, carriage return and newline give no glyphs, so no vertices are written and nothing is lit.
TEST_F(TextDrawTest, TextWithoutGlyphsDrawsNothing) {
    G::Text text("\t\r\n");
    std::vector<uint32_t> pixels = DrawFrame([&] { text.Draw(); });
    EXPECT_EQ(text.GetVertexCount(), 0u);
    EXPECT_EQ(LitBox(pixels).count, 0);
}

// Pixels land from the given position down to at most its 16-pixel height. The second call at (5,
// 5) draws left of 20, so each call places the text afresh.
TEST_F(TextDrawTest, PrintDrawsThroughTheSharedText) {
    std::vector<uint32_t> pixels = DrawFrame([&] { G::Text::Print("Hi", 60, 40, 0xFFFFFFFFu, 16, ""); });
    Box box = LitBox(pixels);
    ASSERT_GT(box.count, 5);
    EXPECT_GE(box.left, 60);
    EXPECT_GE(box.top, 40);
    EXPECT_LE(box.bottom, 40 + 16);
    pixels = DrawFrame([&] { G::Text::Print("Hi", 5, 5, 0xFFFFFFFFu, 16, ""); });
    box = LitBox(pixels);
    EXPECT_LT(box.left, 20);
}

TEST_F(TextDrawTest, WindowKeepsTheNewestLinesAndWrapsLongOnes) {
    G::TextWindow window(40, 300, 700, 250, 60);
    for (int i = 1; i <= 61; ++i) window.AddLine(G::Text("line " + std::to_string(i)));
    ASSERT_EQ(window.GetLines().size(), 60u);
    EXPECT_EQ(window.GetLines().front().text.GetString(), "line 2");
    EXPECT_EQ(window.GetLines().back().text.GetString(), "line 61");
    const G::TextLine& newest = window.GetLines().back();
    EXPECT_FLOAT_EQ(newest.height, 16);
    // The newest line's bottom sits on the window's bottom edge, 300 + 250 = 550.
    EXPECT_FLOAT_EQ(newest.text.GetY() + newest.height, 550);
    EXPECT_EQ(window.GetLastVisible(), 59);

    G::Text longLine;
    longLine.SetColor(0xFFDC9696u);
    // 120 'W's and a space are far wider than 700 pixels, so the line wraps into whole 16-pixel
    // rows, at least two. Its one colour run survives the wrap.
    longLine += G::Text(std::string(60, 'W') + " " + std::string(60, 'W'));
    window.AddLine(longLine);
    const G::TextLine& wrapped = window.GetLines().back();
    EXPECT_GE(wrapped.height, 32);
    EXPECT_FLOAT_EQ(std::fmod(wrapped.height, 16.0f), 0.0f);
    ASSERT_EQ(wrapped.text.GetRuns().size(), 1u);
    EXPECT_EQ(wrapped.text.GetRuns()[0].color, 0xFFDC9696u);

    // Scroll is clamped to 0..1. A scroll of -1 gives 0, where the oldest line's top sits at the
    // window top of 300, and 2 gives 1. A NaN leaves it at 1.
    window.SetScroll(-1);
    EXPECT_EQ(window.GetScroll(), 0.0f);
    EXPECT_FLOAT_EQ(window.GetLines().front().text.GetY(), 300);
    EXPECT_EQ(window.GetFirstVisible(), 0);
    window.SetScroll(2);
    EXPECT_EQ(window.GetScroll(), 1.0f);
    window.SetScroll(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(window.GetScroll(), 1.0f);
}

TEST_F(TextDrawTest, WindowDrawingIsClippedToItsRectangle) {
    // The window covers x 20..79 and y 30..69, position plus size minus one. Ten lines of twenty
    // W's overflow it both ways, and no lit pixel may fall outside.
    G::TextWindow window(20, 30, 60, 40, 60);
    for (int i = 0; i < 10; ++i) window.AddLine(G::Text("WWWWWWWWWWWWWWWWWWWW"));
    std::vector<uint32_t> pixels = DrawFrame([&] { window.Draw(); });
    Box box = LitBox(pixels);
    ASSERT_GT(box.count, 50);
    EXPECT_GE(box.left, 20);
    EXPECT_LE(box.right, 79);
    EXPECT_GE(box.top, 30);
    EXPECT_LE(box.bottom, 69);
}

TEST_F(TextDrawTest, EmptyWindowChangesNoState) {
    // An empty window's Draw, called here outside any frame, must leave the viewport and cull mode
    // exactly as they were set before it.
    G::TextWindow window(20, 30, 60, 40, 60);
    window.SetScroll(0.5f);
    G::SetViewportRect(1, 2, 50, 60);
    G::SetCullMode(G::CULL_FRONT);
    window.Draw();
    int x, y, w, h;
    G::GetViewportRect(x, y, w, h);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(G::GetCullMode(), G::CULL_FRONT);
}

}  // namespace

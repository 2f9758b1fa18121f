// Font cell rule and line layout of texts over an injected glyph-width table.
#include <gtest/gtest.h>

#include <string>

#include "GBFontLayout.h"
#include "TestFiles.h"

namespace {

// Sizes under 16 get a 16 cell and the size truncated, but at least 5: 4.9 gives 5 and 15.9 gives
// 15. Sizes from 16 through 21 give 16/16, from 22 through 42 give 32/32, and from 43 up give
// 64/64.
TEST(FontRequest, CellAndHeightRule) {
    struct Case {
        float size;
        int cell, height;
    } cases[] = {
        {2, 16, 5},    {4.9f, 16, 5}, {10, 16, 10}, {15.9f, 16, 15}, {16, 16, 16}, {17, 16, 16},
        {21, 16, 16},  {22, 32, 32},  {42, 32, 32}, {43, 64, 64},    {48, 64, 64}, {100, 64, 64},
        {1e30f, 64, 64},
    };
    for (const Case& c : cases) {
        std::string name;
        int cell = 0, height = 0;
        // An empty name is replaced by the default, spelled as the check below has it.
        ASSERT_TRUE(G::CheckFontRequest("", c.size, &name, &cell, &height)) << "size " << c.size;
        EXPECT_EQ(cell, c.cell) << "size " << c.size;
        EXPECT_EQ(height, c.height) << "size " << c.size;
        EXPECT_EQ(name, "Ariel");
    }
}

TEST(FontRequest, RefusesSmallSizesAndLongNames) {
    std::string name;
    int cell = 0, height = 0;
    testfiles::LogWatch errors("_error.txt");
    EXPECT_FALSE(G::CheckFontRequest("arial", 1.5f, &name, &cell, &height));
    std::string added = errors.NewText();
    // rfind(..., 0) == 0 is a prefix test, so the call stack that follows in the log may be
    // anything.
    EXPECT_EQ(added.rfind("Requested font size too small.  Must be at least 2.\n  call stack:\n", 0), 0u) << added;

    // 31 characters are the most accepted, and 32 are refused.
    const std::string name31(31, 'x'), name32(32, 'x');
    EXPECT_TRUE(G::CheckFontRequest(name31, 16, &name, &cell, &height));
    EXPECT_EQ(name, name31);
    // NewText here discards whatever the accepted request logged, so the next read holds only the
    // refusal.
    errors.NewText();
    EXPECT_FALSE(G::CheckFontRequest(name32, 16, &name, &cell, &height));
    added = errors.NewText();
    EXPECT_EQ(added.rfind("Font name too long.  Can be 31 chars max.\n  -call stack:\n", 0), 0u) << added;
}

// Every glyph 8 texels wide in a 16-texel key, drawn at 16 pixels: 8 pixels a glyph.
struct Fixture {
    int widths[256];
    G::LayoutParams params;
    explicit Fixture(float wrap) {
        for (int& w : widths) w = 8;
        widths[200] = 4;
        // The metrics hold a 16-texel key, no monospace and the width table, followed by the
        // monospace advance 0.5, the drawn size 16 and the wrap width. 8 texels in a 16 key drawn
        // at 16 make 8 pixels a glyph, and code 200 (4 texels) makes 4.
        params = G::LayoutParams{{16, false, widths}, 0.5f, 16.0f, wrap};
    }
};

struct Line {
    std::string text;
    uint32_t consumed;
    float width;
    bool more;
};

std::vector<Line> LayOut(const std::string& text, const G::LayoutParams& params,
                         const std::vector<G::TextColorRun>& runs = {}, bool codes = false) {
    std::vector<Line> lines;
    uint32_t start = 0;
    // Each line starts where the previous one ended. The guard stops at 100 lines if more were
    // never false.
    for (int guard = 0; guard < 100; ++guard) {
        Line l{};
        l.more = G::LayoutLine(text, runs, params, start, &l.consumed, &l.text, &l.width, codes);
        lines.push_back(l);
        start += l.consumed;
        if (!l.more) break;
    }
    return lines;
}

void ExpectLines(const std::string& text, float wrap, const std::vector<Line>& expected) {
    Fixture f(wrap);
    std::vector<Line> lines = LayOut(text, f.params);
    ASSERT_EQ(lines.size(), expected.size()) << "text '" << text << "' wrap " << wrap;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i].text) << "line " << i << " of '" << text << "'";
        EXPECT_EQ(lines[i].consumed, expected[i].consumed) << "line " << i << " of '" << text << "'";
        EXPECT_FLOAT_EQ(lines[i].width, expected[i].width) << "line " << i << " of '" << text << "'";
        EXPECT_EQ(lines[i].more, expected[i].more) << "line " << i << " of '" << text << "'";
    }
}

TEST(TextLayout, WrapsAtTheLastSpace) {
    // A wrapped line reports the wrap width, not its pen: "hello " has 48 pixels of glyphs but
    // width 60. The last line reports its pen: 3 x 8 = 24.
    ExpectLines("hello world foo", 60,
                {{"hello ", 6, 60, true}, {"world ", 6, 60, true}, {"foo", 3, 24, false}});
    ExpectLines("a b cdefgh", 60, {{"a b ", 4, 60, true}, {"cdefgh", 6, 48, false}});
}

TEST(TextLayout, BreaksALongWordAtTheOverflowingGlyph) {
    // The fifth glyph brings the pen to exactly the wrap width: that already wraps.
    ExpectLines("abcdefghij", 40, {{"abcd", 4, 40, true}, {"efgh", 4, 40, true}, {"ij", 2, 16, false}});
    ExpectLines("abcd", 40, {{"abcd", 4, 32, false}});
    // A wrap of 0 means no wrapping.
    ExpectLines("abcde", 0, {{"abcde", 5, 40, false}});
}

TEST(TextLayout, WrapNarrowerThanAGlyphStillAdvances) {
    // A wrap narrower than one glyph still puts one glyph on each line, so layout always advances.
    // A negative wrap behaves the same.
    ExpectLines("abc", 4, {{"a", 1, 8, true}, {"b", 1, 8, true}, {"c", 1, 8, false}});
    ExpectLines("ab", -5, {{"a", 1, 8, true}, {"b", 1, 8, false}});
}

TEST(TextLayout, LineFeedsTabsAndCarriageReturns) {
    // The '\n' is consumed (3 bytes) but not drawn.
    ExpectLines("ab\ncd", 0, {{"ab", 3, 16, true}, {"cd", 2, 16, false}});
    // A trailing '\n' ends the layout rather than opening an empty line.
    ExpectLines("ab\n", 0, {{"ab", 3, 16, false}});
    ExpectLines("a\n\nb", 0, {{"a", 2, 8, true}, {"", 1, 0, true}, {"b", 1, 8, false}});
    // The tab, carriage return and 0x02 are consumed but neither drawn nor measured: 6 bytes, 3
    // glyphs, 24 pixels.
    ExpectLines("a\tb\r\x02" "c", 0, {{"abc", 6, 24, false}});
    ExpectLines("", 0, {{"", 0, 0, false}});
}

TEST(TextLayout, HighCodesUseTheirOwnWidthsAndAtlasRows) {
    // The widths are 8 for 'a', 4 for code 200 and 8 for 'b': 20 in all.
    ExpectLines("a\xC8" "b", 0, {{"a\xC8" "b", 3, 20, false}});
    G::TextVertex quad[6];
    G::WriteGlyphQuad(quad, 200, 10, 20, 16, 0xFF112233);
    // Code 200: column 8, row 12 of the 16 x 16 atlas.
    const float expected[6][4] = {{10, 20, 0.5f, 0.75f},     {26, 20, 0.5625f, 0.75f},  {10, 36, 0.5f, 0.8125f},
                                  {10, 36, 0.5f, 0.8125f},   {26, 20, 0.5625f, 0.75f},  {26, 36, 0.5625f, 0.8125f}};
    // A cell is 1/16 = 0.0625 of the atlas, so u runs 0.5 to 0.5625 and v 0.75 to 0.8125.
    // Positions run 10 to 26 and 20 to 36 for a size of 16. The six vertices are two triangles
    // sharing the diagonal from (10, 36) to (26, 20).
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(quad[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(quad[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(quad[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(quad[i].v, expected[i][3]) << i;
        EXPECT_EQ(quad[i].color, 0xFF112233u) << i;
    }
    // Codes 128 to 255 lie in rows 8 to 15, so their v stays within 0.5 to 1.
    for (int g = 128; g < 256; ++g) {
        G::WriteGlyphQuad(quad, static_cast<unsigned char>(g), 0, 0, 16, 0);
        EXPECT_GE(quad[0].v, 0.5f) << g;
        EXPECT_LE(quad[5].v, 1.0f) << g;
    }
}

TEST(TextLayout, MonospaceUsesTheFixedAdvance) {
    Fixture f(0);
    f.params.metrics.monospace = true;
    f.params.monospaceAdvance = 0.75f;
    std::vector<Line> lines = LayOut("a\xC8", f.params);
    ASSERT_EQ(lines.size(), 1u);
    // In monospace every glyph advances 0.75 x 16 = 12, whatever its table width (8 or 4): two
    // glyphs give 24.
    EXPECT_FLOAT_EQ(lines[0].width, 24);
}

// The expectations build codes through AppendColorCode, so they do not depend on the code's byte
// format.
std::string Code(uint32_t color) {
    std::string s;
    G::AppendColorCode(&s, color);
    return s;
}

const uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00;

TEST(TextLayout, ColourCodesFollowRunsAcrossLines) {
    Fixture f(36);
    // Green starts at 'd', which overflows: the cut drops it with the code; the next line has it.
    std::vector<Line> lines = LayOut("ab cd", f.params, {{0, kRed}, {4, kGreen}}, true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, Code(kRed) + "ab ");
    EXPECT_EQ(lines[0].consumed, 3u);
    EXPECT_EQ(lines[1].text, "c" + Code(kGreen) + "d");

    Fixture g(0);
    // The green run starts at byte 3, the 'c' after the '\n', so the second line opens with the
    // green code.
    lines = LayOut("ab\ncd", g.params, {{0, kRed}, {3, kGreen}}, true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, Code(kRed) + "ab");
    EXPECT_EQ(lines[1].text, Code(kGreen) + "cd");
    // Without codes the same layout carries no code bytes.
    lines = LayOut("ab\ncd", g.params, {{0, kRed}, {3, kGreen}}, false);
    EXPECT_EQ(lines[0].text, "ab");
}

TEST(TextLayout, VerticesCarryColoursOverLineEnds) {
    Fixture f(0);
    std::vector<G::TextVertex> vertices(64);
    // Each drawn glyph takes six vertices, so four glyphs give 24. The run at byte 1 colours 'b'
    // and everything after it, including 'c' and 'd' across the line end.
    uint32_t count = G::FillTextVertices("ab\ncd", {{1, kGreen}}, f.params, 100, 50, vertices.data(),
                                         static_cast<uint32_t>(vertices.size()));
    ASSERT_EQ(count, 24u);
    EXPECT_EQ(vertices[0].color, G::kDefaultTextColor);  // 'a' before any run
    for (uint32_t i = 6; i < 24; ++i) EXPECT_EQ(vertices[i].color, kGreen) << i;
    // Every position carries an offset of 0.005. 'b' sits one 8-pixel advance on, and 'c' one
    // 16-pixel line down.
    EXPECT_NEAR(vertices[0].x, 100.005f, 1e-4);
    EXPECT_NEAR(vertices[0].y, 50.005f, 1e-4);
    EXPECT_NEAR(vertices[6].x, 108.005f, 1e-4);   // 'b' one advance on
    EXPECT_NEAR(vertices[12].y, 66.005f, 1e-4);   // 'c' one line down
    EXPECT_NEAR(vertices[12].x, 100.005f, 1e-4);
    // A buffer of 12 holds only two glyphs, and the count returned is what was written.
    EXPECT_EQ(G::FillTextVertices("ab\ncd", {}, f.params, 0, 0, vertices.data(), 12), 12u);
    // Text with nothing to draw writes no vertices.
    EXPECT_EQ(G::FillTextVertices("\t\n\r", {}, f.params, 0, 0, vertices.data(), 64), 0u);
}

// Each line adds 16. A trailing '\n' adds no line, but "a\n\nb" has three lines (48). Text that
// draws nothing, such as "\n" or "\t", measures 0 by 0. Wrapped text is as wide as the wrap.
TEST(TextLayout, ExtentHeights) {
    struct Case {
        const char* text;
        float wrap, width, height;
    } cases[] = {
        {"", 0, 0, 0},          {"a", 0, 8, 16},       {"a\n", 0, 8, 16},     {"\n", 0, 0, 0},
        {"a\nbcd", 0, 24, 32},  {"a\n\nb", 0, 8, 48},  {"\t", 0, 0, 0},       {"abcdefghij", 40, 40, 48},
        {"hello world foo", 60, 60, 48},
    };
    for (const Case& c : cases) {
        Fixture f(c.wrap);
        // Both outputs start at -1 so that a value MeasureLayout left unwritten would fail the
        // check.
        float width = -1, height = -1;
        G::MeasureLayout(c.text, f.params, &width, &height);
        EXPECT_FLOAT_EQ(width, c.width) << "'" << c.text << "'";
        EXPECT_FLOAT_EQ(height, c.height) << "'" << c.text << "'";
    }
}

}  // namespace

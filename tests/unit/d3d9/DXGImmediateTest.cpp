// Direct3D 9 immediate mode: the vertex list, primitive counts, colour packing and misuse messages.
#include <gtest/gtest.h>

#include <cmath>

#include "DXGDevice.h"
#include "DXGImmediate.h"
#include "GDraw2D.h"
#include "GImmediate.h"
#include "GTexture.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "TestFiles.h"
#include "TextureFixture.h"

using testfiles::LogWatch;
using testutil::ColorNear;
using testutil::ReadBackBufferPixel;

namespace {

class ImmediateTest : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        // SetUp aborts the test if the frame cannot begin, so no immediate-mode call below ever
        // runs outside an open frame.
        ASSERT_TRUE(G::BeginFrame(0.01f, false, false));
        // An opaque black clear lets every check treat any nonzero RGB (pixel masked with
        // 0xFFFFFF) as lit.
        G::Clear(0xFF000000u, true, true, false, 0);
        G::Begin2DFullScreen();
    }
    void TearDown() override {
        // Closes the frame opened in SetUp before the fixture's own teardown runs.
        G::EndFrame0();
        TextureFixture::TearDown();
    }

    // A white texture of the given size, made through a lock.
    static bool MakeWhite(G::Texture& texture, uint32_t width, uint32_t height) {
        // Only one level is created, and the texture is filled texel by texel through a lock; the
        // result is false if creation fails or the lock exposes no bits.
        if (!texture.Create(width, height, G::TEXTYPE_RGBA, 1, false)) return false;
        G::TextureLock lock(&texture, false, true);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) lock.SetPixel(int(x), int(y), 0xFFFFFFFFu);
        return lock.GetBits() != nullptr;
    }

    // Lit pixels of one row between x0 and x1 (inclusive), and the first lit one.
    static int LitRun(int y, int x0, int x1, int* first) {
        // Counts pixels of row y whose RGB is nonzero over the inclusive range [x0, x1]; first
        // stays -1 when none is lit, e.g. x0=0, x1=3 with pixels 2 and 3 lit gives 2 and first=2.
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

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ImmediateTest, PrimitiveCounts) {
    struct Case {
        int vertices;
        G::PrimType type;
        int primitives;
    };
    // Expected counts follow n/3 rounded down for lists (5 gives 1), n-2 for fans (6 gives 4, 1
    // gives -1), n/2 rounded down for lines (5 gives 2) and n for points.
    const Case cases[] = {{5, G::PRIM_TRIANGLES, 1},    {2, G::PRIM_TRIANGLE_FAN, 0}, {1, G::PRIM_TRIANGLE_FAN, -1},
                          {6, G::PRIM_TRIANGLE_FAN, 4}, {5, G::PRIM_LINES, 2},        {3, G::PRIM_POINTS, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(DXG::IMPrimitiveCount(c.vertices, c.type), c.primitives) << c.vertices << " of type " << c.type;

    // Five triangle-list vertices draw one triangle: the fourth and fifth make nothing.
    G::Texture::Unset(0);
    // The first three vertices make the triangle (0,0),(60,0),(0,60), which covers (10,10); the
    // two leftovers would be needed to reach (120,90), so that pixel must stay black.
    G::IMBegin(G::PRIM_TRIANGLES);
    G::IMColor(0xFFFFFFFFu);
    G::IMPosition2(0, 0);
    G::IMPosition2(60, 0);
    G::IMPosition2(0, 60);
    G::IMPosition2(127, 95);
    G::IMPosition2(70, 95);
    G::IMEnd();
    EXPECT_NE(ReadBackBufferPixel(10, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(ReadBackBufferPixel(120, 90) & 0xFFFFFF, 0u);

    // A one-vertex fan draws nothing and leaves nothing behind.
    LogWatch log("_error.txt");
    // The fan's count is -1 here, so IMEnd must neither draw nor keep the vertex nor log anything.
    G::IMBegin(G::PRIM_TRIANGLE_FAN);
    G::IMPosition2(5, 5);
    G::IMEnd();
    EXPECT_EQ(DXG::IMPendingVertexCount(), 0u);
    EXPECT_EQ(log.Added(), "");
}

TEST_F(ImmediateTest, VertexOutsideABlockIsDrawnWithTheNext) {
    // A vertex given before IMBegin stays pending (count 1); with the two inside the block it
    // completes the triangle (0,0),(60,0),(0,60), which covers (10,10), and IMEnd then empties the
    // list.
    G::Texture::Unset(0);
    G::IMColor(0xFFFFFFFFu);
    G::IMPosition2(0, 0);
    EXPECT_EQ(DXG::IMPendingVertexCount(), 1u);
    G::IMBegin(G::PRIM_TRIANGLES);
    G::IMColor(0xFFFFFFFFu);
    G::IMPosition2(60, 0);
    G::IMPosition2(0, 60);
    G::IMEnd();
    EXPECT_EQ(DXG::IMPendingVertexCount(), 0u);
    EXPECT_NE(ReadBackBufferPixel(10, 10) & 0xFFFFFF, 0u);
}

TEST_F(ImmediateTest, FloatColoursPackWithRangeReports) {
    struct Case {
        const char* name;
        void (*set)();
        uint32_t expected;  // RGB read back
        int reports;
    };
    // Each channel is scaled by 255 and truncated: 0.5 gives 127 (0x7F), and 1.5 gives 382, which
    // wraps modulo 256 to 126 (0x7E).
    const Case cases[] = {
        {"IMColor4 in range", [] { G::IMColor4(1.0f, 0.5f, 0.0f, 1.0f); }, 0xFF7F00, 0},
        {"IMColor3 wraps 1.5 to 126, reported twice", [] { G::IMColor3(1.5f, 0.0f, 0.0f); }, 0x7E0000, 2},
        {"IMColor3v reports once",
         [] {
             const float c[3] = {1.5f, 0.0f, 1.0f};
             G::IMColor3v(c);
         },
         0x7E00FF, 1},
        // NaN is neither below 0 nor above 1, so the range check lets it pass unreported.
        {"NaN packs as zero", [] { G::IMColor4(NAN, 1.0f, 0.0f, 1.0f); }, 0x00FF00, 0},
        {"huge value packs through a checked integer", [] { G::IMColor4(0.0f, 1e30f, 1.0f, 1.0f); }, 0x0000FF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the colour buffer is cleared per case, so one case's triangle never shows through
        // in the next.
        G::Clear(0xFF000000u, true, false, false, 0);
        LogWatch log("_error.txt");
        G::Texture::Unset(0);
        G::IMBegin(G::PRIM_TRIANGLES);
        c.set();
        G::IMPosition2(0, 0);
        G::IMPosition2(100, 0);
        G::IMPosition2(0, 90);
        G::IMEnd();
        uint32_t pixel = ReadBackBufferPixel(10, 10);
        // A tolerance of one per channel absorbs rounding between the packed colour and what the
        // back buffer returns.
        EXPECT_TRUE(ColorNear(pixel, 0xFF000000u | c.expected, 1)) << std::hex << pixel;
        std::string added = log.Added();
        int reports = 0;
        // Searching again from at+1 counts every occurrence of the range message, not just the
        // first.
        for (size_t at = added.find("Invalid float range for a color: "); at != std::string::npos;
             at = added.find("Invalid float range for a color: ", at + 1))
            ++reports;
        EXPECT_EQ(reports, c.reports) << added;
    }
}

TEST_F(ImmediateTest, MisuseMessages) {
    // The texture is never created, so both draw cases below meet the blank-texture check.
    G::Texture blank;
    struct Case {
        const char* name;
        void (*act)(const G::Texture&);
        const char* expected;
    };
    const Case cases[] = {
        {"nested begin",
         [](const G::Texture&) {
             G::IMBegin(G::PRIM_POINTS);
             // The second IMBegin is refused while the first block stays open, so the IMEnd here
             // closes the points block.
             G::IMBegin(G::PRIM_LINES);
             G::IMEnd();
         },
         "IMBegin used... but already inside a begin/end block.\n  -call stack:\n"},
        {"bad primitive", [](const G::Texture&) { G::IMBegin(G::PrimType(7)); },
         "bad primType passed ts IMBegin...\n  -call stack:\n"},
        {"end without begin", [](const G::Texture&) { G::IMEnd(); },
         "IMEnd used, but am not within a begin/end block.\n"},
        {"position 4",
         [](const G::Texture&) {
             G::IMBegin(G::PRIM_POINTS);
             G::IMPosition4(1, 1, 0, 1);
             G::IMEnd();
         },
         "Warning: IMPosition4 not correctly implemented correctly for D3D yet.\n"},
        {"blank texture", [](const G::Texture& t) { G::DrawTexture(0, 0, t, 1.0f); },
         "Error: Attempt to draw using a blank texture.\n  -call stack:\n"},
        {"blank texture centred", [](const G::Texture& t) { G::DrawTextureCentered(0, 0, 0, 1, t, 1.0f); },
         "Error: Attempt to draw using a blank texture.\n  -call stack:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogWatch log("_error.txt");
        c.act(blank);
        // Contains rather than equality, because most messages are followed by a call stack whose
        // lines vary.
        EXPECT_TRUE(Contains(log.Added(), c.expected)) << log.Added();
    }
    // The nested begin kept the first block, which the test closed; nothing is left open.
    LogWatch log("_error.txt");
    // A second IMEnd must complain, which proves no block survived the cases above.
    G::IMEnd();
    EXPECT_TRUE(Contains(log.Added(), "IMEnd used, but am not within a begin/end block.\n"));

    // A texture that failed to load is drawn at every frame: a run writes its first draws whole, then
    // counts them (the rows above may have used some of the whole ones).
    LogWatch repeated("_error.txt");
    const int draws = 1000;
    // Odd iterations use DrawTexture and even ones DrawTextureCentered; both produce the same
    // blank-texture message, so all 1000 fall under one kind.
    for (int i = 0; i < draws; ++i) {
        if (i % 2)
            G::DrawTexture(0, 0, blank, 1.0f);
        else
            G::DrawTextureCentered(0, 0, 0, 1, blank, 1.0f);
    }
    // Flushing writes the pending summary line, so the log is complete before it is read.
    RunRepeats().Flush();
    const std::string head = G::kBlankTextureDraw;
    // Only entries with a call stack are counted as whole; every other draw must appear in the
    // summary count, e.g. 10 whole entries would leave "(and 990 more)".
    const int whole = repeated.Count(head + "\n  -call stack:\n");
    EXPECT_LE(whole, int(LogRepeats::kWholePerKind)) << repeated.Added();
    EXPECT_TRUE(Contains(repeated.Added(), head + " ... (and " + std::to_string(draws - whole) + " more)\n"))
        << repeated.Added();
}

}  // namespace

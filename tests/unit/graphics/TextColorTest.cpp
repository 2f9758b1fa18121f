// Packing float colour components, and colour runs of texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GBColor.h"
#include "GBFontLayout.h"

namespace {

// Each component is multiplied by 255, truncated, and only the low byte kept: 0.5 gives 127
// (0x7F), 1.5 gives 382 whose low byte is 0x7E, 2.0 gives 510 and so 0xFE, -1.0 gives -255 and so
// 0x01; NaN gives 0, while very large values give 0xFF and very negative ones 0.
TEST(PackedColor, FloatComponentsTruncateAndKeepTheLowByte) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        unsigned out;
    } cases[] = {
        {0.0f, 0x00},  {1.0f, 0xFF}, {0.5f, 0x7F},  {0.999f, 0xFE}, {1.5f, 0x7E}, {2.0f, 0xFE},
        {-1.0f, 0x01}, {nan, 0x00},  {1e20f, 0xFF}, {-1e20f, 0x00}, {inf, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unsigned(G::ColorByteFromFloat(c.in)), c.out) << "component " << c.in;
    }
    // The fourth argument lands in the top byte, then the first, second and third: 0.5 gives 0x7F,
    // NaN 0x00, 1.5 0x7E and 0.0 0x00.
    EXPECT_EQ(G::ColorFromFloats(nan, 1.5f, 0.0f, 0.5f), 0x7F007E00u);
}

std::vector<G::TextColorRun> Runs(std::initializer_list<G::TextColorRun> list) { return list; }

// The size is asserted first, so the loop never indexes past either list when they differ.
void ExpectRuns(const std::vector<G::TextColorRun>& actual, const std::vector<G::TextColorRun>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].position, expected[i].position) << "run " << i;
        EXPECT_EQ(actual[i].color, expected[i].color) << "run " << i;
    }
}

const uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

TEST(ColorRuns, SetColorReplacesARunAtTheEnd) {
    std::vector<G::TextColorRun> runs = Runs({{0, kRed}, {3, kGreen}});
    // A run set at position 0 means nothing precedes it, so every earlier run is dropped.
    G::SetRunColor(&runs, 0, kBlue);  // empty content drops everything
    ExpectRuns(runs, {{0, kBlue}});
    G::SetRunColor(&runs, 0, kRed);
    ExpectRuns(runs, {{0, kRed}});
    G::SetRunColor(&runs, 4, kGreen);
    // A second colour at the same end position replaces the run there rather than adding one.
    G::SetRunColor(&runs, 4, kBlue);
    ExpectRuns(runs, {{0, kRed}, {4, kBlue}});
}

TEST(ColorRuns, AppendShiftsRunsAndMergesAtTheJoin) {
    // "ab" red at 0 += "cd" green at 0.
    std::vector<G::TextColorRun> runs = Runs({{0, kRed}});
    // The appended runs are shifted by the old length, 2, so green at 0 lands at 2.
    G::AppendRuns(&runs, 2, Runs({{0, kGreen}}));
    ExpectRuns(runs, {{0, kRed}, {2, kGreen}});
    // += a text without runs adds only characters.
    G::AppendRuns(&runs, 4, {});
    ExpectRuns(runs, {{0, kRed}, {2, kGreen}});
    // A colour set at the end is overridden by an appended text that starts coloured.
    G::SetRunColor(&runs, 4, kBlue);
    // The blue run at 4 is replaced, since the appended red also starts at 4 once shifted.
    G::AppendRuns(&runs, 4, Runs({{0, kRed}, {1, kGreen}}));
    ExpectRuns(runs, {{0, kRed}, {2, kGreen}, {4, kRed}, {5, kGreen}});
    // ...but not by one whose first run starts later.
    G::SetRunColor(&runs, 6, kBlue);
    // The appended red at 2 lands at 6 + 2 = 8, so the blue at 6 stays.
    G::AppendRuns(&runs, 6, Runs({{2, kRed}}));
    ExpectRuns(runs, {{0, kRed}, {2, kGreen}, {4, kRed}, {5, kGreen}, {6, kBlue}, {8, kRed}});
    // Appending a list to itself.
    std::vector<G::TextColorRun> self = Runs({{0, kRed}, {1, kGreen}});
    // The result shows the source runs as they were before the append, each shifted by 2.
    G::AppendRuns(&self, 2, self);
    ExpectRuns(self, {{0, kRed}, {1, kGreen}, {2, kRed}, {3, kGreen}});
}

TEST(ColorRuns, NewContentKeepsOnlyALeadingColour) {
    std::vector<G::TextColorRun> runs = Runs({{0, kRed}, {3, kGreen}});
    // Only a run starting at 0 survives; when the first run starts later, as at 1, none is kept.
    G::ReduceRunsForNewContent(&runs);
    ExpectRuns(runs, {{0, kRed}});
    runs = Runs({{1, kRed}, {3, kGreen}});
    G::ReduceRunsForNewContent(&runs);
    ExpectRuns(runs, {});
}

TEST(ColorRuns, ColorCodesRoundTrip) {
    std::string line;
    G::AppendColorCode(&line, 0x80C00A01);
    ASSERT_EQ(line.size(), G::kColorCodeSize);
    EXPECT_EQ(line[0], G::kColorCodeByte);
    uint32_t color = 0;
    ASSERT_TRUE(G::ReadColorCode(line, 0, &color));
    EXPECT_EQ(color, 0x80C00A01u);
    // A piece shorter than a full colour code is refused.
    EXPECT_FALSE(G::ReadColorCode(line.substr(0, 4), 0, &color));
}

}  // namespace

// Placement of text-window lines for a scroll fraction, and the visible range.
#include <gtest/gtest.h>

#include "GBTextWindow.h"

namespace {

struct Placed {
    std::vector<float> tops;
    int first = -1, last = -1;
};

// The chat window: y 300, height 250.
Placed Place(const std::vector<float>& heights, float scroll) {
    Placed p;
    G::LayoutWindowLines(heights, 300, 250, scroll, &p.tops, &p.first, &p.last);
    return p;
}

TEST(TextWindowLayout, LinesThatFitEndAtTheBottomAtAnyScroll) {
    for (float scroll : {0.0f, 0.5f, 1.0f}) {
        Placed p = Place({16, 32, 16}, scroll);
        EXPECT_FLOAT_EQ(p.tops[2] + 16, 550) << scroll;
        EXPECT_FLOAT_EQ(p.tops[1], 502) << scroll;
        EXPECT_FLOAT_EQ(p.tops[0], 486) << scroll;
        EXPECT_EQ(p.first, 0);
        EXPECT_EQ(p.last, 2);
    }
}

TEST(TextWindowLayout, ScrollChoosesTheVisiblePart) {
    std::vector<float> heights(60, 16.0f);  // 960 pixels in a 250-pixel window: excess 710
    Placed newest = Place(heights, 1);
    EXPECT_FLOAT_EQ(newest.tops[59] + 16, 550);
    EXPECT_EQ(newest.last, 59);
    // Lines 44..59 overlap (line 44 spans 294..310, partly inside).
    EXPECT_EQ(newest.first, 44);

    Placed oldest = Place(heights, 0);
    EXPECT_FLOAT_EQ(oldest.tops[0], 300);
    EXPECT_EQ(oldest.first, 0);
    EXPECT_EQ(oldest.last, 15);  // line 15 spans 540..556

    Placed middle = Place(heights, 0.5f);
    EXPECT_FLOAT_EQ(middle.tops[59] + 16, 905);
    EXPECT_LE(middle.first, middle.last);
    for (int i = middle.first; i <= middle.last; ++i) {
        EXPECT_GT(middle.tops[i] + 16, 300) << i;
        EXPECT_LT(middle.tops[i], 550) << i;
    }
    if (middle.first > 0) {
        EXPECT_LE(middle.tops[middle.first - 1] + 16, 300);
    }
    if (middle.last < 59) {
        EXPECT_GE(middle.tops[middle.last + 1], 550);
    }
}

TEST(TextWindowLayout, NoLines) {
    // With no lines, first and last come back as 0, not -1.
    Placed p = Place({}, 1);
    EXPECT_TRUE(p.tops.empty());
    EXPECT_EQ(p.first, 0);
    EXPECT_EQ(p.last, 0);
}

}  // namespace

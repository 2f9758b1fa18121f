// Packed colours in the Direct3D byte order: red high, blue low.
#include <gtest/gtest.h>

#include "GBColor.h"

namespace {

TEST(PackedColor, DirectXOrderPutsRedHigh) {
    EXPECT_TRUE(G::PackedColorRedHigh());
    EXPECT_EQ(G::ColorFromBytes(0x11, 0x22, 0x33, 0x44), 0x44112233u);
    EXPECT_EQ(G::ColorFromFloats(1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF7F00u);
}

}  // namespace

// Vertex welding and normal-map names, without a device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GBMesh.h"

namespace {

// Each element is 8 bytes, two floats. kept holds the floats of the elements that survive the
// weld, and outIndices holds the indices remapped onto them.
struct WeldCase {
    const char* what;
    std::vector<float> elements;  // two floats per element
    std::vector<uint16_t> indices;
    std::vector<float> kept;
    std::vector<uint16_t> outIndices;
};

TEST(MeshWeld, Table) {
    const float negZero = -0.0f;
    WeldCase cases[] = {
        {"no duplicates", {1, 2, 3, 4}, {0, 1, 1}, {1, 2, 3, 4}, {0, 1, 1}},
        {"duplicate merged into first occurrence", {1, 2, 3, 4, 1, 2}, {2, 1, 0}, {1, 2, 3, 4}, {0, 1, 0}},
        {"kept in order of first occurrence",
         {5, 5, 1, 1, 5, 5, 2, 2, 1, 1},
         {4, 3, 2, 1, 0},
         {5, 5, 1, 1, 2, 2},
         {1, 2, 0, 1, 0}},
        {"0.0 and -0.0 stay apart", {0, 1, negZero, 1, 0, 1}, {0, 1, 2}, {0, 1, negZero, 1}, {0, 1, 0}},
        {"out-of-range index untouched", {7, 7, 7, 7}, {1, 9}, {7, 7}, {0, 9}},
        {"no elements", {}, {}, {}, {}},
    };
    for (const WeldCase& c : cases) {
        ElementArray kept(8);
        std::vector<uint16_t> out;
        // The stride of 8 is passed explicitly, and the element count is the float count halved.
        WeldElements(reinterpret_cast<const uint8_t*>(c.elements.data()), static_cast<uint32_t>(c.elements.size() / 2),
                     8, c.indices.data(), static_cast<uint32_t>(c.indices.size()), kept, out);
        ASSERT_EQ(kept.Count() * 2, c.kept.size()) << c.what;
        // Comparing bytes, 4 per float, rather than values lets the -0.0 case tell the two zeros
        // apart.
        EXPECT_EQ(memcmp(kept.Data(), c.kept.data(), c.kept.size() * 4), 0) << c.what;
        EXPECT_EQ(out, c.outIndices) << c.what;
    }
}

// "_norm" goes before the last '.' anywhere in the path, even a dot in a folder name such as
// "v1.2". A path without a dot gets "_norm." appended.
TEST(MeshWeld, NormalMapNameTable) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"data\\items\\chair.png", "data\\items\\chair_norm.png"},
        {"chair.png", "chair_norm.png"},
        {"data\\v1.2\\chair", "data\\v1_norm.2\\chair"},
        {"chair", "chair_norm."},
        {"a.b.bmp", "a.b_norm.bmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(G::NormalMapName(c.path), c.name) << c.path;
}

}  // namespace

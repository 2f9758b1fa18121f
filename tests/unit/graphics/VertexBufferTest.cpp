// Vertex formats, and vertex buffers shared between handles, through the neutral interface.
#include <gtest/gtest.h>

#include <string>

#include "DeviceFixture.h"
#include "TestFiles.h"

using testfiles::LogWatch;

namespace {

// rfind from position 0 can only match at the start, so this tests a prefix without scanning the
// whole text.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

G::VertexFormat Format(std::initializer_list<G::VertexElement> elements) { return G::VertexFormat(elements); }

// Float3, float3 and float2 take 12 + 12 + 8 = 32 bytes. With a packed colour in place of the
// texture pair the total is 12 + 12 + 4 = 28.
const G::VertexFormat kPNT2 =
    Format({{G::VET_FLOAT3, G::VEU_POSITION}, {G::VET_FLOAT3, G::VEU_NORMAL}, {G::VET_FLOAT2, G::VEU_TEXCOORD}});
const G::VertexFormat kPNC =
    Format({{G::VET_FLOAT3, G::VEU_POSITION}, {G::VET_FLOAT3, G::VEU_NORMAL}, {G::VET_COLOR, G::VEU_COLOR}});

class VertexBufferTest : public DeviceFixture {};

TEST(VertexFormat, Sizes) {
    struct Case {
        const char* name;
        G::VertexFormat format;
        uint32_t size;
    } cases[] = {
        {"PNT2", kPNT2, 32},
        {"PNC", kPNC, 28},
        {"immediate",
         Format({{G::VET_FLOAT3, G::VEU_POSITION},
                 {G::VET_FLOAT3, G::VEU_NORMAL},
                 {G::VET_COLOR, G::VEU_COLOR},
                 {G::VET_FLOAT4, G::VEU_TEXCOORD}}),
         44},
        {"empty", G::VertexFormat(), 0},
        {"float1", Format({{G::VET_FLOAT1, G::VEU_POSITION}}), 4},
    };
    for (const Case& c : cases) EXPECT_EQ(VertexFormatSize(c.format), c.size) << c.name;

    LogWatch errors("_error.txt");
    // Element type 5 is not a known type, so it logs an error and adds nothing, which leaves only
    // the position's 12 bytes.
    EXPECT_EQ(VertexFormatSize(Format({{G::VET_FLOAT3, G::VEU_POSITION}, {5, G::VEU_NORMAL}})), 12u);
    EXPECT_TRUE(StartsWith(errors.Added(), "Bad type found in vertex format.\n  -call stack:\n")) << errors.Added();
}

TEST_F(VertexBufferTest, HandlesShareRecordsAndRecreateReleases) {
    size_t records = G::VertexBuffer::Registry().size();
    G::VertexBuffer first;
    ASSERT_TRUE(first.Create(4, kPNT2, 32, false, true));
    // Creating again on the same handle replaces its record instead of adding one, so the registry
    // grows by only one.
    ASSERT_TRUE(first.Create(8, kPNT2, 32, false, true));
    EXPECT_EQ(G::VertexBuffer::Registry().size(), records + 1);
    EXPECT_EQ(first.GetVertexCount(), 8u);
    EXPECT_EQ(first.GetStride(), 32u);
    EXPECT_TRUE(first.GetFormat() == kPNT2);
    EXPECT_TRUE(first.IsWriteOnly());
    {
        G::VertexBuffer copy(first);
        EXPECT_EQ(copy.GetData(), first.GetData());
        EXPECT_EQ(first.GetData()->refCount, 2u);
        // Self-assignment must not change the count, and leaving the scope drops the copy's
        // reference, back to 1.
        copy = copy;
        EXPECT_EQ(first.GetData()->refCount, 2u);
    }
    EXPECT_EQ(first.GetData()->refCount, 1u);
    // A write-only buffer can still be locked and gives a non-null pointer.
    G::VertexBufferLock lock(&first, false);
    void* data = nullptr;
    EXPECT_TRUE(lock.GetData(&data));
    EXPECT_NE(data, nullptr);
}

}  // namespace

// The binary model cache in the OpenGL program: the cache keeps packed colours red high, the
// program draws them red low, so a red vertex colour is red whether the model comes from its text
// file or from the cache.
#include <gtest/gtest.h>

#include <string>

#include "GBColor.h"
#include "GBMesh.h"
#include "GLFixture.h"
#include "GRenderState.h"
#include "GTransform.h"
#include "TestFiles.h"

namespace {

class GLModelCache : public GLFixture {
protected:
    void SetUp() override {
        GLFixture::SetUp();
        G::CreateBoneAllocator();
        CreateDirectoryA("glmc", nullptr);
    }
    void TearDown() override {
        G::ClearModelCache();
        G::DeleteBoneAllocator();
        GLFixture::TearDown();
    }

    // The centre pixel after drawing the model over black.
    uint32_t DrawnCentre(G::Model& model) {
        const Mat4 identity = Mat4Identity();
        G::SetViewMatrix(&identity);
        G::SetProjectionMatrix(&identity);
        G::SetCullMode(G::CULL_NONE);
        G::BeginFrame(0.01f, false, false);
        G::Clear(0xFF000000u, true, true, false, 0);
        model.Draw(false);
        const uint32_t centre = gltest::ReadPixel(kWidth / 2, kHeight / 2);
        G::EndFrame0();
        G::EndFrame1();
        return centre;
    }
};

// One quad of two triangles over the centre in a red vertex colour.
const char kRedQuad[] =
    "RandomID { 4242 }\n"
    "Mesh {\n Name { quad }\n Chunk {\n  Indices { 6 0 1 2 3 4 5 }\n  Vertices { PNC 6\n"
    "   -1 -1 0.5  0 0 1  1 0 0 1\n   -1 1 0.5  0 0 1  1 0 0 1\n   1 1 0.5  0 0 1  1 0 0 1\n"
    "   -1 -1 0.5  0 0 1  1 0 0 1\n   1 1 0.5  0 0 1  1 0 0 1\n   1 -1 0.5  0 0 1  1 0 0 1\n"
    "  }\n }\n}\n"
    "Bone { Name { root } Mesh { quad } }\n";

TEST_F(GLModelCache, RedVertexColoursStayRedThroughTheCache) {
    testfiles::WriteBinary("glmc\\red.mbm", std::string(kRedQuad));
    DeleteFileA("gen\\glmc\\red.bmbm");
    EXPECT_FALSE(G::PackedColorRedHigh());
    {
        G::Model fromText;
        ASSERT_TRUE(fromText.Load("glmc\\red.mbm", false, false, true));
        const uint32_t centre = DrawnCentre(fromText);
        EXPECT_TRUE(gltest::ColorNear(centre, 0xFFFF0000u, 8)) << std::hex << centre;
    }
    // On disk the colour is the Direct3D programs' 0xFFFF0000: bytes 00 00 FF FF.
    const std::string cache = testfiles::ReadBinary("gen\\glmc\\red.bmbm");
    ASSERT_FALSE(cache.empty());
    EXPECT_NE(cache.find(std::string("\x00\x00\xFF\xFF", 4)), std::string::npos);
    EXPECT_EQ(cache.find(std::string("\xFF\x00\x00\xFF", 4)), std::string::npos);

    G::ClearModelCache();
    G::Model fromCache;
    ASSERT_TRUE(fromCache.Load("glmc\\red.mbm", false, false, true));
    const uint32_t centre = DrawnCentre(fromCache);
    EXPECT_TRUE(gltest::ColorNear(centre, 0xFFFF0000u, 8)) << std::hex << centre;
}

}  // namespace

// The item shader on a real device: a turned model's face takes the fixed world light with its
// normal turned by the model's rotation, read back from the frame on the linked back end.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Camera.h"
#include "DeviceFixture.h"
#include "GBMesh.h"
#include "GRenderState.h"
#include "GShader.h"
#include "GTransform.h"
#include "ImageFixtures.h"
#include "ModelTestUtil.h"
#include "TestFiles.h"

namespace {

using testfiles::LogWatch;

// The light of the item shader, in world space.
const Vector3 kLight(0.29f, -0.48f, 0.83f);

Vector3 Rotate(const Mat3& r, const Vector3& v) {
    return Vector3(r.m[0] * v.x + r.m[1] * v.y + r.m[2] * v.z, r.m[3] * v.x + r.m[4] * v.y + r.m[5] * v.z,
                   r.m[6] * v.x + r.m[7] * v.y + r.m[8] * v.z);
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The grey level the shader gives a white texel under a face of world normal n.
int ExpectedGrey(const Vector3& n) {
    float lit = Dot(n, kLight);
    lit = lit < 0 ? 0 : lit > 1 ? 1 : lit;
    return static_cast<int>((0.45f + 0.55f * lit) * 255.0f + 0.5f);
}

// A text model of one 2 x 2 square through the origin, facing `normal` in model space, textured
// with the white image beside it; PNT2 vertices, two triangles.
std::string FaceModel(const Vector3& normal) {
    // Two axes across the face.
    Vector3 a = std::fabs(normal.z) > 0.9f ? Vector3(1, 0, 0) : Vector3(0, 0, 1);
    Vector3 b(normal.y * a.z - normal.z * a.y, normal.z * a.x - normal.x * a.z, normal.x * a.y - normal.y * a.x);
    a = Vector3(b.y * normal.z - b.z * normal.y, b.z * normal.x - b.x * normal.z, b.x * normal.y - b.y * normal.x);
    std::string text =
        "RandomID { 0.25 }\nMesh {\n Name { face }\n Chunk {\n  TextureC { 0 white.bmp 0 }\n"
        "  Indices { 6 0 1 2 0 2 3 }\n  Vertices { PNT2 4\n";
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    char line[160];
    for (const auto& c : corners) {
        snprintf(line, sizeof line, "   %g %g %g  %g %g %g  %g %g\n", c[0] * a.x + c[1] * b.x, c[0] * a.y + c[1] * b.y,
                 c[0] * a.z + c[1] * b.z, normal.x, normal.y, normal.z, (c[0] + 1) / 2, (c[1] + 1) / 2);
        text += line;
    }
    text += "  }\n }\n}\nBone { Name { root } Mesh { face } }\n";
    return text;
}

class ItemLightTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        modeltest::EnsureBonePool();
        imagefix::WriteBmp24("white.bmp", 8, 8, imagefix::Solid(0xFFFFFFFF));
    }
    void TearDown() override {
        G::ClearModelCache();
        DeviceFixture::TearDown();
    }
};

// Each row turns a model whose one face points along `normal` by `rotation` and looks straight at
// the face: the centre pixel must be lit as the turned normal (rotation x normal) is, at least as
// much as a face turned away from the light. Turned the other way (by the transpose), the turned
// rows' faces would get 115, 182, 115 and 115 instead of 182, 115, 155 and 182.
TEST_F(ItemLightTest, ATurnedFaceTakesTheWorldLightOfItsTurnedNormal) {
    struct Case {
        const char* name;
        Mat3 rotation;
        Vector3 normal;
    };
    const Case cases[] = {
        {"unturned top", Mat3(1, 0, 0, 0, 1, 0, 0, 0, 1), Vector3(0, 0, 1)},
        {"unturned bottom, turned away from the light", Mat3(1, 0, 0, 0, 1, 0, 0, 0, 1), Vector3(0, 0, -1)},
        {"a quarter turn about z, -x face", Mat3(0, -1, 0, 1, 0, 0, 0, 0, 1), Vector3(-1, 0, 0)},
        {"a quarter turn about z, +x face", Mat3(0, -1, 0, 1, 0, 0, 0, 0, 1), Vector3(1, 0, 0)},
        {"a quarter turn about z, -y face", Mat3(0, -1, 0, 1, 0, 0, 0, 0, 1), Vector3(0, -1, 0)},
        {"a quarter turn about x, top", Mat3(1, 0, 0, 0, 0, -1, 0, 1, 0), Vector3(0, 0, 1)},
    };
    G::Shader shader;
    LogWatch shaderLog("_shaders.txt");
    ASSERT_TRUE(shader.Load("data\\shaders\\simple", "")) << shaderLog.Added();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = imagefix::Folder() + "itemface" + std::to_string(index++) + ".mbm";
        DeleteFileA(("gen\\" + path.substr(0, path.size() - 4) + ".bmbm").c_str());
        testfiles::WriteBinary(path, FaceModel(c.normal));
        G::Model model;
        ASSERT_TRUE(model.Load(path, false, false, true));
        Bone* root = model.GetRoot();
        ASSERT_NE(root, nullptr);
        root->SetRotation(c.rotation, false);
        root->SetPosition(Vector3(3, 2, 1), false);

        const Vector3 turned = Rotate(c.rotation, c.normal);
        const int want = ExpectedGrey(turned);

        uint32_t pixel = 0;
        ASSERT_TRUE(G::BeginFrame(0.016f, false, true));
        G::Clear(testutil::Packed(0xFF000000), true, true, false, 0);
        SetViewportAndProjection(0, 0, kWidth, kHeight, 1, 100);
        Mat4 view;
        const Vector3 target(3, 2, 1);
        const Vector3 eye(3 + 5 * turned.x, 2 + 5 * turned.y, 1 + 5 * turned.z);
        ASSERT_TRUE(Mat4LookAt(view, eye, target, std::fabs(turned.z) > 0.9f ? Vector3(0, 1, 0) : Vector3(0, 0, 1),
                               false, false));
        G::SetViewMatrix(&view);
        G::SetCullMode(G::CULL_NONE);
        shader.Use();
        model.Draw(false);
        G::Shader::UseFixedFunction();
        G::EndFrame0();
        pixel = testutil::ReadBackBufferPixel(kWidth / 2, kHeight / 2);
        G::EndFrame1();
        const int grey = static_cast<int>((pixel >> 8) & 0xFF);
        EXPECT_NEAR(grey, want, 4) << std::hex << "pixel 0x" << pixel << std::dec << ", turned normal (" << turned.x
                                   << ", " << turned.y << ", " << turned.z << ")";
    }
}

}  // namespace

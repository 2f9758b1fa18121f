// Direct3D 9 shaders: HLSL loading, profiles and their logging, the registry, constants, and drawing through shaders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DXGDevice.h"
#include "DeviceFixture.h"
#include "TestFiles.h"

using testfiles::LogWatch;

namespace {

// rfind from position 0 matches only at the start, so this is a prefix test.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Position in pixels (with Begin2D) and a packed colour, as column vectors through the standard matrix.
const char kColorVertex[] =
    "float4x4 ModelViewProjectionMatrix;\n"
    "struct VIn { float3 pos : POSITION; float4 color : COLOR0; };\n"
    "struct VOut { float4 pos : POSITION; float4 color : COLOR0; };\n"
    "VOut main(VIn i) { VOut o; o.pos = mul(ModelViewProjectionMatrix, float4(i.pos, 1.0)); o.color = i.color;\n"
    "  return o; }\n";
// The pixel stage passes the interpolated vertex colour through unchanged.
const char kColorPixel[] = "float4 main(float4 color : COLOR0) : COLOR { return color; }\n";
// The pixel stage ignores its input and returns the Tint constant, so the drawn colour comes from
// SetFloat4 alone.
const char kTintPixel[] = "float4 Tint;\nfloat4 main(float4 color : COLOR0) : COLOR { return Tint; }\n";
// Tint is declared here as well, so loading test_tint for both stages gives one constant name in
// each stage.
const char kTintVertex[] =
    "float4x4 ModelViewProjectionMatrix;\nfloat4 Tint;\n"
    "struct VOut { float4 pos : POSITION; float4 color : COLOR0; };\n"
    "VOut main(float3 pos : POSITION) { VOut o; o.pos = mul(ModelViewProjectionMatrix, float4(pos, 1.0));\n"
    "  o.color = Tint; return o; }\n";
// Not HLSL, so every profile fails to compile it.
const char kBroken[] = "this is not a shader\n";

class ShaderTest : public DeviceFixture {
protected:
    // The sources are written once per suite; Load takes a base name and reads the .hlsl_v and
    // .hlsl_f files for it.
    static void SetUpTestSuite() {
        testfiles::WriteBinary("test_color.hlsl_v", kColorVertex);
        testfiles::WriteBinary("test_color.hlsl_f", kColorPixel);
        testfiles::WriteBinary("test_tint.hlsl_f", kTintPixel);
        testfiles::WriteBinary("test_tint.hlsl_v", kTintVertex);
        testfiles::WriteBinary("test_broken.hlsl_v", kBroken);
        testfiles::WriteBinary("test_broken.hlsl_f", kBroken);
    }
};

// The layout matches kColorFormat: three floats of position followed by a packed colour, 16 bytes
// per vertex.
struct ColorVertex {
    float x, y, z;
    uint32_t color;
};

const G::VertexFormat kColorFormat = {{G::VET_FLOAT3, G::VEU_POSITION}, {G::VET_COLOR, G::VEU_COLOR}};

// One clockwise (front-facing) triangle in pixels over the top-left part of the target; the 2D
// projection negates z, so depth -0.5 lies inside the clip volume.
bool FillTriangle(G::VertexBuffer* buffer, uint32_t color) {
    // Returns false if the buffer cannot be made or its lock exposes no data; the lock is released
    // when it leaves scope on either return.
    if (!buffer->Create(3, kColorFormat, sizeof(ColorVertex), false, true)) return false;
    G::VertexBufferLock lock(buffer, false);
    void* data = nullptr;
    if (!lock.GetData(&data)) return false;
    ColorVertex vertices[3] = {{4, 4, -0.5f, color}, {60, 4, -0.5f, color}, {4, 60, -0.5f, color}};
    memcpy(data, vertices, sizeof vertices);
    return true;
}

TEST_F(ShaderTest, ShippedSourcesCompile) {
    // The shipped source must load and write no "Failed" line to the shader log.
    for (const char* name : {"data\\shaders\\simple"}) {
        LogWatch shaderLog("_shaders.txt");
        G::Shader shader;
        EXPECT_TRUE(shader.Load(name, "")) << name << "\n" << shaderLog.Added();
        EXPECT_TRUE(shader.IsLoaded());
        EXPECT_EQ(shaderLog.Count("Failed"), 0) << shaderLog.Added();
    }
}

TEST_F(ShaderTest, OnlyTheLastVertexProfileLogsItsErrors) {
    G::Shader shader;
    LogWatch shaderLog("_shaders.txt");
    LogWatch errors("_error.txt");
    // A broken vertex source is written once to the shader log with its compiler output and once
    // to the error log.
    EXPECT_FALSE(shader.Load("test_broken", ""));
    EXPECT_EQ(shaderLog.Count("Failed to compile shader: test_broken.hlsl_v:\n"), 1) << shaderLog.Added();
    EXPECT_EQ(errors.Count("Failed to compile shader: test_broken.hlsl_v\n"), 1) << errors.Added();

    // Both pixel profiles are tried, each with its log lines.
    LogWatch pixelLog("_shaders.txt");
    // The pixel source, in contrast, leaves two entries in the shader log, one per profile tried.
    EXPECT_FALSE(shader.Load("", "test_broken"));
    EXPECT_EQ(pixelLog.Count("Failed to compile shader: test_broken.hlsl_f:\n"), 2) << pixelLog.Added();
}

TEST_F(ShaderTest, RegistryKeepsTheNamesOfTheLastAttempt) {
    G::Shader shader;
    // Looks up this shader's registry entry by address; it exists from construction, with empty
    // names until a load.
    auto record = [&]() -> const ShaderRecord* {
        for (const ShaderRecord& r : ShaderRegistry::Records())
            if (r.shader == &shader) return &r;
        return nullptr;
    };
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(record()->vertexName, "");
    ASSERT_TRUE(shader.Load("test_color", "test_color"));
    shader.Use();
    EXPECT_EQ(G::Shader::GetCurrent(), &shader);

    // A failed load still records both names it was given and leaves the shader unloaded.
    EXPECT_FALSE(shader.Load("test_missing", "test_color"));
    EXPECT_FALSE(shader.IsLoaded());
    EXPECT_EQ(record()->vertexName, "test_missing");
    EXPECT_EQ(record()->fragmentName, "test_color");
    // Reloading the current shader unbinds it.
    EXPECT_EQ(G::Shader::GetCurrent(), nullptr);
    // Preset to a non-null value so the check proves the device really reports no vertex shader.
    IDirect3DVertexShader9* bound = reinterpret_cast<IDirect3DVertexShader9*>(1);
    DXG::Device()->GetVertexShader(&bound);
    EXPECT_EQ(bound, nullptr);

    // Loading with two empty names fails, so Use leaves the device on fixed function with no
    // current shader.
    EXPECT_FALSE(shader.Load("", ""));
    shader.Use();  // unloaded: fixed function
    EXPECT_EQ(G::Shader::GetCurrent(), nullptr);
    G::Shader::UploadMatrices();  // nothing current: nothing happens

    {
        G::Shader other;
        // With only a pixel stage, the device gets a pixel shader while the vertex shader stays
        // null.
        ASSERT_TRUE(other.Load("", "test_color"));  // pixel stage only
        other.Use();
        DXG::Device()->GetVertexShader(&bound);
        EXPECT_EQ(bound, nullptr);
        IDirect3DPixelShader9* pixel = nullptr;
        DXG::Device()->GetPixelShader(&pixel);
        EXPECT_NE(pixel, nullptr);
        // GetPixelShader adds a reference to the interface it returns, so it must be released
        // here.
        if (pixel) pixel->Release();
        EXPECT_EQ(ShaderRegistry::Records().size() >= 2, true);
    }
    // Destroying the current shader leaves none current.
    EXPECT_EQ(G::Shader::GetCurrent(), nullptr);
    // The record keeps the names of the last attempt, which were both empty.
    EXPECT_EQ(record()->vertexName, "");
}

TEST_F(ShaderTest, ConstantsAndTheirWarnings) {
    G::Shader shader;
    LogWatch quietLoad("_shaders.txt");
    // Loading succeeds although test_tint's pixel stage has no ModelViewProjectionMatrix, and
    // nothing is logged for it.
    ASSERT_TRUE(shader.Load("test_color", "test_tint"));
    EXPECT_EQ(quietLoad.Added(), "");  // missing standard uniforms are not reported
    EXPECT_TRUE(shader.FindConstant("ModelViewProjectionMatrix"));
    EXPECT_TRUE(shader.FindConstant("Tint"));

    LogWatch missing("_shaders.txt");
    // A missing constant returns false and writes a warning with a call stack to the shader log.
    EXPECT_FALSE(shader.FindConstant("Nope"));
    EXPECT_TRUE(StartsWith(missing.Added(),
                           "Warning: Asking for constant (Nope) in a shader, but it's not there.\n"
                           "  -call stack:\n"));

    G::Shader both;
    ASSERT_TRUE(both.Load("test_tint", "test_tint"));
    LogWatch bothErrors("_error.txt");
    LogWatch bothShaders("_shaders.txt");
    // Tint is found through the vertex stage; the error log gets the warning alone, and the shader
    // log gets it followed by a call stack.
    EXPECT_TRUE(both.FindConstant("Tint"));
    const char line[] =
        "Warning: constant name(Tint) exists in both fragment and vertex shader... fragment "
        "constant is unreachable.\n";
    EXPECT_EQ(bothErrors.Added(), line);
    EXPECT_TRUE(StartsWith(bothShaders.Added(), std::string(line) + "  -call stack:\n"));

    LogWatch setInt("_error.txt");
    // SetInt only logs that it is not implemented; the constant is left as it was.
    shader.SetInt("Tint", 3);
    EXPECT_EQ(setInt.Added(), "Shader::SetInt not implemented yet in DX.\n");
    float m3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    shader.SetMatrix("ModelViewProjectionMatrix", reinterpret_cast<const Mat3*>(m3), false);
}

TEST_F(ShaderTest, DrawsTrianglesFromBuffersThroughShaders) {
    G::Shader shader;
    ASSERT_TRUE(shader.Load("test_color", "test_color"));
    G::VertexBuffer vertices;
    ASSERT_TRUE(FillTriangle(&vertices, 0xFF30C050u));
    G::IndexBuffer indices;
    ASSERT_TRUE(indices.Create(3, false, true));
    {
        G::IndexBufferLock lock(&indices, false);
        void* data = nullptr;
        ASSERT_TRUE(lock.GetData(&data));
        const uint16_t values[3] = {0, 1, 2};
        memcpy(data, values, sizeof values);
    }

    ASSERT_TRUE(G::BeginFrame(0.01f, true, true));
    G::Clear(0xFF102030u, true, true, false, 0);
    G::Begin2DFullScreen();
    // Both buffers and the shader are bound before the indexed draw of the three indices 0, 1, 2.
    vertices.Set();
    indices.Set();
    shader.Use();
    G::RenderIndTris(1);

    // The same triangle moved 64 pixels right by the world matrix (translation in the fourth column).
    float world[16] = {1, 0, 0, 64, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    G::SetWorldMatrix(reinterpret_cast<const Mat4*>(world));
    // The new world matrix reaches the shader through UploadMatrices, called before the second,
    // non-indexed draw.
    G::Shader::UploadMatrices();
    G::RenderTris(1, 0);

    // The first triangle covers points with x+y below 64, e.g. (10,10); the moved one covers
    // (x-64)+y below 64, so (74,10) and (70,40) are lit, while (50,50), (110,50) and (120,90) keep
    // the clear colour.
    const struct {
        int x, y;
        uint32_t color;
    } probes[] = {
        {10, 10, 0xFF30C050u},  {74, 10, 0xFF30C050u},  {50, 50, 0xFF102030u},
        {120, 90, 0xFF102030u}, {110, 50, 0xFF102030u}, {70, 40, 0xFF30C050u},
    };
    for (const auto& p : probes) {
        uint32_t pixel = testutil::ReadBackBufferPixel(p.x, p.y);
        EXPECT_TRUE(testutil::ColorNear(pixel, p.color, 3))
            << "at (" << p.x << ", " << p.y << ") got " << std::hex << pixel << " wanted " << p.color;
    }
    // Fixed function is restored before the frame closes.
    G::Shader::UseFixedFunction();
    G::EndFrame0();
    G::EndFrame1();
}

TEST_F(ShaderTest, FloatUniformsReachThePixelStage) {
    G::Shader shader;
    ASSERT_TRUE(shader.Load("test_color", "test_tint"));
    G::VertexBuffer vertices;
    ASSERT_TRUE(FillTriangle(&vertices, 0xFFFFFFFFu));
    ASSERT_TRUE(G::BeginFrame(0.01f, true, true));
    G::Clear(0xFF000000u, true, true, false, 0);
    G::Begin2DFullScreen();
    vertices.Set();
    shader.Use();
    const float tint[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    // Tint is set after Use on the shader in use; the white vertex colour is ignored, and 0.5
    // times 255 lands on 0x80 within a tolerance of 3.
    shader.SetFloat4("Tint", tint);
    G::RenderTris(1, 0);
    uint32_t pixel = testutil::ReadBackBufferPixel(10, 10);
    EXPECT_TRUE(testutil::ColorNear(pixel, 0xFF0080FFu, 3)) << std::hex << pixel;
    G::Shader::UseFixedFunction();
    G::EndFrame0();
    G::EndFrame1();
}

}  // namespace

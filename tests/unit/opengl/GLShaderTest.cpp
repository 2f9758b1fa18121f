// GLSL shaders in a real context: the shipped shaders, load and link messages with fixture files,
// the standard uniforms, the setters and what happens to the current shader.
#include <gtest/gtest.h>

#include <memory>

#include "GLFixture.h"
#include "GLShader.h"
#include "GShader.h"
#include "GTransform.h"
#include "LogFile.h"
#include "TestFiles.h"
#include "Utilities.h"

namespace {

using testfiles::LogWatch;

// Each test writes its shader files into glsl, and ForgetBaseText runs first so that no test
// depends on what an earlier one left in the back end.
class GLShaders : public GLFixture {
protected:
    void SetUp() override {
        GLFixture::SetUp();
        CreateDirectoryA("glsl", nullptr);
        GLG::ForgetBaseText();
    }
    void TearDown() override {
        // The pipeline is returned to fixed function so that no test's shader stays current when
        // the fixture shuts down.
        G::Shader::UseFixedFunction();
        GLFixture::TearDown();
    }
    static void Write(const std::string& name, const std::string& text) { testfiles::WriteBinary(name, text); }

    // The float values of a uniform of the program.
    static std::vector<float> Uniform(GLhandleARB program, int location, size_t count) {
        auto get =
            reinterpret_cast<PFNGLGETUNIFORMFVARBPROC>(reinterpret_cast<void*>(wglGetProcAddress("glGetUniformfvARB")));
        std::vector<float> values(count);
        get(program, location, values.data());
        return values;
    }
};

TEST_F(GLShaders, ShippedShadersCompileAndLink) {
    LogWatch shaders("_shaders.txt");
    LogWatch errors;
    G::Shader text, item, textBoth, itemBoth;
    EXPECT_TRUE(text.Load("data\\shaders\\gbfont", ""));
    EXPECT_TRUE(item.Load("data\\shaders\\simple", ""));
    EXPECT_TRUE(textBoth.Load("data\\shaders\\gbfont", "data\\shaders\\gbfont"));
    EXPECT_TRUE(itemBoth.Load("data\\shaders\\simple", "data\\shaders\\simple"));
    EXPECT_EQ(errors.Added(), "");
    EXPECT_EQ(shaders.Added(), "") << "the shipped shaders compile without a message";
    // The text shader uses the world and view-projection matrices, the item shader the rotation too.
    EXPECT_NE(text.Api()->locations[0], -1);
    EXPECT_EQ(text.Api()->locations[1], -1);
    EXPECT_NE(text.Api()->locations[2], -1);
    EXPECT_EQ(text.Api()->locations[3], -1);
    EXPECT_NE(item.Api()->locations[3], -1);
}

TEST_F(GLShaders, CompileErrorsAreLoggedAtTheFilesOwnLines) {
    const std::string base = ReadWholeFile("data\\shaders\\glsl_base.glsl", true);
    const int offset = GLG::CountLines(base) + 1;
    // Line 3 of the file refers to a name nothing declares.
    Write("glsl\\broken.glsl_v", "void main() {\n    gl_Position = gl_Vertex;\n    gl_FrontColor = missingName;\n}\n");
    LogWatch shaders("_shaders.txt");
    LogWatch errors;
    G::Shader shader;
    EXPECT_FALSE(shader.Load("glsl\\broken", ""));
    EXPECT_FALSE(shader.IsLoaded());
    const std::string log = shaders.Added();
    EXPECT_EQ(log.rfind("Error(s) compiling shader: glsl\\broken.glsl_v\n", 0), 0u) << log;
    EXPECT_NE(log.find("0:3("), std::string::npos) << "line 3 of the file, not line " << 3 + offset << ":\n" << log;
    EXPECT_NE(log.find("error:"), std::string::npos) << log;
    EXPECT_TRUE(errors.Has("Failed to comple shader: glsl\\broken.glsl_v\n"));
    // A failed compile leaves no vertex-stage object behind.
    EXPECT_EQ(shader.Api()->vertexShader, 0u);
}

TEST_F(GLShaders, MissingFilesFailTheLoadAndFreeTheOtherStage) {
    Write("glsl\\only.glsl_f", "void main() { gl_FragColor = vec4(1.0); }\n");
    LogWatch shaders("_shaders.txt");
    LogWatch errors;
    G::Shader shader;
    EXPECT_FALSE(shader.Load("glsl\\nothere", "glsl\\only"));
    EXPECT_TRUE(errors.Has("Can't compile shader glsl\\nothere.glsl_v because the file dosen't exist.\n"));
    EXPECT_TRUE(shaders.Has("Can't compile shader glsl\\nothere.glsl_v because the file dosen't exist.\n"));
    // The fragment file did exist and compile, but it is freed once the vertex stage fails, so no
    // object and no program are left.
    EXPECT_EQ(shader.Api()->fragmentShader, 0u);
    EXPECT_EQ(shader.Api()->program, 0u);

    // The fragment stage alone links, labelled with its file.
    EXPECT_TRUE(shader.Load("", "glsl\\only"));
    EXPECT_NE(shader.Api()->program, 0u);
    EXPECT_EQ(shader.Api()->vertexShader, 0u);
}

TEST_F(GLShaders, LinkFailuresAreLoggedWithTheirLabel) {
    // Both stages compile; the fragment stage reads a varying the vertex stage never writes and
    // declares a uniform of the same name with another type than the vertex stage.
    Write("glsl\\pair.glsl_v", "uniform float Clash;\nvoid main() { gl_Position = gl_Vertex * Clash; }\n");
    Write("glsl\\pair.glsl_f", "uniform vec2 Clash;\nvoid main() { gl_FragColor = vec4(Clash, 0.0, 1.0); }\n");
    LogWatch shaders("_shaders.txt");
    G::Shader shader;
    EXPECT_FALSE(shader.Load("glsl\\pair", "glsl\\pair"));
    EXPECT_TRUE(shaders.Has("Error(s) linking shader program: glsl\\pair.glsl_v and glsl\\pair.glsl_f\n"))
        << shaders.Added();
    // A failed link leaves no program, and the shader counts as not loaded.
    EXPECT_EQ(shader.Api()->program, 0u);
    EXPECT_FALSE(shader.IsLoaded());
}

TEST_F(GLShaders, UseUploadsTheStandardMatrices) {
    Write("glsl\\all.glsl_v",
          "void main() {\n"
          "    vec4 p = ViewProjectionMatrix * (ModelMatrix * gl_Vertex) + (gl_Vertex * ModelView);\n"
          "    gl_Position = p + vec4(WorldRotMatrix * gl_Normal, 0.0);\n"
          "}\n");
    G::Shader shader;
    ASSERT_TRUE(shader.Load("glsl\\all", ""));
    Mat4 world = Mat4Identity(), view = Mat4Identity(), projection = Mat4Identity();
    // With the translation x of 5 and the off-diagonal 0.5, a transposed upload would move each of
    // them to another index.
    world[0][3] = 5;  // translation x in the fourth column
    world[0][1] = 0.5f;
    view[1][3] = -2;
    projection[2][2] = 3;
    G::SetWorldMatrix(&world);
    G::SetViewMatrix(&view);
    G::SetProjectionMatrix(&projection);
    shader.Use();
    EXPECT_EQ(G::Shader::GetCurrent(), &shader);
    EXPECT_EQ(GLuint(gltest::Int(GL_CURRENT_PROGRAM)), shader.Api()->program);
    const GLhandleARB program = shader.Api()->program;
    const int* at = shader.Api()->locations;
    // OpenGL lists matrices column by column: ModelMatrix is W itself for column vectors.
    std::vector<float> model = Uniform(program, at[0], 16);
    // Index 3*4+0 is column 3, row 0 (the x translation), and 1*4+0 is column 1, row 0, which is
    // world[0][1].
    EXPECT_FLOAT_EQ(model[3 * 4 + 0], 5.0f);
    EXPECT_FLOAT_EQ(model[1 * 4 + 0], 0.5f);
    std::vector<float> modelView = Uniform(program, at[1], 16);
    EXPECT_FLOAT_EQ(modelView[1 * 4 + 3], -2.0f);  // V handed over as it is stored
    std::vector<float> viewProjection = Uniform(program, at[2], 16);
    Mat4 expected;
    // V's row-major memory is read column by column as its transpose, so the view-projection reads
    // back as the product of the transposed V and P.
    Mat4Multiply(expected, Mat4Transpose(view), projection);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(viewProjection[i], expected.m[i]) << i;
    std::vector<float> rotation = Uniform(program, at[3], 9);
    // The rotation is the upper-left 3x3 of W laid out column by column, so index 1*3+0 is
    // world[0][1].
    EXPECT_FLOAT_EQ(rotation[1 * 3 + 0], 0.5f);

    LogWatch shaders("_shaders.txt");
    // A missing constant is only a warning in _shaders.txt, while a missing sampler goes to the
    // error log below.
    EXPECT_FALSE(shader.FindConstant("NoSuchUniform"));
    EXPECT_TRUE(shaders.Has("Warning: Asking for constant (NoSuchUniform) in a shader, but it's not there.\n"));
    LogWatch errors;
    shader.SetSampler("NoSampler", 0);
    EXPECT_TRUE(errors.Has("Failed to find sampler NoSampler in shader.\n"));

    G::Shader::UseFixedFunction();
    EXPECT_EQ(G::Shader::GetCurrent(), nullptr);
    EXPECT_EQ(gltest::Int(GL_CURRENT_PROGRAM), 0);
}

TEST_F(GLShaders, SettersReachTheCurrentProgram) {
    Write("glsl\\set.glsl_v",
          "uniform float One;\nuniform vec4 Four;\nuniform mat2 Two;\n"
          "void main() { gl_Position = gl_Vertex * One + Four + vec4(Two[0], Two[1]); }\n");
    Write("glsl\\set.glsl_f", "uniform sampler2D Tex;\nvoid main() { gl_FragColor = texture2D(Tex, vec2(0.5)); }\n");
    G::Shader shader;
    ASSERT_TRUE(shader.Load("glsl\\set", "glsl\\set"));
    shader.Use();
    const float one = 2.5f, four[4] = {1, 2, 3, 4};
    shader.SetFloat1("One", &one);
    shader.SetFloat4("Four", four);
    const Mat2 two(1, 2, 3, 4);
    shader.SetMatrix("Two", &two, true);
    // Each setter writes to the current program, which is why Use comes before them.
    shader.SetSampler("Tex", 3);
    const GLhandleARB program = shader.Api()->program;
    auto location = [&](const char* name) { return GLG::ExtFuncs.glGetUniformLocationARB(program, name); };
    EXPECT_FLOAT_EQ(Uniform(program, location("One"), 1)[0], 2.5f);
    EXPECT_FLOAT_EQ(Uniform(program, location("Four"), 4)[3], 4.0f);
    // Index 1 is column 0, row 1 of the mat2 as read back.
    EXPECT_FLOAT_EQ(Uniform(program, location("Two"), 4)[1], 3.0f);  // transposed on the way in
    GLint unit = -1;
    // A sampler uniform holds an integer unit, so it is read back with the integer getter.
    reinterpret_cast<PFNGLGETUNIFORMIVARBPROC>(reinterpret_cast<void*>(wglGetProcAddress("glGetUniformivARB")))(
        program, location("Tex"), &unit);
    EXPECT_EQ(unit, 3);
    // None of the setters may leave a GL error behind.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLShaders, DestroyingTheCurrentShaderReturnsToFixedFunction) {
    auto shader = std::make_unique<G::Shader>();  // freed also when a step fails
    ASSERT_TRUE(shader->Load("data\\shaders\\gbfont", ""));
    shader->Use();
    ASSERT_EQ(G::Shader::GetCurrent(), shader.get());
    // Destroying the current shader must clear both the current pointer and the bound GL program.
    shader.reset();
    EXPECT_EQ(G::Shader::GetCurrent(), nullptr);
    EXPECT_EQ(gltest::Int(GL_CURRENT_PROGRAM), 0);
    G::Shader::UploadMatrices();  // no current shader: nothing

    // Reloading the current shader over a failing file leaves nothing current and nothing bound.
    G::Shader reloaded;
    ASSERT_TRUE(reloaded.Load("data\\shaders\\gbfont", ""));
    reloaded.Use();
    // The failed reload drops the program that was current, so nothing is left current even though
    // no Use call was made.
    EXPECT_FALSE(reloaded.Load("glsl\\nothere", ""));
    EXPECT_EQ(G::Shader::GetCurrent(), nullptr);
    G::Shader::UploadMatrices();
    reloaded.Use();  // not loaded: the fixed-function pipeline
    // Using a shader that is not loaded binds program 0 and raises no GL error.
    EXPECT_EQ(gltest::Int(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace

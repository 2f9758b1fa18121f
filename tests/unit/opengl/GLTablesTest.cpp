// The OpenGL back end's pure tables and checks, without a context: enumeration maps, the
// older-driver test, the error readers, the shader log rewriting and the extension table over
// extension strings a test driver gives.
#include <gtest/gtest.h>

#include <string>

#include "GLFixture.h"
#include "GLShader.h"
#include "LogFile.h"
#include "TestFiles.h"
#include "Utilities.h"

namespace {

using testfiles::LogWatch;

// Both arrays list the GL values in the order of the engine enums, so array position i is the enum
// value i. The loop checks each row in both directions, and the last two lines pin what the
// reverse lookups give for a GL value that matches no row.
TEST(GLTables, CompareAndStencilMapsAndTheirReverse) {
    // Index 7 here is GL_GEQUAL, which is why an unmatched value read back as 7 equals
    // COMPARE_GREATER_EQUAL below.
    const GLenum compare[] = {GL_NEVER, GL_ALWAYS, GL_EQUAL, GL_NOTEQUAL, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL};
    // The wrap rows use the EXT names; row 7, GL_INVERT, is also the reverse fallback checked on
    // the last line.
    const GLenum stencil[] = {GL_KEEP,          GL_ZERO, GL_REPLACE,       GL_INCR,
                              GL_INCR_WRAP_EXT, GL_DECR, GL_DECR_WRAP_EXT, GL_INVERT};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(GLG::CompareFuncToGL(G::CompareFunc(i)), compare[i]) << i;
        EXPECT_EQ(GLG::CompareFuncFromGL(compare[i]), G::CompareFunc(i)) << i;
        EXPECT_EQ(GLG::StencilOpToGL(G::StencilOp(i)), stencil[i]) << i;
        EXPECT_EQ(GLG::StencilOpFromGL(stencil[i]), G::StencilOp(i)) << i;
    }
    // A value in no row reads back as 7.
    EXPECT_EQ(GLG::CompareFuncFromGL(GL_TEXTURE_2D), G::COMPARE_GREATER_EQUAL);
    EXPECT_EQ(GLG::StencilOpFromGL(0x1234), G::STENCIL_INVERT);
}

// StateToGL covers six states that have a glEnable cap and returns 0 for states 6 to 8.
// BlendFactorToGL maps 0 to 9 by table and sends 10 and every larger value, up to the all-ones
// 32-bit value, to GL_SRC_ALPHA_SATURATE.
TEST(GLTables, StatesAndBlendFactors) {
    const GLenum states[] = {GL_DEPTH_TEST, GL_DEPTH_WRITEMASK, GL_BLEND, GL_ALPHA_TEST, GL_STENCIL_TEST, GL_LIGHTING};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(GLG::StateToGL(G::State(i)), states[i]) << i;
    // These three states have no GL capability of their own here, so the map hands back 0 rather
    // than an enum.
    for (uint32_t i = 6; i < 9; ++i) EXPECT_EQ(GLG::StateToGL(G::State(i)), 0u) << i;

    const GLenum blend[] = {GL_ZERO,      GL_ONE,
                            GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                            GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                            GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                            GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(GLG::BlendFactorToGL(G::BlendFactor(i)), blend[i]) << i;
    EXPECT_EQ(GLG::BlendFactorToGL(G::BlendFactor(10)), GLenum(GL_SRC_ALPHA_SATURATE));
    // The largest 32-bit value gets the same answer as 10, so the last factor is reached by any
    // value past the table, not only by its own row.
    EXPECT_EQ(GLG::BlendFactorToGL(G::BlendFactor(0xFFFFFFFFu)), GLenum(GL_SRC_ALPHA_SATURATE));
}

// The cases pin the rule. The vendor must begin with "ati" in any case and be at least three
// characters long. The version must have three dot-separated numbers whose third is low, so 4886
// and 5645 count as older while 5755 does not. Other vendors are never older.
TEST(GLTables, OlderDriverVersionTest) {
    struct Case {
        const char* vendor;
        const char* version;
        bool old;
    };
    const Case cases[] = {
        {"ATI Technologies Inc.", "2.0.5755 WinXP Release", false},  // 5755 is not below 5646
        {"ATI Technologies Inc.", "1.5.4886 WinXP Release", true},
        {"ati", "1.5.5645", true},
        {"ATI Technologies Inc.", "2.0 Release", false},  // fewer than three parts
        {"ATI Technologies Inc.", "", false},             // no first word: the test is skipped
        {"ATI Technologies Inc.", "   ", false},
        {"AT", "1.5.4886", false},  // a vendor shorter than three characters never matches
        {"NVIDIA Corporation", "1.5.4886", false},
        {"Mesa/X.org", "4.5 (Compatibility Profile) Mesa 22.3.6", false},
    };
    // The failure message carries both strings, so a broken case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(GLG::IsOlderDriver(c.vendor, c.version), c.old) << c.vendor << " / " << c.version;
}

// Every text ends in a newline, so GetErrors can append them back to back, as the three-error
// string in the next test shows. Any code outside the six gets the one generic text.
TEST(GLTables, ErrorTexts) {
    EXPECT_STREQ(GLG::ErrorTexts(GL_INVALID_ENUM), "An invalid enum was specifed.\n");
    EXPECT_STREQ(GLG::ErrorTexts(GL_INVALID_VALUE), "A numeric argument had an invalid value.\n");
    EXPECT_STREQ(GLG::ErrorTexts(GL_INVALID_OPERATION), "Operation not allowed in the current state.\n");
    EXPECT_STREQ(GLG::ErrorTexts(GL_STACK_OVERFLOW), "An operation would have caused a stack overflow.\n");
    EXPECT_STREQ(GLG::ErrorTexts(GL_STACK_UNDERFLOW), "An operation would have caused a stack underflow.\n");
    EXPECT_STREQ(GLG::ErrorTexts(GL_OUT_OF_MEMORY), "Out of memory.  This is bad.\n");
    EXPECT_STREQ(GLG::ErrorTexts(0x1234), "...unknown error...\n");
}

// GetErrors appends to the caller's string and returns whether it read any error. With true it
// stops after the first error; with false it drains the queue. It reads at most 200 errors in one
// call, then writes the stuck message once.
TEST(GLErrors, GetErrorsReadsUntilNoneOrStopsAt200) {
    gltest::FakeDriver driver;
    // With no error pending the call returns false and leaves the text as it was; it does not
    // clear it.
    std::string text = "kept";
    EXPECT_FALSE(GLG::GetErrors(text, false));
    EXPECT_EQ(text, "kept");

    driver.errors = {GL_INVALID_ENUM, GL_OUT_OF_MEMORY, GL_INVALID_VALUE};
    // Cleared first because GetErrors appends rather than replaces.
    text.clear();
    EXPECT_TRUE(GLG::GetErrors(text, true));
    EXPECT_EQ(text, "An invalid enum was specifed.\n");
    // This second call appends the two errors still queued after the first text, giving all three
    // in driver order.
    EXPECT_TRUE(GLG::GetErrors(text, false));
    EXPECT_EQ(
        text,
        "An invalid enum was specifed.\nOut of memory.  This is bad.\nA numeric argument had an invalid value.\n");
    EXPECT_TRUE(driver.errors.empty());

    // With exactly 200 pending the queue ends empty and the stuck message is still logged once, so
    // reaching the 200th read is enough to trigger it. With 250, the other 50 stay queued for the
    // next caller.
    for (size_t pending : {size_t(200), size_t(250)}) {
        driver.errors.assign(pending, GL_INVALID_OPERATION);
        LogWatch log;
        text.clear();
        EXPECT_TRUE(GLG::GetErrors(text, false));
        EXPECT_EQ(testfiles::CountOf(text, "Operation not allowed in the current state.\n"), 200) << pending;
        EXPECT_EQ(driver.errors.size(), pending - 200);
        EXPECT_EQ(log.Count("GetErrors() is stuck somehow... force broke out of it.\n  -call stack:\n"), 1) << pending;
        driver.errors.clear();
    }
}

// ClearErrors drains 150 pending errors without logging anything. Only a driver that never runs
// dry makes it log its stuck message, which names an error text after "Error:" and ends with a
// blank line and the call stack header.
TEST(GLErrors, ClearErrorsDropsThemAndReportsADriverThatNeverStops) {
    gltest::FakeDriver driver;
    driver.errors.assign(150, GL_INVALID_ENUM);
    LogWatch log;
    GLG::ClearErrors();
    EXPECT_TRUE(driver.errors.empty());
    EXPECT_EQ(log.Added(), "");

    // The fake now reports an error on every read, so only the call's own limit can end it.
    driver.endlessErrors = true;
    GLG::ClearErrors();
    EXPECT_TRUE(
        log.Has("ClearErrors() is stuck somehow... force broke out of it. Error: A numeric argument had an "
                "invalid value.\n\n  -call stack:\n"));
}

// CheckErrors returns whether any error was pending. If so, it logs the label, each error text,
// and then either a blank line or, with true, the call stack header. With no error it logs nothing
// at all, even when asked for a stack.
TEST(GLErrors, CheckErrorsLogsUnderItsLabel) {
    gltest::FakeDriver driver;
    LogWatch log;
    EXPECT_FALSE(GLG::CheckErrors("Nothing here:\n", true));
    EXPECT_EQ(log.NewText(), "");
    driver.errors = {GL_INVALID_ENUM, GL_INVALID_OPERATION};
    EXPECT_TRUE(GLG::CheckErrors("Clear Screen\n", false));
    EXPECT_EQ(log.NewText(),
              "Clear Screen\nAn invalid enum was specifed.\nOperation not allowed in the current state.\n\n");
    driver.errors = {GL_OUT_OF_MEMORY};
    EXPECT_TRUE(GLG::CheckErrors("Lock VB:\n", true));
    const std::string withStack = log.NewText();
    // rfind at position 0 is a starts-with test: only the start is fixed, since the stack lines
    // that follow vary.
    EXPECT_EQ(withStack.rfind("Lock VB:\nOut of memory.  This is bad.\n  -call stack:\n", 0), 0u) << withStack;
}

// FixShaderLogLines adds the offset to the line number in each line's reference and rebuilds the
// line from its words joined by single spaces, with two spaces after a "0:N:" word. Worked: 14
// plus -10 gives 4, and 20 plus -11 gives 9. Lines without a recognised reference keep their words
// unchanged.
TEST(GLShaderLog, FixShaderLogLines) {
    struct Case {
        const char* log;
        int offset;
        const char* fixed;
    };
    // Each case gives the log, the offset to add and the expected output. A line of only spaces
    // comes back as a bare line end, while a line with nothing in it is dropped.
    const Case cases[] = {
        // The two documented forms, byte for byte.
        {"ERROR: 0:14: 'x' : undeclared identifier\n", -10, "ERROR: 0:4:  'x' : undeclared identifier\n"},
        {"(14) : error C1008: undefined variable \"x\"\n", -10, "(4) : error C1008: undefined variable \"x\"\n"},
        // One word only: line number 0, the offset not added.
        {"(14)\n", -10, "(0)\n"},
        {"   \n", -10, "\n"},
        {"ERROR:   0:20:    bad    thing\n", -11, "ERROR: 0:9:  bad thing\n"},
        // Empty lines vanish; a line without a line end is still written with one.
        {"\n\nWARNING: 0:3: late\n\n(7) : x", -2, "WARNING: 0:1:  late\n(5) : x\n"},
        // Mesa's form keeps its words; only the line number in its first word changes.
        {"0:15(10): error: `x' undeclared\n", -11, "0:4(10): error: `x' undeclared\n"},
        // A second word without a digit is no line reference.
        {"Vertex info: all fine\n", -11, "Vertex info: all fine\n"},
    };
    // A failing row prints its input log.
    for (const Case& c : cases) EXPECT_EQ(GLG::FixShaderLogLines(c.log, c.offset), c.fixed) << c.log;
    // CountLines counts lines with text: the empty line between b and c is not counted, but the
    // last line without a line end is, giving 3 for the second string and 0 for an empty one.
    EXPECT_EQ(GLG::CountLines(""), 0);
    EXPECT_EQ(GLG::CountLines("a\nb\n\nc"), 3);
}

// CheckExtensions fills the shared globals GLG::Caps and GLG::ExtFuncs; ForgetExtensions after
// each test keeps one test's flags and pointers from leaking into the next.
class GLExtensionTable : public ::testing::Test {
protected:
    void TearDown() override { GLG::ForgetExtensions(); }
};

// With every extension offered the check succeeds, all nine flags go on and the pointers load. The
// stat log gets a header, one "supported." line per extension in the order of AllExtensions'
// string, and a blank line. That string therefore has to list the names in the table's own order.
TEST_F(GLExtensionTable, EveryExtensionPresentSetsEveryFlagAndLogsInTableOrder) {
    gltest::FakeDriver driver;
    driver.extensions = gltest::AllExtensions();
    // The named watch follows the stat file; the unnamed one follows the log the error messages go
    // to.
    LogWatch stat("_stat.txt");
    LogWatch errors;
    EXPECT_TRUE(GLG::CheckExtensions());
    EXPECT_TRUE(GLG::Caps.shaders && GLG::Caps.cubeMaps && GLG::Caps.textures3D && GLG::Caps.twoSidedStencil &&
                GLG::Caps.atiSeparateStencil && GLG::Caps.stencilWrap && GLG::Caps.borderClamp &&
                GLG::Caps.generateMipmap && GLG::Caps.framebufferObjects);
    EXPECT_NE(GLG::ExtFuncs.glMapBufferARB, nullptr);
    EXPECT_NE(GLG::ExtFuncs.glGenerateMipmapEXT, nullptr);
    EXPECT_NE(GLG::ExtFuncs.wglSwapIntervalEXT, nullptr);
    std::string expected = "Checking OpenGL Extensions:\n";
    std::vector<std::string> names;
    // The string is split on spaces to rebuild the expected lines.
    Tokenize(gltest::AllExtensions(), names, " ");
    for (const std::string& name : names) expected += name + " supported.\n";
    EXPECT_EQ(stat.Added(), expected + "\n");
    EXPECT_EQ(errors.Added(), "");
}

// Without GL_ARB_vertex_buffer_object CheckExtensions returns false, but it still walks the rest
// of the table. Absent extensions are logged with a leading "* " and "NOT supported.", and each
// missing feature logs its own warning, twice here for the texture-edge one.
TEST_F(GLExtensionTable, NoVertexBufferObjectsFailsAndMissingOnesTurnFeaturesOff) {
    gltest::FakeDriver driver;
    driver.extensions = "GL_ARB_multitexture GL_ARB_shader_objects GL_EXT_bgra";
    LogWatch stat("_stat.txt");
    LogWatch errors;
    EXPECT_FALSE(GLG::CheckExtensions());
    EXPECT_TRUE(stat.Has("* GL_ARB_vertex_buffer_object NOT supported.\n"));
    // The two lines are adjacent, so cube maps come right after shader objects in the table.
    EXPECT_TRUE(stat.Has("GL_ARB_shader_objects supported.\n* GL_ARB_texture_cube_map NOT supported.\n"));
    // Shader objects without the shading language: no shader entry point is looked up, one message.
    EXPECT_FALSE(GLG::Caps.shaders);
    // driver.asked records each entry point name the back end looked up; a count of 0 proves the
    // lookup was skipped, not merely failed.
    EXPECT_EQ(driver.asked.count("glCreateProgramObjectARB"), 0u);
    EXPECT_EQ(GLG::ExtFuncs.glCreateProgramObjectARB, nullptr);
    EXPECT_EQ(errors.Count("Your video card doesn't support OpenGL shaders... things may not work at all.\n"), 1);
    EXPECT_EQ(errors.Count("Pathetic video card detected... some texture edges may not be correct ...\n"), 2);
    EXPECT_TRUE(errors.Has("Pathetic video card detected... mipmapping will not be available.\n"));
    EXPECT_FALSE(errors.Has("texture colors will be all wrong"));
    // The multitexturing warning stays out because GL_ARB_multitexture is in the string.
    EXPECT_FALSE(errors.Has("Ancient video card"));
    EXPECT_FALSE(GLG::Caps.textures3D || GLG::Caps.twoSidedStencil || GLG::Caps.framebufferObjects);
}

// An extension that is named but has an entry point that will not load is treated as absent: its
// flag stays off and every pointer of its group is left null, not only the missing one. A missing
// glMapBufferARB alone makes the check fail, just as an absent buffer-object extension does.
TEST_F(GLExtensionTable, AnExtensionWithAMissingEntryPointCountsAsAbsent) {
    gltest::FakeDriver driver;
    driver.extensions = gltest::AllExtensions();
    driver.missing = {"glMapBufferARB", "glClientActiveTextureARB", "glUniform1iARB", "glGenerateMipmapEXT"};
    LogWatch errors;
    EXPECT_FALSE(GLG::CheckExtensions());
    EXPECT_TRUE(errors.Has("Failed to get pointer to GL Extension function: glMapBufferARB\n"));
    // glBindBufferARB is not among the missing names, yet it is null, since it shares a group with
    // glMapBufferARB.
    EXPECT_EQ(GLG::ExtFuncs.glBindBufferARB, nullptr);
    // Likewise, glActiveTextureARB goes with the missing glClientActiveTextureARB.
    EXPECT_EQ(GLG::ExtFuncs.glActiveTextureARB, nullptr);
    EXPECT_TRUE(errors.Has("Ancient video card... doesn't support multitexturing!?  Many things may look wrong...\n"));
    // A missing glUniform1iARB turns shaders off and clears glCreateProgramObjectARB as well.
    EXPECT_FALSE(GLG::Caps.shaders);
    EXPECT_EQ(GLG::ExtFuncs.glCreateProgramObjectARB, nullptr);
    // A missing glGenerateMipmapEXT takes framebuffer objects down with it.
    EXPECT_FALSE(GLG::Caps.framebufferObjects);
    EXPECT_EQ(GLG::ExtFuncs.glBindFramebufferEXT, nullptr);
    // Features whose entry points all loaded stay on.
    EXPECT_TRUE(GLG::Caps.textures3D && GLG::Caps.cubeMaps);
    // Without multitexturing the two unit calls are skipped, not made through null.
    GLG::ActiveTexture(GL_TEXTURE1_ARB);
    GLG::ClientActiveTexture(GL_TEXTURE1_ARB);
}

}  // namespace

// The OpenGL back end's own namespace: extension entry points, capability flags, error readers,
// enumeration tables and the state the OpenGL files share. Only code/opengl includes GL headers.
#pragma once
#include <windows.h>
// clang-format off
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/wglext.h>
// clang-format on

#include <cstdint>
#include <string>
#include <vector>

#include "GDevice.h"
#include "GRenderState.h"

class LogRepeats;

namespace GLG {

// What the driver offers beyond OpenGL 1.1; all false until CheckExtensions fills them.
struct CapsFlags {
    bool shaders = false;
    bool cubeMaps = false;
    bool textures3D = false;
    bool twoSidedStencil = false;
    bool atiSeparateStencil = false;
    bool stencilWrap = false;
    bool borderClamp = false;
    bool generateMipmap = false;
    bool framebufferObjects = false;
};
extern CapsFlags Caps;

// One pointer per extension function, typed by MinGW-w64's own PFN...PROC declarations; each
// stays null unless its whole extension is present and every one of its entry points loaded.
struct ExtensionFunctions {
    // GL_ARB_vertex_buffer_object
    PFNGLBINDBUFFERARBPROC glBindBufferARB;
    PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB;
    PFNGLGENBUFFERSARBPROC glGenBuffersARB;
    PFNGLISBUFFERARBPROC glIsBufferARB;
    PFNGLBUFFERDATAARBPROC glBufferDataARB;
    PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB;
    PFNGLGETBUFFERSUBDATAARBPROC glGetBufferSubDataARB;
    PFNGLMAPBUFFERARBPROC glMapBufferARB;
    PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB;
    PFNGLGETBUFFERPARAMETERIVARBPROC glGetBufferParameterivARB;
    PFNGLGETBUFFERPOINTERVARBPROC glGetBufferPointervARB;
    // GL_ARB_multitexture
    PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
    PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB;
    PFNGLMULTITEXCOORD1FARBPROC glMultiTexCoord1fARB;
    PFNGLMULTITEXCOORD2FVARBPROC glMultiTexCoord2fvARB;
    PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB;
    PFNGLMULTITEXCOORD3FVARBPROC glMultiTexCoord3fvARB;
    PFNGLMULTITEXCOORD3FARBPROC glMultiTexCoord3fARB;
    PFNGLMULTITEXCOORD4FVARBPROC glMultiTexCoord4fvARB;
    PFNGLMULTITEXCOORD4FARBPROC glMultiTexCoord4fARB;
    // GL_ARB_shader_objects
    PFNGLCREATEPROGRAMOBJECTARBPROC glCreateProgramObjectARB;
    PFNGLCREATESHADEROBJECTARBPROC glCreateShaderObjectARB;
    PFNGLDELETEOBJECTARBPROC glDeleteObjectARB;
    PFNGLSHADERSOURCEARBPROC glShaderSourceARB;
    PFNGLCOMPILESHADERARBPROC glCompileShaderARB;
    PFNGLATTACHOBJECTARBPROC glAttachObjectARB;
    PFNGLLINKPROGRAMARBPROC glLinkProgramARB;
    PFNGLUSEPROGRAMOBJECTARBPROC glUseProgramObjectARB;
    PFNGLGETOBJECTPARAMETERFVARBPROC glGetObjectParameterfvARB;
    PFNGLGETOBJECTPARAMETERIVARBPROC glGetObjectParameterivARB;
    PFNGLGETINFOLOGARBPROC glGetInfoLogARB;
    PFNGLGETUNIFORMLOCATIONARBPROC glGetUniformLocationARB;
    PFNGLUNIFORMMATRIX4FVARBPROC glUniformMatrix4fvARB;
    PFNGLUNIFORMMATRIX3FVARBPROC glUniformMatrix3fvARB;
    PFNGLUNIFORMMATRIX2FVARBPROC glUniformMatrix2fvARB;
    PFNGLUNIFORM4FVARBPROC glUniform4fvARB;
    PFNGLUNIFORM3FVARBPROC glUniform3fvARB;
    PFNGLUNIFORM2FVARBPROC glUniform2fvARB;
    PFNGLUNIFORM1FVARBPROC glUniform1fvARB;
    PFNGLUNIFORM1IARBPROC glUniform1iARB;
    // WGL_EXT_swap_control
    PFNWGLSWAPINTERVALEXTPROC wglSwapIntervalEXT;
    // GL_EXT_texture3D
    PFNGLTEXIMAGE3DEXTPROC glTexImage3DEXT;
    // GL_ATI_separate_stencil
    PFNGLSTENCILOPSEPARATEATIPROC glStencilOpSeparateATI;
    // GL_EXT_stencil_two_side
    PFNGLACTIVESTENCILFACEEXTPROC glActiveStencilFaceEXT;
    // GL_EXT_framebuffer_object
    PFNGLISRENDERBUFFEREXTPROC glIsRenderbufferEXT;
    PFNGLBINDRENDERBUFFEREXTPROC glBindRenderbufferEXT;
    PFNGLDELETERENDERBUFFERSEXTPROC glDeleteRenderbuffersEXT;
    PFNGLGENRENDERBUFFERSEXTPROC glGenRenderbuffersEXT;
    PFNGLRENDERBUFFERSTORAGEEXTPROC glRenderbufferStorageEXT;
    PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC glGetRenderbufferParameterivEXT;
    PFNGLISFRAMEBUFFEREXTPROC glIsFramebufferEXT;
    PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT;
    PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT;
    PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT;
    PFNGLFRAMEBUFFERTEXTURE3DEXTPROC glFramebufferTexture3DEXT;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC glFramebufferRenderbufferEXT;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC glGetFramebufferAttachmentParameterivEXT;
    PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmapEXT;
};
extern ExtensionFunctions ExtFuncs;

// The words of GL_EXTENSIONS in their order.
extern std::vector<std::string> ExtensionList;

// The platform calls the extension and error code reads; tests put their own in to play a driver.
struct PlatformSources {
    const GLubyte*(APIENTRY* getString)(GLenum name);
    GLenum(APIENTRY* getError)();
    PROC(WINAPI* getProcAddress)(LPCSTR name);
};
// Null puts the real ones back.
void SetPlatformSourcesForTests(const PlatformSources* sources);
const PlatformSources& Sources();

// A driver string; "" when the driver gives none.
std::string GetString(GLenum name);

// --- start and frames ----------------------------------------------------------------------------
bool Init(HWND window, const Setup* setup);
bool BeginFrame(float seconds, bool countStatistics, bool allowReset);
void EndFrame0();
void EndFrame1();
// The OpenGL program's start-up check: the system report; never asks for a warning box.
bool SystemCheck(int* vertexProcessing, std::string* warning);
// ATI drivers whose version string's first word has a third part below 5646 are old.
bool IsOlderDriver(const std::string& vendor, const std::string& version);
// The window the foundation was started on (the main window); null before Init.
HWND Window();

// --- extensions ----------------------------------------------------------------------------------
// wglGetProcAddress with its failure logged; one instance per pointer type.
PROC GetExtProc(const char* name);
template <class Function>
Function GetExtFunc(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetExtProc(name)));
}
bool IsExtensionSupported(const std::string& name);
// Fills the list, the entry points and the flags; false without vertex buffer objects.
bool CheckExtensions();
// Empties the list, the entry points and the flags (a shut-down foundation, or a test's next driver).
void ForgetExtensions();

// --- errors --------------------------------------------------------------------------------------
// The text of an OpenGL error code; "...unknown error...\n" for a code without one.
const char* ErrorTexts(GLenum code);
// Appends the text of each pending error (only the first with firstOnly); false when there was none.
// A driver that never stops raising errors is reported through repeats, the caller's limit (the run's
// for a call made at every frame), or straight to the log without one; so is it by ClearErrors.
bool GetErrors(std::string& text, bool firstOnly, LogRepeats* repeats = nullptr);
void ClearErrors(LogRepeats* repeats = nullptr);
// Logs the pending errors under the label; true when there was one. A check that is part of a load
// under a repeat limit logs through it: its kind is the label and the first error, and only a report
// written whole walks the call stack.
bool CheckErrors(const std::string& label, bool printCallStack, LogRepeats* repeats = nullptr);

// --- enumeration tables --------------------------------------------------------------------------
// States 6 to 8 have no capability: 0.
GLenum StateToGL(G::State state);
GLenum CompareFuncToGL(G::CompareFunc func);
G::CompareFunc CompareFuncFromGL(GLenum value);  // not in the table: 7
GLenum StencilOpToGL(G::StencilOp op);
G::StencilOp StencilOpFromGL(GLenum value);  // not in the table: 7
GLenum BlendFactorToGL(G::BlendFactor factor);

// --- state shared between the OpenGL files -------------------------------------------------------
// The texture target that each stage last enabled (GL_TEXTURE_1D before any).
constexpr int kTextureStages = 8;
extern GLenum StageTargets[kTextureStages];
// The two multitexture calls, skipped when the driver has no multitexturing.
void ActiveTexture(GLenum unit);
void ClientActiveTexture(GLenum unit);
// Disables the client arrays of texture units 3 to 0, colour, normal and position; unit 0 stays
// the active client unit.
void DisableClientArrays();
// Forgets every piece of back-end state, so a test program can start the foundation again.
void ResetForTests();

}  // namespace GLG

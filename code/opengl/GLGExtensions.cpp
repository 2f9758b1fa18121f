// OpenGL extensions: the table of extensions tested at start-up, their entry points and the
// capability flags the other OpenGL files read.
#include <cstdint>

#include "GLG.h"
#include "LogFile.h"
#include "Utilities.h"

namespace GLG {

// Filled by CheckExtensions and reset to defaults by ForgetExtensions; the render-state and device
// code read them.
CapsFlags Caps;
// Every pointer is null unless its whole extension group loaded.
ExtensionFunctions ExtFuncs = {};
// The words of GL_EXTENSIONS, searched by IsExtensionSupported.
std::vector<std::string> ExtensionList;

namespace {

const PlatformSources kRealSources = {glGetString, glGetError, wglGetProcAddress};
// Points at the real platform calls unless a test replaces them through
// SetPlatformSourcesForTests.
const PlatformSources* g_sources = &kRealSources;

// Loads (or, with load false, clears) the entry points of one extension group.
struct Loader {
    // True looks each entry point up; false writes null to it.
    bool load;
    // Stays true only while every slot has been filled.
    bool complete = true;

    template <class Function>
    void operator()(Function& slot, const char* name) {
        slot = load ? GetExtFunc<Function>(name) : nullptr;
        if (!slot) complete = false;
    }
};

// An extension counts as present only with all of its entry points: a partial one is cleared.
template <class Group>
bool LoadGroup(Group group) {
    // A partial group is cleared by running the same group again with a clearing loader, so no
    // stray pointer from it survives.
    Loader loader{true};
    group(loader);
    if (loader.complete) return true;
    Loader clear{false};
    group(clear);
    return false;
}

// Each group lists its entry points once, and the same list serves both loading and clearing, so a
// name added here is covered by both.
void VertexBufferObject(Loader& f) {
    f(ExtFuncs.glBindBufferARB, "glBindBufferARB");
    f(ExtFuncs.glDeleteBuffersARB, "glDeleteBuffersARB");
    f(ExtFuncs.glGenBuffersARB, "glGenBuffersARB");
    f(ExtFuncs.glIsBufferARB, "glIsBufferARB");
    f(ExtFuncs.glBufferDataARB, "glBufferDataARB");
    f(ExtFuncs.glBufferSubDataARB, "glBufferSubDataARB");
    f(ExtFuncs.glGetBufferSubDataARB, "glGetBufferSubDataARB");
    f(ExtFuncs.glMapBufferARB, "glMapBufferARB");
    f(ExtFuncs.glUnmapBufferARB, "glUnmapBufferARB");
    f(ExtFuncs.glGetBufferParameterivARB, "glGetBufferParameterivARB");
    f(ExtFuncs.glGetBufferPointervARB, "glGetBufferPointervARB");
}

void Multitexture(Loader& f) {
    f(ExtFuncs.glActiveTextureARB, "glActiveTextureARB");
    f(ExtFuncs.glClientActiveTextureARB, "glClientActiveTextureARB");
    f(ExtFuncs.glMultiTexCoord1fARB, "glMultiTexCoord1fARB");
    f(ExtFuncs.glMultiTexCoord2fvARB, "glMultiTexCoord2fvARB");
    f(ExtFuncs.glMultiTexCoord2fARB, "glMultiTexCoord2fARB");
    f(ExtFuncs.glMultiTexCoord3fvARB, "glMultiTexCoord3fvARB");
    f(ExtFuncs.glMultiTexCoord3fARB, "glMultiTexCoord3fARB");
    f(ExtFuncs.glMultiTexCoord4fvARB, "glMultiTexCoord4fvARB");
    f(ExtFuncs.glMultiTexCoord4fARB, "glMultiTexCoord4fARB");
}

void ShaderObjects(Loader& f) {
    f(ExtFuncs.glCreateProgramObjectARB, "glCreateProgramObjectARB");
    f(ExtFuncs.glCreateShaderObjectARB, "glCreateShaderObjectARB");
    f(ExtFuncs.glDeleteObjectARB, "glDeleteObjectARB");
    f(ExtFuncs.glShaderSourceARB, "glShaderSourceARB");
    f(ExtFuncs.glCompileShaderARB, "glCompileShaderARB");
    f(ExtFuncs.glAttachObjectARB, "glAttachObjectARB");
    f(ExtFuncs.glLinkProgramARB, "glLinkProgramARB");
    f(ExtFuncs.glUseProgramObjectARB, "glUseProgramObjectARB");
    f(ExtFuncs.glGetObjectParameterfvARB, "glGetObjectParameterfvARB");
    f(ExtFuncs.glGetObjectParameterivARB, "glGetObjectParameterivARB");
    f(ExtFuncs.glGetInfoLogARB, "glGetInfoLogARB");
    f(ExtFuncs.glGetUniformLocationARB, "glGetUniformLocationARB");
    f(ExtFuncs.glUniformMatrix4fvARB, "glUniformMatrix4fvARB");
    f(ExtFuncs.glUniformMatrix3fvARB, "glUniformMatrix3fvARB");
    f(ExtFuncs.glUniformMatrix2fvARB, "glUniformMatrix2fvARB");
    f(ExtFuncs.glUniform4fvARB, "glUniform4fvARB");
    f(ExtFuncs.glUniform3fvARB, "glUniform3fvARB");
    f(ExtFuncs.glUniform2fvARB, "glUniform2fvARB");
    f(ExtFuncs.glUniform1fvARB, "glUniform1fvARB");
    f(ExtFuncs.glUniform1iARB, "glUniform1iARB");
}

void SwapControl(Loader& f) { f(ExtFuncs.wglSwapIntervalEXT, "wglSwapIntervalEXT"); }
void Texture3D(Loader& f) { f(ExtFuncs.glTexImage3DEXT, "glTexImage3DEXT"); }
void AtiSeparateStencil(Loader& f) { f(ExtFuncs.glStencilOpSeparateATI, "glStencilOpSeparateATI"); }
void StencilTwoSide(Loader& f) { f(ExtFuncs.glActiveStencilFaceEXT, "glActiveStencilFaceEXT"); }

void FramebufferObject(Loader& f) {
    f(ExtFuncs.glIsRenderbufferEXT, "glIsRenderbufferEXT");
    f(ExtFuncs.glBindRenderbufferEXT, "glBindRenderbufferEXT");
    f(ExtFuncs.glDeleteRenderbuffersEXT, "glDeleteRenderbuffersEXT");
    f(ExtFuncs.glGenRenderbuffersEXT, "glGenRenderbuffersEXT");
    f(ExtFuncs.glRenderbufferStorageEXT, "glRenderbufferStorageEXT");
    f(ExtFuncs.glGetRenderbufferParameterivEXT, "glGetRenderbufferParameterivEXT");
    f(ExtFuncs.glIsFramebufferEXT, "glIsFramebufferEXT");
    f(ExtFuncs.glBindFramebufferEXT, "glBindFramebufferEXT");
    f(ExtFuncs.glDeleteFramebuffersEXT, "glDeleteFramebuffersEXT");
    f(ExtFuncs.glGenFramebuffersEXT, "glGenFramebuffersEXT");
    f(ExtFuncs.glCheckFramebufferStatusEXT, "glCheckFramebufferStatusEXT");
    f(ExtFuncs.glFramebufferTexture2DEXT, "glFramebufferTexture2DEXT");
    f(ExtFuncs.glFramebufferTexture3DEXT, "glFramebufferTexture3DEXT");
    f(ExtFuncs.glFramebufferRenderbufferEXT, "glFramebufferRenderbufferEXT");
    f(ExtFuncs.glGetFramebufferAttachmentParameterivEXT, "glGetFramebufferAttachmentParameterivEXT");
    f(ExtFuncs.glGenerateMipmapEXT, "glGenerateMipmapEXT");
}

// Present and every entry point loaded.
template <class Group>
bool SupportedWithEntries(const char* name, Group group) {
    // Short-circuit: entry points are looked up only for extensions the list names.
    return IsExtensionSupported(name) && LoadGroup(group);
}

const char kEdgesMessage[] = "Pathetic video card detected... some texture edges may not be correct ...\n";

}  // namespace

// Null puts the real sources back.
void SetPlatformSourcesForTests(const PlatformSources* sources) { g_sources = sources ? sources : &kRealSources; }
const PlatformSources& Sources() { return *g_sources; }

std::string GetString(GLenum name) {
    const GLubyte* text = Sources().getString(name);
    // A null string from the driver becomes an empty string.
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

PROC GetExtProc(const char* name) {
    PROC proc = Sources().getProcAddress(name);
    // Some drivers answer a failed lookup with a small number or -1 instead of null.
    const intptr_t value = reinterpret_cast<intptr_t>(proc);
    // With 1, 2, 3 and -1 treated as null, such a failure is logged like any missing entry point.
    if (value == 1 || value == 2 || value == 3 || value == -1) proc = nullptr;
    if (!proc) ErrorLog << "Failed to get pointer to GL Extension function: " << name << "\n";
    return proc;
}

bool IsExtensionSupported(const std::string& name) {
    // Compares whole words, ignoring case, one word at a time; each query writes a line to
    // StatLog, found or not.
    for (const std::string& word : ExtensionList) {
        if (_stricmp(word.c_str(), name.c_str()) == 0) {
            StatLog << name << " supported.\n";
            return true;
        }
    }
    StatLog << "* " << name << " NOT supported.\n";
    return false;
}

void ActiveTexture(GLenum unit) {
    // Without multitexturing these calls do nothing.
    if (ExtFuncs.glActiveTextureARB) ExtFuncs.glActiveTextureARB(unit);
}

void ClientActiveTexture(GLenum unit) {
    if (ExtFuncs.glClientActiveTextureARB) ExtFuncs.glClientActiveTextureARB(unit);
}

void ForgetExtensions() {
    Caps = CapsFlags();
    ExtFuncs = ExtensionFunctions();
    // Swapping with an empty vector releases the list's memory, not just its contents.
    std::vector<std::string>().swap(ExtensionList);
}

bool CheckExtensions() {
    // Every earlier result is dropped first, so a second check starts from defaults.
    ForgetExtensions();
    StatLog << "Checking OpenGL Extensions:\n";
    Tokenize(GetString(GL_EXTENSIONS), ExtensionList, " \t\n");

    // Kept for the return value: this is the one extension whose absence fails CheckExtensions.
    const bool vertexBuffers = SupportedWithEntries("GL_ARB_vertex_buffer_object", VertexBufferObject);
    if (!SupportedWithEntries("GL_ARB_multitexture", Multitexture))
        ErrorLog << "Ancient video card... doesn't support multitexturing!?  Many things may look wrong...\n";

    // Starts true and is cleared by a missing shading language or a failed shader-object load.
    Caps.shaders = true;
    if (!IsExtensionSupported("GL_ARB_shading_language_100")) Caps.shaders = false;
    // The shader objects' entry points are looked up only when the shading language is there too.
    if (!IsExtensionSupported("GL_ARB_shader_objects") || !Caps.shaders || !LoadGroup(ShaderObjects)) {
        Caps.shaders = false;
        ErrorLog << "Your video card doesn't support OpenGL shaders... things may not work at all.\n";
    }

    // Set from the name alone; cube maps need no entry points here.
    if (IsExtensionSupported("GL_ARB_texture_cube_map")) Caps.cubeMaps = true;
    // The result is not kept; Init tests the wglSwapIntervalEXT pointer instead.
    SupportedWithEntries("WGL_EXT_swap_control", SwapControl);
    Caps.textures3D = SupportedWithEntries("GL_EXT_texture3D", Texture3D);

    // Either extension sets twoSidedStencil; atiSeparateStencil marks the ATI one, which the
    // stencil setters prefer when both loaded.
    Caps.twoSidedStencil = false;
    if (SupportedWithEntries("GL_ATI_separate_stencil", AtiSeparateStencil)) {
        Caps.twoSidedStencil = true;
        Caps.atiSeparateStencil = true;
    }
    if (SupportedWithEntries("GL_EXT_stencil_two_side", StencilTwoSide)) Caps.twoSidedStencil = true;
    // Wrapping stencil operations need no entry points, so only the name is checked.
    Caps.stencilWrap = IsExtensionSupported("GL_EXT_stencil_wrap");

    // A card lacking both mirrored repeat and border clamp logs kEdgesMessage twice.
    if (!IsExtensionSupported("GL_ARB_texture_mirrored_repeat")) ErrorLog << kEdgesMessage;
    if (IsExtensionSupported("GL_ARB_texture_border_clamp"))
        Caps.borderClamp = true;
    else
        ErrorLog << kEdgesMessage;
    if (!IsExtensionSupported("GL_EXT_bgra"))
        ErrorLog << "Pathetic video card detected... texture colors will be all wrong, if they even work.\n";
    if (IsExtensionSupported("GL_SGIS_generate_mipmap"))
        Caps.generateMipmap = true;
    else
        ErrorLog << "Pathetic video card detected... mipmapping will not be available.\n";
    // Set only when all sixteen framebuffer entry points load.
    Caps.framebufferObjects = SupportedWithEntries("GL_EXT_framebuffer_object", FramebufferObject);
    // The results are discarded; these two calls only record support in StatLog.
    IsExtensionSupported("GL_ARB_occlusion_query");
    IsExtensionSupported("GL_ARB_texture_compression");

    StatLog << "\n";
    return vertexBuffers;
}

}  // namespace GLG

// Test helpers of the OpenGL back end: the neutral device fixture, and a driver played through the
// injected platform sources.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <deque>
#include <set>
#include <string>

#include "DeviceFixture.h"
#include "G.h"
#include "GLG.h"
#include "TestWindow.h"

namespace gltest {

// Packed 0xFFRRGGBB of a pixel of the current draw target, y from the top.
inline uint32_t ReadPixel(int x, int y) { return testutil::ReadBackBufferPixel(x, y); }
using testutil::ColorNear;

inline GLint Int(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// A driver played by the test: its extension string, its pending error codes and the entry points
// it offers (every name but the missing ones), while the real driver answers everything else.
struct FakeDriver {
    std::string extensions;
    std::deque<GLenum> errors;
    bool endlessErrors = false;
    std::set<std::string> missing;
    std::set<std::string> asked;

    static FakeDriver*& Current() {
        static FakeDriver* current = nullptr;
        return current;
    }
    static const GLubyte* APIENTRY GetString(GLenum name) {
        if (name == GL_EXTENSIONS) return reinterpret_cast<const GLubyte*>(Current()->extensions.c_str());
        return glGetString(name);
    }
    static GLenum APIENTRY GetError() {
        FakeDriver* driver = Current();
        if (driver->endlessErrors) return GL_INVALID_VALUE;
        if (driver->errors.empty()) return GL_NO_ERROR;
        GLenum code = driver->errors.front();
        driver->errors.pop_front();
        return code;
    }
    static PROC WINAPI GetProcAddress(LPCSTR name) {
        FakeDriver* driver = Current();
        driver->asked.insert(name);
        if (driver->missing.count(name)) return nullptr;
        if (PROC real = wglGetProcAddress(name)) return real;
        // Without a context nothing is called: any non-null pointer stands for a found entry point.
        return reinterpret_cast<PROC>(reinterpret_cast<void*>(&FakeDriver::GetError));
    }

    FakeDriver() {
        Current() = this;
        static const GLG::PlatformSources sources = {GetString, GetError, GetProcAddress};
        GLG::SetPlatformSourcesForTests(&sources);
    }
    ~FakeDriver() {
        GLG::SetPlatformSourcesForTests(nullptr);
        Current() = nullptr;
    }
};

// Every extension the back end tests, in its table's order.
inline const char* AllExtensions() {
    return "GL_ARB_vertex_buffer_object GL_ARB_multitexture GL_ARB_shading_language_100 GL_ARB_shader_objects "
           "GL_ARB_texture_cube_map WGL_EXT_swap_control GL_EXT_texture3D GL_ATI_separate_stencil "
           "GL_EXT_stencil_two_side GL_EXT_stencil_wrap GL_ARB_texture_mirrored_repeat GL_ARB_texture_border_clamp "
           "GL_EXT_bgra GL_SGIS_generate_mipmap GL_EXT_framebuffer_object GL_ARB_occlusion_query "
           "GL_ARB_texture_compression";
}

}  // namespace gltest

// A started OpenGL foundation on a hidden window for each test; shut down after it.
using GLFixture = DeviceFixture;

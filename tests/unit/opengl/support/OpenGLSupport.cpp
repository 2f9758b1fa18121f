// The OpenGL back end's test support: reset, device capabilities and read-back with glReadPixels.
#include "BackEndSupport.h"
#include "GLG.h"

namespace testutil {

void ResetBackEnd() { GLG::ResetForTests(); }

// The OpenGL start reads its capabilities itself (the extension table).
void TakeDeviceCapabilities() {}

bool ReadBackBuffer(std::vector<uint32_t>& pixels, uint32_t& width, uint32_t& height) {
    pixels.clear();
    width = height = 0;
    if (!G::IsInitialized()) return false;
    // The current target: the back buffer, or the framebuffer of a render texture being drawn into.
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    GLint box[4] = {};
    glGetIntegerv(GL_VIEWPORT, box);
    uint32_t w = G::GetSetup()->width, h = G::GetSetup()->height;
    if (framebuffer) {
        w = uint32_t(box[0] + box[2]);
        h = uint32_t(box[1] + box[3]);
    } else {
        glReadBuffer(GL_BACK);
    }
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (glGetError() != GL_NO_ERROR) return false;
    // OpenGL's rows run bottom first.
    pixels.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = rgba.data() + size_t(h - 1 - y) * w * 4;
        for (uint32_t x = 0; x < w; ++x)
            pixels[size_t(y) * w + x] =
                0xFF000000u | uint32_t(row[x * 4]) << 16 | uint32_t(row[x * 4 + 1]) << 8 | row[x * 4 + 2];
    }
    width = w;
    height = h;
    return true;
}

const char* ExpectedResourceWord() { return "GL"; }

}  // namespace testutil

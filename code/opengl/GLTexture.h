// OpenGL textures: the back-end parts of texture records and locks, and the stage helpers that
// render textures share.
#pragma once
#include <cstdint>

#include "GLG.h"
#include "GTexture.h"

struct STex_API_Data {
    uint32_t name = 0;                // the texture object
    uint32_t* copy = nullptr;         // the texels in system memory, uploaded when a lock for writing ends
    uint32_t target = GL_TEXTURE_2D;  // GL_TEXTURE_2D, GL_TEXTURE_3D_EXT or GL_TEXTURE_CUBE_MAP_ARB
    uint32_t internalFormat = GL_RGBA;
    uint32_t sourceFormat = GL_BGRA_EXT;
};

struct STexLock_API_Data {
    uint8_t write = 0;
    uint8_t touched[6] = {};  // cube faces handed out by GetCubeFaceData
};

namespace GLG {

// Logs and refuses a texture stage outside 0 to 7.
bool CheckStage(int stage);
// Binds a texture to its target on the stage; stage 0 switches its enabled target to it, the
// other stages keep every target disabled.
void EnableStageTarget(int stage, GLenum target, GLuint name);

}  // namespace GLG

// OpenGL textures: texture objects with a system-memory copy of their texels, loaded through GDI+
// images or created empty (2D, 3D, cube), bound per stage and filled through locks.
#include "GLTexture.h"

#include <cstring>

#include "CCritSec.h"
#include "CMemMan.h"
#include "GBackEnd.h"
#include "ImageLoader.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "Utilities.h"

namespace GLG {
// Each stage starts recorded as GL_TEXTURE_1D, the same value EnableStageTarget stores when it
// leaves a stage with no target enabled; only stage 0 ever records another target.
GLenum StageTargets[kTextureStages] = {GL_TEXTURE_1D, GL_TEXTURE_1D, GL_TEXTURE_1D, GL_TEXTURE_1D,
                                       GL_TEXTURE_1D, GL_TEXTURE_1D, GL_TEXTURE_1D, GL_TEXTURE_1D};
}  // namespace GLG

namespace {

using GLG::Caps;
using GLG::ExtFuncs;

// One row of the creation table: the internal format asked of OpenGL, the byte layout of the
// system copy, and the bytes each texel takes there, which size the copy.
struct TypeFormats {
    GLenum internalFormat;
    GLenum sourceFormat;
    uint32_t bytesPerTexel;
};

// Indexed by G::TextureType from alpha on; 32-bit texels are the bytes blue, green, red, alpha,
// which is a packed 0xAARRGGBB value in memory.
constexpr TypeFormats kTypeFormats[] = {
    {GL_ALPHA, GL_ALPHA, 1},    // 2 alpha
    {GL_RGB, GL_BGRA_EXT, 4},   // 3 RGB
    {GL_RGBA, GL_BGRA_EXT, 4},  // 4 RGBA
    {GL_RGBA, GL_BGRA_EXT, 4},  // 5 cube, every face
};

void LogCallStack() { ErrorLog << "  -call stack:\n" << GetCallStack() << "\n"; }

// The value starts at 0, so a name the driver does not answer yields 0, which LargestSide passes
// on as "no limit known".
GLint ReadInt(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Bytes of the system copy of a texture, computed in 64 bits.
uint64_t CopyBytes(const G::TextureData& record, uint32_t bytesPerTexel) {
    // Widening the first factor makes the whole product 64-bit, so CreateTexture can refuse sizes
    // past 32 bits; e.g. a 64 x 64 cube of 4-byte texels is 64*64*1*6*4 = 98304 bytes, while a
    // 65536 x 65536 RGBA 2D texture is 2^34 bytes.
    return uint64_t(record.createdWidth) * record.createdHeight * record.depth *
           (record.type == G::TEXTYPE_CUBE ? 6 : 1) * bytesPerTexel;
}

// The largest side the driver takes for the target (0 when it does not say).
uint32_t LargestSide(GLenum target) {
    if (target == GL_TEXTURE_3D_EXT) return uint32_t(ReadInt(GL_MAX_3D_TEXTURE_SIZE_EXT));
    if (target == GL_TEXTURE_CUBE_MAP_ARB) return uint32_t(ReadInt(GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB));
    // 3D and cube targets have their own limits; every other target, 2D included, falls to
    // GL_MAX_TEXTURE_SIZE.
    return uint32_t(ReadInt(GL_MAX_TEXTURE_SIZE));
}

void DeleteObjects(STex_API_Data* api) {
    // The OpenGL name is deleted only while a context exists, but it is zeroed either way, which
    // Recreate and IsEmpty read as "no texture object".
    if (api->name && G::IsInitialized()) glDeleteTextures(1, &api->name);
    api->name = 0;
}

// Uploads level 0 from the copy; cube faces only where the lock handed them out.
void Upload(const G::TextureData& record, const STexLock_API_Data& lock) {
    const STex_API_Data& api = *record.api;
    const GLsizei width = GLsizei(record.createdWidth), height = GLsizei(record.createdHeight);
    glBindTexture(api.target, api.name);
    // Copy rows are packed with no padding (an alpha texture 3 wide has 3-byte rows), so unpack
    // alignment must be 1 rather than the default 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (api.target == GL_TEXTURE_CUBE_MAP_ARB) {
        // The copy is uint32_t words and cube texels are 4 bytes, so face f starts f * width *
        // height words in; for 64 x 64 faces, face 2 starts at word 8192, byte 32768, the same
        // place GetCubeFaceData hands out.
        const size_t faceWords = size_t(width) * size_t(height);
        for (int face = 0; face < 6; ++face)
            if (lock.touched[face])
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, GLint(api.internalFormat), width, height, 0,
                             api.sourceFormat, GL_UNSIGNED_BYTE, api.copy + faceWords * face);
    } else if (api.target == GL_TEXTURE_3D_EXT) {
        // Without the 3D entry point the upload is skipped and the OpenGL texture keeps its old
        // contents.
        if (ExtFuncs.glTexImage3DEXT)
            ExtFuncs.glTexImage3DEXT(GL_TEXTURE_3D_EXT, 0, api.internalFormat, width, height, GLsizei(record.depth), 0,
                                     api.sourceFormat, GL_UNSIGNED_BYTE, api.copy);
    } else {
        // Level 0 is re-specified whole; where GL_GENERATE_MIPMAP_SGIS was set at creation, the
        // driver rebuilds the lower levels from it.
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(api.internalFormat), width, height, 0, api.sourceFormat, GL_UNSIGNED_BYTE,
                     api.copy);
    }
}

}  // namespace

namespace GLG {

// kTextureStages bounds the StageTargets array, so the check keeps EnableStageTarget from indexing
// past it and ActiveTexture from naming a unit past the last.
bool CheckStage(int stage) {
    if (stage >= 0 && stage < kTextureStages) return true;
    ErrorLog << "Error: texture stage " << stage << " is not one of 0 to 7.\n";
    LogCallStack();
    return false;
}

void EnableStageTarget(int stage, GLenum target, GLuint name) {
    // The unit is selected first because glBindTexture, glEnable and glDisable all act on the
    // active unit.
    ActiveTexture(GL_TEXTURE0_ARB + stage);
    glBindTexture(target, name);
    // Fixed-function texturing uses the highest enabled target on a unit (cube over 3D over 2D),
    // so a different target left enabled would hide or override the one just bound.
    if (StageTargets[stage] != target) glDisable(StageTargets[stage]);
    // Units 1 to 7 hold textures for shaders (a chunk's normal map); as the Direct3D device's
    // stages 1 to 7, they take no part in fixed-function drawing, or a normal map would tint its
    // chunk and everything drawn after it.
    if (stage != 0) {
        glDisable(target);
        StageTargets[stage] = GL_TEXTURE_1D;
        return;
    }
    // Stage 0 enables the new target and records it, so the next bind with another target knows
    // what to disable.
    glEnable(target);
    StageTargets[stage] = target;
}

}  // namespace GLG

namespace G {

// Load never applies a colour key; LoadCC is the colour-keyed path.
bool Texture::Load(const std::string& file, TextureType type, bool mipmaps, bool smooth, LogRepeats* repeats) {
    return LoadFile(file, false, type, mipmaps, smooth, repeats);
}

// Colour-keyed images load without mipmaps, and their U and V addressing is then clamped, so
// sampling at an edge does not blend in texels from the opposite side; W stays repeating, which
// only 3D textures use.
bool Texture::LoadCC(const std::string& file) {
    if (!LoadFile(file, true, TEXTYPE_FILE, false, false)) return false;
    SetWrap(false, false, true);
    return true;
}

bool BackEnd::LoadTextureFile(Texture& texture, const std::string& file, bool colourKey, TextureType, bool mipmaps,
                              bool, LogRepeats* repeats) {
    // The extension is compared case-insensitively, so "a.T3D" also takes the 3D path, which
    // refuses a colour key before loading anything.
    if (_stricmp(GetExtension(file).c_str(), "t3d") == 0) {
        if (colourKey) {
            WriteRepeatedLine(repeats, ErrorLog, "Color key not supported on 3d textures.");
            return false;
        }
        const bool loaded = Load3DTexture(&texture, file, mipmaps, repeats);
        if (loaded && texture.GetData()) texture.GetData()->fileName = file;
        return loaded;
    }

    LoadedImage image;
    if (!image.Load(file, repeats)) return false;
    if (!CheckImageSides(file, image.width, image.height, repeats)) return false;

    // An 8-bit image whose index bytes could not be read becomes an RGBA texture of its pixels.
    const bool indexed = image.channels == 1 && image.indices;
    // Type choice, traced: a 3-channel image without a key becomes RGB; the same image with a key
    // becomes RGBA so keyed texels can get alpha 0; an 8-bit image with its index bytes becomes an
    // alpha texture; everything else RGBA.
    TextureType made = TEXTYPE_RGBA;
    if (image.channels == 3 && !colourKey) made = TEXTYPE_RGB;
    if (indexed) made = TEXTYPE_ALPHA;
    if (!texture.Create(image.width, image.height, made, 1, mipmaps, repeats)) return false;

    // Errors are cleared first so the check after the block reports only what this upload raised.
    GLG::ClearErrors(repeats);
    {
        // The lock is opened for writing inside its own block, so its destructor uploads the copy
        // before CheckErrors below runs.
        TextureLock texels(&texture, false, true, repeats);
        void* bits = nullptr;
        uint32_t pitch = 0, slicePitch = 0, bitsPerPixel = 0;
        if (texels.GetData(&bits, &pitch, &slicePitch, &bitsPerPixel, nullptr, nullptr, nullptr)) {
            const size_t count = size_t(image.width) * image.height;
            // The lock reports 8 bits only for alpha textures, which this function makes only for
            // indexed images, so index bytes go in one per texel; otherwise four bytes per pixel
            // are copied.
            if (bitsPerPixel == 8) {
                memcpy(bits, image.indices, count);
                if (colourKey)
                    WriteRepeated(repeats, ErrorLog, "8bpp images can't have a color key applied... ignoring it on:",
                                  "8bpp images can't have a color key applied... ignoring it on: " + file + "\n");
            } else {
                uint32_t* texel = static_cast<uint32_t*>(bits);
                memcpy(texel, image.pixels, count * 4);
                // Keying turns each opaque black texel, packed 0xFF000000, into 0, fully
                // transparent black; every other colour or alpha is left as loaded.
                if (colourKey)
                    for (size_t i = 0; i < count; ++i)
                        if (texel[i] == 0xFF000000u) texel[i] = 0;
            }
        }
    }
    // A GL error during the upload frees the whole texture and reports failure, so the caller is
    // not left holding a half-loaded texture.
    if (GLG::CheckErrors("Error loading image to texture:\n", true, repeats)) {
        texture.SRFree();
        return false;
    }
    texture.GetData()->fileName = file;
    return true;
}

// What the running driver takes; nothing before the foundation has started.
TextureLimits GetTextureLimits() {
    TextureLimits limits;
    if (!IsInitialized()) return limits;
    limits.maxWidth = limits.maxHeight = LargestSide(GL_TEXTURE_2D);
    // Without 3D texture support the volume extent is reported as 0.
    limits.maxVolumeExtent = Caps.textures3D ? LargestSide(GL_TEXTURE_3D_EXT) : 0;
    return limits;
}

const char* BackEnd::ResourceWord() { return "GL"; }

bool BackEnd::CreateTexture(Texture& texture, uint32_t width, uint32_t height, TextureType type, uint32_t depth,
                            bool mipmaps, LogRepeats* repeats) {
    // Types outside alpha to cube have no row in kTypeFormats and are refused before the table is
    // indexed.
    if (type < TEXTYPE_ALPHA || type > TEXTYPE_CUBE) {
        WriteRepeatedWithCallStack(
            repeats, ErrorLog, "Cannot create texture: a type that can't be created, only loaded",
            "Cannot create texture:\n  -type " + std::to_string(uint32_t(type)) + " can't be created, only loaded\n");
        return false;
    }
    // Mipmaps come only from GL_GENERATE_MIPMAP_SGIS, so without it a request is dropped silently
    // and only level 0 is made.
    if (!Caps.generateMipmap) mipmaps = false;
    if (depth > 1 && mipmaps) {
        WriteRepeatedLine(repeats, ErrorLog,
                          "warning: 3D textures can't be mipmapped, but was requested (no plans to implement).");
        mipmaps = false;
    }
    // Cubes need the cube-map capability, depth 1 and square faces; each failure is logged and
    // refused before any OpenGL object exists.
    if (type == TEXTYPE_CUBE) {
        if (!Caps.cubeMaps) {
            WriteRepeatedLine(repeats, ErrorLog, "Cube Maps not supported on this video card.");
            return false;
        }
        if (depth != 1) {
            WriteRepeatedLine(repeats, ErrorLog, "You can't make 3D mip maps...");
            return false;
        }
        if (width != height) {
            WriteRepeatedLine(repeats, ErrorLog, "Cube maps can't have non-square sides...");
            return false;
        }
    }
    // Depth above 1 needs 3D texture support and is refused without a message.
    if (depth > 1 && !Caps.textures3D) return false;

    // Example: a cube becomes GL_TEXTURE_CUBE_MAP_ARB, 256 x 256 x 1 becomes GL_TEXTURE_2D, 64 x
    // 64 x 16 becomes GL_TEXTURE_3D_EXT.
    const GLenum target = type == TEXTYPE_CUBE ? GL_TEXTURE_CUBE_MAP_ARB
                          : depth == 1         ? GL_TEXTURE_2D
                                               : GL_TEXTURE_3D_EXT;
    // Row type - TEXTYPE_ALPHA: RGB (3) takes row 1, a cube (5) row 3.
    const TypeFormats& formats = kTypeFormats[type - TEXTYPE_ALPHA];
    // A temporary record carries the sizes so CopyBytes can size the copy before anything is
    // allocated.
    TextureData sizes;
    sizes.createdWidth = width;
    sizes.createdHeight = height;
    sizes.depth = depth;
    sizes.type = type;
    const uint64_t copyBytes = CopyBytes(sizes, formats.bytesPerTexel);
    // Side limits are queried only with a context, and a largest side of 0 skips the side test,
    // while the 32-bit byte bound always applies: 65536 x 65536 RGBA (2^34 bytes) is refused
    // whatever the driver takes.
    const uint32_t largest = IsInitialized() ? LargestSide(target) : 0;
    if ((largest && (width > largest || height > largest || (depth > 1 && depth > largest))) ||
        copyBytes > UINT32_MAX) {
        WriteRepeatedWithCallStack(repeats, ErrorLog, "Cannot create texture: larger than the video card takes",
                                   "Cannot create texture:\n  -" + std::to_string(width) + " x " +
                                       std::to_string(height) + " x " + std::to_string(depth) +
                                       " is larger than the video card takes\n");
        return false;
    }

    // The graphics lock is held from here to the end, so the GL calls and the record fill run as
    // one step for other users of that lock.
    CCritSecLock lock(GraphicsLock());
    GLG::ClearErrors(repeats);
    GLuint name = 0;
    glGenTextures(1, &name);
    // A name of 0 means no object was made; nothing has been allocated yet, so returning is
    // enough.
    if (!name) {
        WriteRepeatedLine(repeats, ErrorLog, "glGenTextures failed... so can't make texture.");
        return false;
    }
    glBindTexture(target, name);
    // Cube maps never get automatic mipmap generation here, whatever was asked.
    if (Caps.generateMipmap)
        glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS,
                        target != GL_TEXTURE_CUBE_MAP_ARB && mipmaps ? GL_TRUE : GL_FALSE);
    // Level 0 is specified with no data, allocating storage whose texels stay undefined until a
    // write lock uploads the copy.
    if (target == GL_TEXTURE_2D) {
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(formats.internalFormat), GLsizei(width), GLsizei(height), 0,
                     formats.sourceFormat, GL_UNSIGNED_BYTE, nullptr);
    } else if (target == GL_TEXTURE_3D_EXT) {
        ExtFuncs.glTexImage3DEXT(GL_TEXTURE_3D_EXT, 0, formats.internalFormat, GLsizei(width), GLsizei(height),
                                 GLsizei(depth), 0, formats.sourceFormat, GL_UNSIGNED_BYTE, nullptr);
    } else {
        // Each of the six faces gets its own level 0, face f at GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB
        // + f, the same order Upload uses.
        for (int face = 0; face < 6; ++face)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0,
                         GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (target == GL_TEXTURE_3D_EXT) glTexParameteri(target, GL_TEXTURE_WRAP_R_EXT, GL_REPEAT);
    // GL_TEXTURE_ENV belongs to the active texture unit, not to this texture object, so modulate
    // is set on whichever unit is active.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // A creation error is only logged; the texture is still recorded and reported as made.
    GLG::CheckErrors("GL tex creation stuff:\n", false, repeats);

    texture.SRAlloc();
    texture.ClearInfo();
    TextureData* data = texture.GetData();
    data->width = data->createdWidth = width;
    data->height = data->createdHeight = height;
    data->depth = depth;
    data->type = type;
    data->mipmapped = mipmaps ? 1 : 0;
    data->api = new2(STex_API_Data, STex_API_Data);
    data->api->name = name;
    // The copy is rounded up to whole words: a 3 x 3 alpha texture needs 9 bytes and gets 3 words,
    // 12 bytes.
    data->api->copy = new2_array(uint32_t, size_t((copyBytes + 3) / 4));
    data->api->target = target;
    data->api->internalFormat = formats.internalFormat;
    data->api->sourceFormat = formats.sourceFormat;
    texture.SetWrap(true, true, true);
    // Mode 2 is linear; with mipmaps on, minification becomes GL_LINEAR_MIPMAP_LINEAR.
    texture.SetFilter(2);
    return true;
}

bool Texture::Recreate() {
    // Recreate acts only on a record whose OpenGL object is gone (ReleaseAll leaves the API data
    // with name 0) or that never had API data, and rebuilds it at depth 1 with mipmaps requested.
    if (!m_data || (m_data->api && m_data->api->name)) return false;
    return Create(m_data->width, m_data->height, m_data->type, 1, true);
}

void Texture::Set(int stage) const {
    if (!m_data) {
        ErrorLog << "Attempt to Set a texture that dosen't exist.\n";
        LogCallStack();
        return;
    }
    if (!m_data->api || !m_data->api->name) {
        ErrorLog << "Attempt to Set a texture that... isn't set up correctly somehow...\n";
        LogCallStack();
        return;
    }
    // The record is checked, then its object, then the stage; the first failure is logged with a
    // call stack.
    if (!GLG::CheckStage(stage)) return;
    GLG::EnableStageTarget(stage, m_data->api->target, m_data->api->name);
}

void Texture::Unset(int stage) {
    if (!GLG::CheckStage(stage)) return;
    GLG::ActiveTexture(GL_TEXTURE0_ARB + stage);
    // 2D is always unbound and disabled; 3D and cube only where the capability says those targets
    // exist.
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    if (Caps.textures3D) {
        glBindTexture(GL_TEXTURE_3D_EXT, 0);
        glDisable(GL_TEXTURE_3D_EXT);
    }
    if (Caps.cubeMaps) {
        glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
        glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    }
}

void Texture::SetWrap(bool wrapU, bool wrapV, bool wrapW) {
    if (!m_data || !m_data->api || !m_data->api->name) {
        ErrorLog << "SetWrapFilter cannot execute: texture not created?\n";
        LogCallStack();
        return;
    }
    const STex_API_Data& api = *m_data->api;
    // Edge clamp is used when Caps.borderClamp is set; otherwise GL_CLAMP, which with linear
    // filtering can blend the border colour in at the edges.
    const GLint clamp = Caps.borderClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    // The bind goes to the active unit, so that unit's binding changes as a side effect.
    glBindTexture(api.target, api.name);
    glTexParameteri(api.target, GL_TEXTURE_WRAP_S, wrapU ? GL_REPEAT : clamp);
    glTexParameteri(api.target, GL_TEXTURE_WRAP_T, wrapV ? GL_REPEAT : clamp);
    if (api.target == GL_TEXTURE_3D_EXT) glTexParameteri(api.target, GL_TEXTURE_WRAP_R_EXT, wrapW ? GL_REPEAT : clamp);
}

void Texture::SetFilter(int mode) {
    if (!m_data || !m_data->api || !m_data->api->name) {
        ErrorLog << "SetWrapFilter cannot execute: texture not created?\n";
        LogCallStack();
        return;
    }
    const STex_API_Data& api = *m_data->api;
    // Modes 2 and 3 give linear filtering, any other mode nearest; e.g. mode 1 on a mipmapped
    // texture yields GL_NEAREST magnification and GL_NEAREST_MIPMAP_LINEAR minification.
    const bool linear = mode == 2 || mode == 3;
    const bool mipmapped = m_data->mipmapped != 0;
    glBindTexture(api.target, api.name);
    glTexParameteri(api.target, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(api.target, GL_TEXTURE_MIN_FILTER,
                    linear ? (mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR)
                           : (mipmapped ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST));
}

// False when there is no record at all; true only for a record whose object is missing or
// released.
bool Texture::IsEmpty() const { return m_data && (!m_data->api || !m_data->api->name); }

// Without a context the record and its copy are still freed; OpenGL objects went with the context.
void Texture::SRFreeData() {
    // Stage 0 is unbound first, while a context exists, so it does not keep referring to the
    // object deleted below.
    if (IsInitialized()) Unset(0);
    if (!m_data || !m_data->api) return;
    STex_API_Data* api = m_data->api;
    DeleteObjects(api);
    if (api->copy) delete2_array(api->copy);
    delete2(api);
    m_data->api = nullptr;
}

void Texture::ReleaseAll() {
    // Only the OpenGL objects go; records, API data and copies stay, with names zeroed so Recreate
    // accepts them.
    for (TextureData* record : Registry())
        if (record->api) DeleteObjects(record->api);
}

TextureLock::TextureLock(Texture* texture, bool, bool write, LogRepeats* repeats)
    : m_bits(nullptr),
      m_rowPitch(0),
      m_slicePitch(0),
      m_bitsPerPixel(0),
      m_texture(texture),
      m_lockData(nullptr),
      m_repeats(repeats) {
    // The lock data is allocated on every path so the destructor can always free it; a failed lock
    // keeps m_bits null and GetData then returns false.
    STexLock_API_Data* lockData = new2(STexLock_API_Data, STexLock_API_Data);
    m_lockData = lockData;
    TextureData* data = texture ? texture->GetData() : nullptr;
    if (!data) {
        WriteRepeatedLineWithCallStack(repeats, ErrorLog, "Warning: attempt to lock a non-allocated texture.");
        return;
    }
    if (!data->api) return;
    CCritSecLock lock(GraphicsLock());
    lockData->write = write ? 1 : 0;
    // The lock hands out the system copy itself, so writes land there and reach OpenGL only in the
    // destructor.
    m_bits = data->api->copy;
    m_bitsPerPixel = data->type == TEXTYPE_ALPHA ? 8 : 32;
    // Example: a 100 x 50 RGBA texture gives a row pitch of 400 and a slice pitch of 20000 bytes;
    // an alpha texture of that size gives 100 and 5000.
    m_rowPitch = data->createdWidth * (m_bitsPerPixel / 8);
    m_slicePitch = m_rowPitch * data->createdHeight;
}

TextureLock::~TextureLock() {
    CCritSecLock lock(GraphicsLock());
    STexLock_API_Data* lockData = static_cast<STexLock_API_Data*>(m_lockData);
    TextureData* data = m_texture ? m_texture->GetData() : nullptr;
    // Upload happens only for a write lock on a live object with a copy and a context; a read
    // lock, or a texture freed while locked, just releases.
    if (lockData && lockData->write && data && data->api && data->api->name && data->api->copy && IsInitialized()) {
        GLG::ClearErrors(m_repeats);
        // For a cube only faces fetched through GetCubeFaceData are sent, so writing a cube
        // through GetData alone uploads nothing.
        Upload(*data, *lockData);
        GLG::CheckErrors("Texture unlock, update:\n", true, m_repeats);
    }
    m_bits = nullptr;
    if (lockData) delete2(lockData);
    m_lockData = nullptr;
}

bool TextureLock::GetData(void** bits, uint32_t* pitch, uint32_t* slicePitch, uint32_t* bitsPerPixel, uint32_t* width,
                          uint32_t* height, uint32_t* depth) {
    // Bits are written before the check so a failed lock leaves the caller's pointer null; m_bits
    // is set only when the texture had a record, so m_texture is non-null past this check.
    if (bits) *bits = m_bits;
    if (!m_bits) return false;
    const TextureData* data = m_texture->GetData();
    if (pitch) *pitch = m_rowPitch;
    if (slicePitch) *slicePitch = m_slicePitch;
    if (bitsPerPixel) *bitsPerPixel = m_bitsPerPixel;
    if (width) *width = data->createdWidth;
    if (height) *height = data->createdHeight;
    if (depth) *depth = data->depth;
    return true;
}

bool TextureLock::GetCubeFaceData(int face, void** bits, uint32_t* pitch, uint32_t* bitsPerPixel, uint32_t* width,
                                  uint32_t* height) {
    if (bits) *bits = nullptr;
    if (face < 0 || face > 5) {
        ErrorLog << "Error: cube face " << face << " is not one of 0 to 5.\n";
        LogCallStack();
        return false;
    }
    const TextureData* data = m_texture ? m_texture->GetData() : nullptr;
    // Only a cube's copy holds six faces.
    if (!data || data->type != TEXTYPE_CUBE) return false;
    // The face is marked before the pointer check, so it is uploaded at unlock even when this call
    // returns false.
    static_cast<STexLock_API_Data*>(m_lockData)->touched[face] = 1;
    if (bits) *bits = m_bits;
    if (!m_bits) return false;
    if (pitch) *pitch = m_rowPitch;
    if (bitsPerPixel) *bitsPerPixel = m_bitsPerPixel;
    if (width) *width = data->createdWidth;
    if (height) *height = data->createdHeight;
    // Faces lie one after another; for 64 x 64 faces, face 3 starts 3*64*64*4 = 49152 bytes in,
    // and each face's row pitch is its width times 4.
    if (bits) *bits = static_cast<uint8_t*>(m_bits) + size_t(face) * data->createdWidth * data->createdHeight * 4;
    return true;
}

}  // namespace G

// The texture handle and texture lock parts common to both back ends: life cycle, the rules in
// front of loading and creating, record blanking and texel access.
#include "GTexture.h"

#include <cmath>
#include <cstring>

#include "CCritSec.h"
#include "GBackEnd.h"
#include "LogFile.h"
#include "LogRepeats.h"

namespace G {

namespace {

// trunc(value x scale) with its low bits kept; NaN and values beyond the integer range go
// through a range-checked integer instead of an undefined conversion.
uint32_t ScaledChannel(float value, float scale) {
    // Computed in double, so a large float times the scale keeps its exact product before
    // truncation; for example 0.5 x 15 = 7.5 becomes 7, and 1.0 x 255 gives 255.
    double scaled = double(value) * scale;
    // Written negated so that NaN, which fails both comparisons, also returns 0.
    if (!(scaled > -2147483648.0 && scaled < 2147483648.0)) return 0;
    return uint32_t(int32_t(scaled));
}

}  // namespace

Texture::Texture() {
    if (!IsInitialized())
        ErrorLog << "Bad: texture created, but graphics is not inited.\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
}

// Never throws: a handle that outlives the foundation is reported and released all the same.
Texture::~Texture() {
    // Only reports the misuse; the release below still runs whether or not the foundation is up.
    if (!IsInitialized()) {
        ErrorLog << "Bad: texture being destructed, but graphics is not inited.\n";
        if (m_data) ErrorLog << "  -AND it still thinks it has " << BackEnd::ResourceWord() << " resources.\n";
        ErrorLog << "  -call stack:\n" << GetCallStack() << "\n";
    }
    SRFree();
}

bool Texture::LoadFile(const std::string& file, bool colourKey, TextureType type, bool mipmaps, bool smooth,
                       LogRepeats* repeats) {
    // A case-insensitive match with the name this handle already holds keeps the record and loads
    // nothing; an empty name never takes this shortcut.
    if (m_data && !file.empty() && _stricmp(m_data->fileName.c_str(), file.c_str()) == 0) return true;
    // Released before the type check, so a refused load leaves the handle empty rather than
    // holding its old record.
    SRFree();

    if (type == TEXTYPE_FREE) {
        ErrorLog << "Error: attempt to load texture of type FREE\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
        return false;
    }

    // Held across both the lookup and the back-end load, so no other holder of the lock can add a
    // record for the same file between the two.
    CCritSecLock lock(GraphicsLock());
    if (TextureData* existing = Find(file)) {
        Assign(existing);
        return true;
    }
    return BackEnd::LoadTextureFile(*this, file, colourKey, type, mipmaps, smooth, repeats);
}

bool Texture::Create(uint32_t width, uint32_t height, TextureType type, uint32_t depth, bool mipmaps,
                     LogRepeats* repeats) {
    SRFree();
    // The handle is freed first here too, so a refused size leaves it holding nothing.
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || !IsPowerOfTwo(depth)) {
        WriteRepeatedWithCallStack(repeats, ErrorLog, "Cannot create texture: dimensions must be powers of 2",
                                   "Cannot create texture:\n  -dimensions must be powers of 2\n");
        return false;
    }
    return BackEnd::CreateTexture(*this, width, height, type, depth, mipmaps, repeats);
}

bool CheckImageSides(const std::string& file, uint32_t width, uint32_t height, LogRepeats* repeats) {
    if (IsPowerOfTwo(width) && IsPowerOfTwo(height)) return true;
    WriteRepeatedWithCallStack(repeats, ErrorLog, "Unable to load image: dimensions must be powers of 2",
                               "Unable to load image \"" + file + "\"\n  -dimensions must be powers of 2\n");
    return false;
}

// Resets every field except the reference count, and releases no back-end object even though api
// is dropped.
void Texture::ClearInfo() {
    if (!m_data) return;
    m_data->fileName.clear();
    m_data->type = TEXTYPE_FREE;
    m_data->width = m_data->height = 0;
    m_data->createdWidth = m_data->createdHeight = 0;
    m_data->depth = 0;
    m_data->mipmapped = 0;
    m_data->api = nullptr;
}

bool TextureLock::Inside(int x, int y) const {
    // Bounds use createdWidth and createdHeight, the level-0 size actually made, not the nominal
    // width and height.
    if (!m_bits || !m_texture || !m_texture->GetData()) return false;
    if (m_bitsPerPixel != 16 && m_bitsPerPixel != 32) return false;
    const TextureData* data = m_texture->GetData();
    return x >= 0 && y >= 0 && uint32_t(x) < data->createdWidth && uint32_t(y) < data->createdHeight;
}

void* TextureLock::TexelAddress(int x, int y) const {
    // Each factor is widened to size_t before multiplying; for example a pitch of 256 on a 32-bit
    // lock puts texel (3, 2) at 2 x 256 + 3 x 4 = 524 bytes.
    return static_cast<char*>(m_bits) + size_t(m_rowPitch) * size_t(y) + size_t(x) * (m_bitsPerPixel == 32 ? 4 : 2);
}

uint32_t TextureLock::GetPixel(int x, int y) const {
    if (!Inside(x, y)) return 0;
    if (m_bitsPerPixel == 32) {
        uint32_t value;
        // memcpy reads the texel without assuming the locked bits are aligned for a uint32_t.
        memcpy(&value, TexelAddress(x, y), 4);
        return value;
    }
    uint16_t value;
    memcpy(&value, TexelAddress(x, y), 2);
    return value;
}

void TextureLock::SetPixel(int x, int y, uint32_t value) {
    if (!Inside(x, y)) return;
    if (m_bitsPerPixel == 32) {
        memcpy(TexelAddress(x, y), &value, 4);
    } else {
        // A 16-bit lock stores only the low 16 bits of value.
        uint16_t low = uint16_t(value);
        memcpy(TexelAddress(x, y), &low, 2);
    }
}

// Outside texels and unsupported depths read as 0 from GetPixel, so all four channels come out 0.
void TextureLock::GetColor(int x, int y, float rgba[4]) const {
    uint32_t texel = GetPixel(x, y);
    // A4R4G4B4: alpha in the top nibble, then red, green, blue; for example 0xF800 gives alpha 1,
    // red 8/15, green 0, blue 0.
    if (m_bitsPerPixel == 16) {
        const float scale = 1.0f / 15.0f;
        rgba[0] = float((texel >> 8) & 15) * scale;
        rgba[1] = float((texel >> 4) & 15) * scale;
        rgba[2] = float(texel & 15) * scale;
        rgba[3] = float((texel >> 12) & 15) * scale;
    } else {
        const float scale = 1.0f / 255.0f;
        rgba[0] = float((texel >> 16) & 255) * scale;
        rgba[1] = float((texel >> 8) & 255) * scale;
        rgba[2] = float(texel & 255) * scale;
        rgba[3] = float(texel >> 24) * scale;
    }
}

void TextureLock::SetColor(int x, int y, const float rgba[4]) {
    // Checked before packing so that nothing is computed for a texel that will not be written.
    if (!Inside(x, y)) return;
    uint32_t value;
    if (m_bitsPerPixel == 32) {
        // A8R8G8B8: for example (r, g, b, a) = (1, 0.5, 0, 1) packs to 0xFFFF7F00, since 0.5 x 255
        // truncates to 127.
        value = (ScaledChannel(rgba[3], 255.0f) & 255) << 24 | (ScaledChannel(rgba[0], 255.0f) & 255) << 16 |
                (ScaledChannel(rgba[1], 255.0f) & 255) << 8 | (ScaledChannel(rgba[2], 255.0f) & 255);
    } else {
        value = (ScaledChannel(rgba[3], 15.0f) & 15) << 12 | (ScaledChannel(rgba[0], 15.0f) & 15) << 8 |
                (ScaledChannel(rgba[1], 15.0f) & 15) << 4 | (ScaledChannel(rgba[2], 15.0f) & 15);
    }
    SetPixel(x, y, value);
}

void TextureLock::SampleLinear(float u, float v, float rgba[4]) const {
    if (u >= 0.0f && v >= 0.0f && u < 2147483647.0f && v < 2147483647.0f && Inside(int(u), int(v)))
        ErrorLog << "linear sample not implemented yet...\n";
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
}

}  // namespace G

// Neutral textures: shared texture records found by file name, and scoped locks of level 0.
#pragma once
#include <cstdint>
#include <string>

#include "SharedResource_TCPP.h"

class LogRepeats;
struct STex_API_Data;  // each back end defines its own

namespace G {

// Content type of a texture; the numbers are stored in records and passed by callers.
enum TextureType : uint32_t {
    TEXTYPE_FREE = 0,  // no content; loading is refused
    TEXTYPE_FILE = 1,  // the image file's own format (loading only)
    TEXTYPE_ALPHA = 2,
    TEXTYPE_RGB = 3,
    TEXTYPE_RGBA = 4,
    TEXTYPE_CUBE = 5  // RGBA cube map; creation only
};

struct TextureData {
    uint32_t refCount;
    TextureType type;
    std::string fileName;  // as the loader's caller spelled it; empty for created textures
    // The nominal size (the file's or the requested one) and the size of level 0 actually made.
    uint32_t width;
    uint32_t height;
    uint32_t createdWidth;
    uint32_t createdHeight;
    uint32_t depth;
    uint8_t mipmapped;
    STex_API_Data* api;

    TextureData()
        : refCount(0),
          type(TEXTYPE_FREE),
          width(0),
          height(0),
          createdWidth(0),
          createdHeight(0),
          depth(0),
          mipmapped(0),
          api(nullptr) {}
    bool Matches(const std::string& name) const { return SharedResourceNameMatches(fileName, name); }
};

class Texture : public SharedResource<TextureData> {
public:
    Texture();
    Texture(const Texture& other) : SharedResource<TextureData>(other) {}
    Texture& operator=(const Texture& other) {
        SharedResource<TextureData>::operator=(other);
        return *this;
    }
    ~Texture() override;

    void Free() { SRFree(); }

    // repeats: the repeat limit of the load that asks for this texture (a model, a list), through which
    // the loader writes its failures; null writes them straight to the log.
    bool Load(const std::string& file, TextureType type, bool mipmaps, bool smooth, LogRepeats* repeats = nullptr);
    // Opaque black becomes transparent; clamped in U and V.
    bool LoadCC(const std::string& file);
    bool LoadFile(const std::string& file, bool colourKey, TextureType type, bool mipmaps, bool smooth,
                  LogRepeats* repeats = nullptr);
    // Sides and depth must be powers of two: depth 1 gives a 2D texture, more a volume,
    // type 5 a cube. Contents are undefined until written through a TextureLock. What cannot be
    // made goes through repeats, the limit of the load that creates it (null: straight to the log).
    bool Create(uint32_t width, uint32_t height, TextureType type, uint32_t depth, bool mipmaps,
                LogRepeats* repeats = nullptr);
    // Makes an empty texture again after a device loss released this one.
    bool Recreate();

    void Set(int stage) const;
    static void Unset(int stage);
    // Wrap and filter live in the shared record: they change every handle of it.
    void SetWrap(bool wrapU, bool wrapV, bool wrapW);
    void SetFilter(int mode);  // 0 none, 1 point, 2 linear, other anisotropic

    uint32_t GetWidth() const { return m_data ? m_data->width : 0; }
    uint32_t GetHeight() const { return m_data ? m_data->height : 0; }
    std::string GetFileName() const { return m_data ? m_data->fileName : std::string(); }
    bool IsEmpty() const;
    // Blanks the record without releasing anything: used right after a new record is made.
    void ClearInfo();

    void SRFreeData() override;
    // Releases the back-end objects of every record. Never a device-lost callback: textures come
    // through a device loss and reset drawable, and a released one would stay empty.
    static void ReleaseAll();
};

// The device's texture sizes as the start-up check found them; 0 before it ran. A volume
// extent of 0 means no volume textures.
struct TextureLimits {
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    uint32_t maxVolumeExtent = 0;
};
TextureLimits GetTextureLimits();

// Locks level 0 of a texture for the life of the object. What the lock (or its release, where that
// uploads) cannot do goes through repeats, the limit of the load that locks (null: straight to the log).
class TextureLock {
public:
    TextureLock(Texture* texture, bool read, bool write, LogRepeats* repeats = nullptr);
    ~TextureLock();
    TextureLock(const TextureLock&) = delete;
    TextureLock& operator=(const TextureLock&) = delete;

    // The bits are stored first (null when nothing is locked); the rest only on success.
    bool GetData(void** bits, uint32_t* pitch, uint32_t* slicePitch, uint32_t* bitsPerPixel, uint32_t* width,
                 uint32_t* height, uint32_t* depth);
    // Cube locks only: face in 0..5.
    bool GetCubeFaceData(int face, void** bits, uint32_t* pitch, uint32_t* bitsPerPixel, uint32_t* width,
                         uint32_t* height);
    Texture* GetTexture() const { return m_texture; }
    void* GetBits() const { return m_bits; }
    uint32_t GetPitch() const { return m_rowPitch; }

    // Texel access on 16-bit (A4R4G4B4) and 32-bit (A8R8G8B8) locks; other depths read 0
    // and write nothing.
    uint32_t GetPixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t value);
    void GetColor(int x, int y, float rgba[4]) const;
    void SetColor(int x, int y, const float rgba[4]);
    void SampleLinear(float u, float v, float rgba[4]) const;

private:
    bool Inside(int x, int y) const;
    void* TexelAddress(int x, int y) const;

    void* m_bits;
    uint32_t m_rowPitch;
    uint32_t m_slicePitch;
    uint32_t m_bitsPerPixel;
    Texture* m_texture;
    void* m_lockData;  // the back end's locked object
    LogRepeats* m_repeats;
};

}  // namespace G

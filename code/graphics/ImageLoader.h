// Image decoding through GDI+ into 32-bit ARGB pixels, and volume textures built from layer lists.
#pragma once
#include <cstdint>
#include <string>

namespace G {
class Texture;
}

// A decoded image: width x height packed 0xAARRGGBB pixels, rows top first, and for 8-bit
// indexed files the palette index bytes as well.
class LoadedImage {
public:
    LoadedImage();
    LoadedImage(const LoadedImage& other);
    LoadedImage& operator=(const LoadedImage& other);
    // Frees what the image still holds; owners that call Free themselves lose nothing.
    ~LoadedImage();

    bool Load(const std::string& file);
    // Drops both arrays; width, height and channels stay.
    void Free();

    uint32_t GetWidth() const { return width; }
    uint32_t GetHeight() const { return height; }

    uint32_t* pixels;
    uint8_t* indices;  // only for 8-bit indexed files; may be missing even then
    uint32_t width;
    uint32_t height;
    uint32_t channels;  // 1 indexed, 3 RGB, 4 ARGB and anything else

private:
    void CopyFrom(const LoadedImage& other);
};

// Start and stop GDI+ around the whole run; LoadedImage::Load only works in between.
void ImageLoaderInit();
void ImageLoaderShutdown();

// Width and height from the file's header (PNG, BMP, GIF, JPEG) without decoding any pixel;
// false when the file cannot be read or its format is none of these.
bool ReadImageSize(const std::string& file, uint32_t* width, uint32_t* height);

// Why an image file must not be decoded, judged from its header alone: sides beyond the device's
// largest texture, or (while the device's limits are not known) pixels past 2 GiB. One detail line
// for the caller's failure report; empty when the size is fine or the header is of a format that
// ReadImageSize does not read.
std::string OversizedImageReason(const std::string& file);

// Fills the texture from a ".t3d" layer list: one image per depth slice, paths relative to
// the list's folder. Every size is checked against the device from the headers before any pixel
// is decoded, and the layers are decoded one at a time. The caller holds the graphics lock.
bool Load3DTexture(G::Texture* texture, const std::string& listFile, bool mipmaps);

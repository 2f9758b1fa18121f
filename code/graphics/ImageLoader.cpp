// Image decoding through the GDI+ flat API, and volume textures built from ".t3d" layer lists.
#include "ImageLoader.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

// gdiplus.h expects min/max and the COM basics, which WIN32_LEAN_AND_MEAN and NOMINMAX hold back.
// clang-format off
#include <objidl.h>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
// clang-format on

#include "CMemMan.h"
#include "GTexture.h"
#include "LogFile.h"
#include "Utilities.h"

using namespace Gdiplus;

namespace {

ULONG_PTR s_gdiplusToken = 0;

// Owns a GDI+ bitmap for the length of one decode.
struct BitmapHolder {
    GpBitmap* bitmap = nullptr;
    ~BitmapHolder() {
        if (bitmap) DllExports::GdipDisposeImage(bitmap);
    }
};

std::wstring Widen(const std::string& text) {
    int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::vector<wchar_t> buffer(count);
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer.data(), count);
    return std::wstring(buffer.data());
}

void LogFailedLoad(const std::string& file, const char* detail) {
    ErrorLog << "Failed to load image: " << file << "\n";
    if (detail) ErrorLog << detail;
    ErrorLog << "  -call stack:\n" << GetCallStack() << "\n";
}

}  // namespace

void ImageLoaderInit() {
    GdiplusStartupInput input;  // version 1, no debug callback, nothing suppressed
    GdiplusStartup(&s_gdiplusToken, &input, nullptr);
}

void ImageLoaderShutdown() {
    if (s_gdiplusToken) GdiplusShutdown(s_gdiplusToken);
    s_gdiplusToken = 0;
}

LoadedImage::LoadedImage() : pixels(nullptr), indices(nullptr), width(0), height(0), channels(0) {}

LoadedImage::LoadedImage(const LoadedImage& other)
    : pixels(nullptr), indices(nullptr), width(0), height(0), channels(0) {
    CopyFrom(other);
}

LoadedImage& LoadedImage::operator=(const LoadedImage& other) {
    if (this != &other) {
        Free();
        CopyFrom(other);
    }
    return *this;
}

LoadedImage::~LoadedImage() { Free(); }

void LoadedImage::CopyFrom(const LoadedImage& other) {
    width = other.width;
    height = other.height;
    channels = other.channels;
    size_t count = size_t(width) * height;
    if (other.pixels) {
        pixels = new2_array(unsigned int, count);
        memcpy(pixels, other.pixels, count * sizeof(unsigned int));
    }
    if (other.indices) {
        indices = new2_array(unsigned char, count);
        memcpy(indices, other.indices, count);
    }
}

void LoadedImage::Free() {
    if (pixels) delete2_array(pixels);
    if (indices) delete2_array(indices);
    pixels = nullptr;
    indices = nullptr;
}

bool LoadedImage::Load(const std::string& file) {
    Free();
    width = height = channels = 0;

    std::wstring wideName = Widen(file);
    BitmapHolder image;
    UINT imageWidth = 0, imageHeight = 0;
    DllExports::GdipCreateBitmapFromFile(wideName.c_str(), &image.bitmap);
    if (image.bitmap) DllExports::GdipGetImageWidth(image.bitmap, &imageWidth);
    if (imageWidth == 0) {
        LogFailedLoad(file, nullptr);
        return false;
    }
    DllExports::GdipGetImageHeight(image.bitmap, &imageHeight);
    // The pixel array is width x height x 4 bytes; a decoder's claim must not wrap that size.
    unsigned long long bytes = (unsigned long long)imageWidth * imageHeight * 4ull;
    if (imageHeight == 0 || bytes > 0x7FFFFFFFull) {
        LogFailedLoad(file, "  -image dimensions too large\n");
        return false;
    }

    PixelFormat format = 0;
    DllExports::GdipGetImagePixelFormat(image.bitmap, &format);
    uint32_t imageChannels;
    if (format == PixelFormat8bppIndexed) {
        imageChannels = 1;
    } else if (format == PixelFormat24bppRGB || format == PixelFormat32bppRGB) {
        imageChannels = 3;
    } else if (format == PixelFormat32bppARGB) {
        imageChannels = 4;
    } else {
        imageChannels = 4;
        ErrorLog << "LoadedImage.Load warning: Exact pixel format not matched for purposes of channel count for: "
                 << file << "\n";
    }

    GpRect whole(0, 0, INT(imageWidth), INT(imageHeight));
    BitmapData data;
    if (DllExports::GdipBitmapLockBits(image.bitmap, &whole, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok ||
        !data.Scan0) {
        LogFailedLoad(file, "  -unable to read the image's pixels\n");
        return false;
    }
    size_t count = size_t(imageWidth) * imageHeight;
    pixels = new2_array(unsigned int, count);
    for (UINT y = 0; y < imageHeight; ++y) {
        const unsigned char* row = static_cast<const unsigned char*>(data.Scan0) + ptrdiff_t(y) * data.Stride;
        memcpy(pixels + size_t(y) * imageWidth, row, size_t(imageWidth) * 4);
    }
    DllExports::GdipBitmapUnlockBits(image.bitmap, &data);

    if (imageChannels == 1) {
        indices = new2_array(unsigned char, count);
        BitmapData indexData;
        if (DllExports::GdipBitmapLockBits(image.bitmap, &whole, ImageLockModeRead, PixelFormat8bppIndexed,
                                           &indexData) != Ok ||
            !indexData.Scan0) {
            ErrorLog << "minor warning: thought we could use 8bpp... but it wouldn't work, for " << file
                     << ".  maybe a bug in ImageLoader.Load\n";
            delete2_array(indices);
            indices = nullptr;
        } else {
            for (UINT y = 0; y < imageHeight; ++y) {
                const unsigned char* row =
                    static_cast<const unsigned char*>(indexData.Scan0) + ptrdiff_t(y) * indexData.Stride;
                memcpy(indices + size_t(y) * imageWidth, row, imageWidth);
            }
            DllExports::GdipBitmapUnlockBits(image.bitmap, &indexData);
        }
    }

    width = imageWidth;
    height = imageHeight;
    channels = imageChannels;
    return true;
}

namespace {

void FreeLayers(std::vector<LoadedImage>& layers) {
    for (LoadedImage& layer : layers) layer.Free();
    layers.clear();
}

void LayerMismatch(const std::string& listFile, const char* what, const std::string& layerPath) {
    ErrorLog << "Error loading 3d texture(" << listFile << ")... " << what << " of all files must be the same.\n"
             << "  - " << layerPath << " doesn't match the first layer in the list.\n";
}

// 0xAARRGGBB to A4R4G4B4: the top nibble of each channel.
uint16_t ToArgb4444(uint32_t pixel) {
    return uint16_t(((pixel >> 28) & 15) << 12 | ((pixel >> 20) & 15) << 8 | ((pixel >> 12) & 15) << 4 |
                    ((pixel >> 4) & 15));
}

}  // namespace

bool Load3DTexture(G::Texture* texture, const std::string& listFile, bool mipmaps) {
    std::vector<std::string> paths;
    bool read = LoadStringList(paths, listFile);
    if (!read || paths.empty()) {
        ErrorLog << "There was a problem loading 3D texture file: " << listFile << "\n";
        if (paths.empty()) ErrorLog << "  -no textures listed?\n";
        ErrorLog << "  -call stack:\n" << GetCallStack() << "\n";
        return false;
    }
    size_t slash = listFile.find_last_of('\\');
    std::string folder = slash == std::string::npos ? std::string() : listFile.substr(0, slash + 1);

    std::vector<LoadedImage> layers(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string path = folder + paths[i];
        if (!layers[i].Load(path)) {
            ErrorLog << "A layer of 3D texture \"" << listFile << "\" failed to load... 3d texture load failed.\n";
            FreeLayers(layers);
            return false;
        }
        if (layers[i].width != layers[0].width || layers[i].height != layers[0].height) {
            LayerMismatch(listFile, "dimensions", path);
            FreeLayers(layers);
            return false;
        }
        if ((layers[i].channels > 1) != (layers[0].channels > 1)) {
            LayerMismatch(listFile, "format", path);
            FreeLayers(layers);
            return false;
        }
    }

    const bool alpha = layers[0].channels == 1;
    const uint32_t width = layers[0].width;
    if (!texture->Create(width, layers[0].height, alpha ? G::TEXTYPE_ALPHA : G::TEXTYPE_RGBA, uint32_t(layers.size()),
                         mipmaps)) {
        FreeLayers(layers);
        return false;
    }

    bool filled = true;
    {
        G::TextureLock lock(texture, false, true);
        void* bits = nullptr;
        uint32_t rowPitch = 0, slicePitch = 0, bitsPerPixel = 0, lockWidth = 0, lockHeight = 0, depth = 0;
        if (!lock.GetData(&bits, &rowPitch, &slicePitch, &bitsPerPixel, &lockWidth, &lockHeight, &depth)) {
            ErrorLog << "Unable to lock 3d texture to load it... not good to have this happen obviously.\n"
                     << "  -call stack:\n"
                     << GetCallStack() << "\n";
            FreeLayers(layers);
            return false;
        }
        // The texels follow the format the device gave: 8-bit alpha, 32-bit ARGB, or 16-bit ARGB
        // when the display runs without 32-bit colour.
        const uint32_t expected = alpha ? 8 : 32;
        if (bitsPerPixel != expected && (alpha || bitsPerPixel != 16)) {
            ErrorLog << "Error loading 3d texture(" << listFile << ")... texels of " << bitsPerPixel
                     << " bits per pixel can't be filled.\n"
                     << "  -call stack:\n"
                     << GetCallStack() << "\n";
            filled = false;
        }
        const uint32_t copyWidth = std::min(width, lockWidth);
        for (uint32_t z = 0; filled && z < layers.size() && z < depth; ++z) {
            const LoadedImage& layer = layers[z];
            if (alpha && !layer.indices) ErrorLog << "Internal error on how I load 8 bit textures... bad.\n";
            for (uint32_t y = 0; y < lockHeight && y < layer.height; ++y) {
                unsigned char* row = static_cast<unsigned char*>(bits) + size_t(z) * slicePitch + size_t(y) * rowPitch;
                if (alpha) {
                    if (layer.indices)
                        memcpy(row, layer.indices + size_t(y) * width, copyWidth);
                    else
                        memset(row, 0, copyWidth);
                } else if (bitsPerPixel == 32) {
                    memcpy(row, layer.pixels + size_t(y) * width, size_t(copyWidth) * 4);
                } else {
                    const uint32_t* source = layer.pixels + size_t(y) * width;
                    for (uint32_t x = 0; x < copyWidth; ++x) {
                        uint16_t texel = ToArgb4444(source[x]);
                        memcpy(row + size_t(x) * 2, &texel, 2);
                    }
                }
            }
        }
    }
    FreeLayers(layers);
    if (!filled) texture->Free();
    return filled;
}

// Image decoding through the GDI+ flat API, and volume textures built from ".t3d" layer lists.
#include "ImageLoader.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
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

    // GDI+ decodes the whole image when it opens the file: a small file of a huge image must be
    // refused from its header first.
    const std::string oversized = OversizedImageReason(file);
    if (!oversized.empty()) {
        LogFailedLoad(file, oversized.c_str());
        return false;
    }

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

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

// Owns a file opened for binary reading.
struct FileHolder {
    FILE* file;
    explicit FileHolder(const std::string& path) : file(fopen(path.c_str(), "rb")) {}
    ~FileHolder() {
        if (file) fclose(file);
    }
};

// The frame size of a JPEG's first start-of-frame segment; the segments before it are stepped over.
bool ReadJpegSize(FILE* file, uint32_t* width, uint32_t* height) {
    if (fseek(file, 2, SEEK_SET) != 0) return false;
    for (;;) {
        int c = fgetc(file);
        if (c != 0xFF) return false;
        int marker;
        do marker = fgetc(file);
        while (marker == 0xFF);
        if (marker == EOF || marker == 0xD9 || marker == 0xDA) return false;  // image end or scan data first
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;   // no length follows
        uint8_t length[2];
        if (fread(length, 1, 2, file) != 2 || Be16(length) < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            uint8_t fields[5];  // precision, height, width
            if (fread(fields, 1, 5, file) != 5) return false;
            *height = Be16(fields + 1);
            *width = Be16(fields + 3);
            return true;
        }
        if (fseek(file, long(Be16(length)) - 2, SEEK_CUR) != 0) return false;
    }
}

}  // namespace

bool ReadImageSize(const std::string& file, uint32_t* width, uint32_t* height) {
    *width = *height = 0;
    FileHolder in(file);
    if (!in.file) return false;
    uint8_t h[32] = {};
    const size_t got = fread(h, 1, sizeof h, in.file);
    if (got >= 24 && memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0 && memcmp(h + 12, "IHDR", 4) == 0) {
        *width = Be32(h + 16);
        *height = Be32(h + 20);
    } else if (got >= 26 && h[0] == 'B' && h[1] == 'M') {
        if (Le32(h + 14) == 12) {  // the old core header: 16-bit sides
            *width = Le16(h + 18);
            *height = Le16(h + 20);
        } else {
            int32_t w = int32_t(Le32(h + 18)), hh = int32_t(Le32(h + 22));  // negative height: rows top first
            if (w < 0 || hh == INT32_MIN) return false;
            *width = uint32_t(w);
            *height = uint32_t(hh < 0 ? -hh : hh);
        }
    } else if (got >= 10 && (memcmp(h, "GIF87a", 6) == 0 || memcmp(h, "GIF89a", 6) == 0)) {
        *width = Le16(h + 6);
        *height = Le16(h + 8);
    } else if (got >= 4 && h[0] == 0xFF && h[1] == 0xD8) {
        if (!ReadJpegSize(in.file, width, height)) return false;
    } else {
        return false;
    }
    return *width > 0 && *height > 0;
}

std::string OversizedImageReason(const std::string& file) {
    uint32_t w = 0, h = 0;
    if (!ReadImageSize(file, &w, &h)) return std::string();
    const G::TextureLimits limits = G::GetTextureLimits();
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    if ((limits.maxWidth && w > limits.maxWidth) || (limits.maxHeight && h > limits.maxHeight))
        return "  -" + size + " is larger than the device's largest texture (" + std::to_string(limits.maxWidth) +
               " x " + std::to_string(limits.maxHeight) + ")\n";
    if (uint64_t(w) * h * 4 > 0x7FFFFFFFull) return "  -" + size + " needs more than 2 GiB of pixels\n";
    return std::string();
}

namespace {

void LayerMismatch(const std::string& listFile, const char* what, const std::string& layerPath) {
    ErrorLog << "Error loading 3d texture(" << listFile << ")... " << what << " of all files must be the same.\n"
             << "  - " << layerPath << " doesn't match the first layer in the list.\n";
}

void LayerFailed(const std::string& listFile) {
    ErrorLog << "A layer of 3D texture \"" << listFile << "\" failed to load... 3d texture load failed.\n";
}

// 0xAARRGGBB to A4R4G4B4: the top nibble of each channel.
uint16_t ToArgb4444(uint32_t pixel) {
    return uint16_t(((pixel >> 28) & 15) << 12 | ((pixel >> 20) & 15) << 8 | ((pixel >> 12) & 15) << 4 |
                    ((pixel >> 4) & 15));
}

// A layer list whose sizes the device cannot hold is refused from the headers alone, so a list
// cannot make the program decode more than one texture's worth of pixels.
bool CheckLayerSizes(const std::string& listFile, const std::vector<std::string>& paths, uint32_t* width,
                     uint32_t* height) {
    const G::TextureLimits limits = G::GetTextureLimits();
    const size_t depth = paths.size();
    if (depth > 1 && limits.maxVolumeExtent == 0) {
        ErrorLog << "Error loading 3d texture(" << listFile << ")... " << uint32_t(depth)
                 << " layers need volume textures, which the device lacks (or its capabilities are not known yet).\n";
        return false;
    }
    if (depth > 1 && depth > limits.maxVolumeExtent) {
        ErrorLog << "Error loading 3d texture(" << listFile << ")... " << uint32_t(depth)
                 << " layers, but the device's volume textures are at most " << limits.maxVolumeExtent << " deep.\n";
        return false;
    }
    for (size_t i = 0; i < depth; ++i) {
        uint32_t w, h;
        if (!ReadImageSize(paths[i], &w, &h)) {
            ErrorLog << "Failed to load image: " << paths[i] << "\n"
                     << "  -its width and height could not be read from its header\n";
            LayerFailed(listFile);
            return false;
        }
        if (i > 0) {
            if (w != *width || h != *height) {
                LayerMismatch(listFile, "dimensions", paths[i]);
                return false;
            }
            continue;
        }
        *width = w;
        *height = h;
        const uint32_t maxWidth = depth > 1 ? limits.maxVolumeExtent : limits.maxWidth;
        const uint32_t maxHeight = depth > 1 ? limits.maxVolumeExtent : limits.maxHeight;
        // Unknown 2D limits (before the start-up check) still keep a layer's pixels under 2 GiB.
        const bool tooLarge =
            (maxWidth && w > maxWidth) || (maxHeight && h > maxHeight) || uint64_t(w) * h * 4 > 0x7FFFFFFFull;
        if (tooLarge) {
            ErrorLog << "Error loading 3d texture(" << listFile << ")... " << paths[i] << " is " << w << " x " << h
                     << ", larger than the device's largest " << (depth > 1 ? "volume texture" : "texture") << " ("
                     << maxWidth << " x " << maxHeight << ").\n";
            return false;
        }
    }
    return true;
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
    for (std::string& path : paths) path = folder + path;

    uint32_t width = 0, height = 0;
    if (!CheckLayerSizes(listFile, paths, &width, &height)) return false;
    const uint32_t depth = uint32_t(paths.size());

    // The first layer decides the texel type; the others are decoded one at a time into their slices.
    LoadedImage layer;
    if (!layer.Load(paths[0])) {
        LayerFailed(listFile);
        return false;
    }
    if (layer.width != width || layer.height != height) {
        LayerMismatch(listFile, "dimensions", paths[0]);
        return false;
    }
    const bool alpha = layer.channels == 1;
    if (!texture->Create(width, height, alpha ? G::TEXTYPE_ALPHA : G::TEXTYPE_RGBA, depth, mipmaps)) return false;

    bool filled = true;
    {
        G::TextureLock lock(texture, false, true);
        void* bits = nullptr;
        uint32_t rowPitch = 0, slicePitch = 0, bitsPerPixel = 0, lockWidth = 0, lockHeight = 0, lockDepth = 0;
        if (!lock.GetData(&bits, &rowPitch, &slicePitch, &bitsPerPixel, &lockWidth, &lockHeight, &lockDepth)) {
            ErrorLog << "Unable to lock 3d texture to load it... not good to have this happen obviously.\n"
                     << "  -call stack:\n"
                     << GetCallStack() << "\n";
            filled = false;
        }
        // The texels follow the format the device gave: 8-bit alpha, 32-bit ARGB, or 16-bit ARGB
        // when the display runs without 32-bit colour.
        const uint32_t expected = alpha ? 8 : 32;
        if (filled && bitsPerPixel != expected && (alpha || bitsPerPixel != 16)) {
            ErrorLog << "Error loading 3d texture(" << listFile << ")... texels of " << bitsPerPixel
                     << " bits per pixel can't be filled.\n"
                     << "  -call stack:\n"
                     << GetCallStack() << "\n";
            filled = false;
        }
        const uint32_t copyWidth = std::min(width, lockWidth);
        for (uint32_t z = 0; filled && z < depth && z < lockDepth; ++z) {
            if (z > 0) {
                if (!layer.Load(paths[z])) {
                    LayerFailed(listFile);
                    filled = false;
                    break;
                }
                if (layer.width != width || layer.height != height) {
                    LayerMismatch(listFile, "dimensions", paths[z]);
                    filled = false;
                    break;
                }
                if ((layer.channels > 1) != !alpha) {
                    LayerMismatch(listFile, "format", paths[z]);
                    filled = false;
                    break;
                }
            }
            if (alpha && !layer.indices) ErrorLog << "Internal error on how I load 8 bit textures... bad.\n";
            for (uint32_t y = 0; y < lockHeight && y < height; ++y) {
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
            layer.Free();
        }
    }
    layer.Free();
    if (!filled) texture->Free();
    return filled;
}

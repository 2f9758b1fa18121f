// Image decoding through the GDI+ flat API, the header check every image passes first, and ".t3d" volume textures.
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
#include "LogRepeats.h"
#include "Utilities.h"

using namespace Gdiplus;

namespace {

ULONG_PTR s_gdiplusToken = 0;

// Owns a GDI+ bitmap for the length of one decode, and the stream it was read from, if any, which
// must outlast it.
struct BitmapHolder {
    GpBitmap* bitmap = nullptr;
    IStream* stream = nullptr;
    ~BitmapHolder() {
        if (bitmap) DllExports::GdipDisposeImage(bitmap);
        if (stream) stream->Release();
    }
};

// Opens the bitmap from a stream over the GIF's copy without its extensions of no data, read straight
// into the memory the stream owns.
void CreateBitmapFromGifCopy(const std::string& file, const ImageFileCheck& check, BitmapHolder* image) {
    const uint64_t size = GifCopyBytes(check);
    if (size == 0) return;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(size));
    if (!memory) return;
    void* at = GlobalLock(memory);
    const bool read = at && ReadWithoutEmptyGifExtensions(file, check, static_cast<uint8_t*>(at));
    if (at) GlobalUnlock(memory);
    if (read && CreateStreamOnHGlobal(memory, TRUE, &image->stream) == S_OK) {
        DllExports::GdipCreateBitmapFromStream(image->stream, &image->bitmap);
        return;
    }
    GlobalFree(memory);
}

std::wstring Widen(const std::string& text) {
    int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::vector<wchar_t> buffer(count);
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer.data(), count);
    return std::wstring(buffer.data());
}

void LogFailedLoad(LogRepeats* repeats, const std::string& file, const std::string& reason, const std::string& detail) {
    WriteRepeatedWithCallStack(repeats, ErrorLog, ImageFailureKind(reason),
                               "Failed to load image: " + file + "\n" + detail);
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

bool LoadedImage::Load(const std::string& file, LogRepeats* repeats) {
    Free();
    width = height = channels = 0;

    const ImageFileCheck check = CheckImageFile(file);
    if (check.refused) {
        LogFailedLoad(repeats, file, check.reason, check.detail);
        return false;
    }

    BitmapHolder image;
    UINT imageWidth = 0, imageHeight = 0;
    // GDI+ under Wine reads the metadata of a GIF's extensions, and its graphic control reader, given
    // an extension of no data, reads through a null stream: after an animation of graphic controls, a
    // thousand empty comments ended the program. Such a GIF is decoded from a copy without them.
    if (check.emptyGifExtensions.empty()) {
        DllExports::GdipCreateBitmapFromFile(Widen(file).c_str(), &image.bitmap);
    } else {
        CreateBitmapFromGifCopy(file, check, &image);
    }
    if (image.bitmap) DllExports::GdipGetImageWidth(image.bitmap, &imageWidth);
    if (imageWidth == 0) {
        LogFailedLoad(repeats, file, "", "");
        return false;
    }
    DllExports::GdipGetImageHeight(image.bitmap, &imageHeight);
    // The decoder's own size is the one the arrays below are made for; it must keep to the bound as well.
    const ImageFileCheck cost = CheckImageCost(imageWidth, imageHeight, 1);
    if (imageHeight == 0 || cost.refused) {
        LogFailedLoad(repeats, file, imageHeight == 0 ? "image dimensions too large" : cost.reason,
                      imageHeight == 0 ? "  -image dimensions too large\n" : cost.detail);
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
        const char* head =
            "LoadedImage.Load warning: Exact pixel format not matched for purposes of channel count for:";
        WriteRepeated(repeats, ErrorLog, head, std::string(head) + " " + file + "\n");
    }

    GpRect whole(0, 0, INT(imageWidth), INT(imageHeight));
    BitmapData data;
    if (DllExports::GdipBitmapLockBits(image.bitmap, &whole, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok ||
        !data.Scan0) {
        LogFailedLoad(repeats, file, "unable to read the image's pixels", "  -unable to read the image's pixels\n");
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
            WriteRepeated(repeats, ErrorLog, "minor warning: thought we could use 8bpp... but it wouldn't work",
                          "minor warning: thought we could use 8bpp... but it wouldn't work, for " + file +
                              ".  maybe a bug in ImageLoader.Load\n");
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

// What a GIF's walk found: how many frames, the pixels of those after the first, how many
// extension blocks and sub-blocks of theirs, the most data one extension holds (counted up to one
// byte past kMaxGifExtensionBytes), where the extensions of no sub-block at all begin, and where the
// walk ended: past the trailer, or where the file's blocks ended or stopped being blocks.
struct GifFrames {
    uint32_t count = 0;
    uint64_t laterPixels = 0;
    uint32_t extensionBlocks = 0;
    uint32_t largestExtensionBytes = 0;
    std::vector<uint64_t> emptyExtensions;
    uint64_t end = 0;
};

// Reads a file forward through a buffer of its own, so that stepping over many small blocks costs
// no more than reading their bytes once.
class ForwardReader {
public:
    // Reads from where the file stands, which is the given position.
    ForwardReader(FILE* file, uint64_t position) : m_file(file), m_buffer(64 * 1024), m_start(position) {}

    // Where the next byte lies in the file.
    uint64_t Position() const { return m_start + m_at; }

    int Byte() {
        if (m_at == m_size && !Fill()) return EOF;
        return m_buffer[m_at++];
    }
    bool Read(uint8_t* out, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const int c = Byte();
            if (c == EOF) return false;
            out[i] = uint8_t(c);
        }
        return true;
    }
    bool Skip(size_t count) {
        while (count > 0) {
            if (m_at == m_size && !Fill()) return false;
            const size_t step = std::min(count, m_size - m_at);
            m_at += step;
            count -= step;
        }
        return true;
    }

private:
    bool Fill() {
        m_start += m_size;
        m_at = 0;
        m_size = fread(m_buffer.data(), 1, m_buffer.size(), m_file);
        return m_size > 0;
    }

    FILE* m_file;
    std::vector<uint8_t> m_buffer;
    uint64_t m_start;  // the position of the buffer's first byte
    size_t m_at = 0;
    size_t m_size = 0;
};

// Steps over a chain of sub-blocks up to its empty one.
bool SkipSubBlocks(ForwardReader& in) {
    for (int size; (size = in.Byte()) != 0;)
        if (size == EOF || !in.Skip(size_t(size))) return false;
    return true;
}

// Steps over an extension's sub-blocks, counting each into the extension blocks and their data into
// the largest extension's; ends early once either passes its bound. *empty: it held no sub-block.
bool SkipExtensionData(ForwardReader& in, GifFrames* frames, bool* empty) {
    uint32_t bytes = 0;
    *empty = true;
    for (int size; (size = in.Byte()) != 0;) {
        if (size == EOF || !in.Skip(size_t(size))) return false;
        *empty = false;
        bytes += uint32_t(size);
        frames->largestExtensionBytes = std::max(frames->largestExtensionBytes, bytes);
        if (++frames->extensionBlocks > kMaxGifExtensionBlocks || bytes > kMaxGifExtensionBytes) return false;
    }
    return true;
}

// The decoders decode every frame of a GIF and hold them all, each frame of its own size: the first on
// the logical screen, which a frame reaching past it widens (a decoder may size its pixels by either),
// the later ones besides. Every frame's descriptor is read and every extension block and sub-block of
// theirs counted, and every extension's data; colour tables, extensions and pixel data are stepped
// over undecoded, and the walk ends one frame past kMaxGifFrames, one block past
// kMaxGifExtensionBlocks or a byte past kMaxGifExtensionBytes.
void WalkGifFrames(FILE* file, uint8_t flags, uint32_t* width, uint32_t* height, GifFrames* frames) {
    long at = 13;
    if (flags & 0x80) at += 3L << ((flags & 7) + 1);  // the global colour table
    if (fseek(file, at, SEEK_SET) != 0) return;
    ForwardReader in(file, uint64_t(at));
    for (;;) {
        const uint64_t blockStart = in.Position();
        const int block = in.Byte();
        if (block == 0x2C) {
            uint8_t place[9];  // left, top, width, height, flags
            if (!in.Read(place, 9)) break;
            const uint32_t frameWidth = Le16(place + 4), frameHeight = Le16(place + 6);
            *width = std::max(*width, Le16(place) + frameWidth);
            *height = std::max(*height, Le16(place + 2) + frameHeight);
            if (++frames->count > 1) frames->laterPixels += uint64_t(frameWidth) * frameHeight;
            if (frames->count > kMaxGifFrames) break;
            if ((place[8] & 0x80) && !in.Skip(size_t(3) << ((place[8] & 7) + 1))) break;  // a local colour table
            if (in.Byte() == EOF || !SkipSubBlocks(in)) break;  // the pixel data's code size and its data
        } else if (block == 0x21 && in.Byte() != EOF) {         // an extension and its label
            bool empty = false;
            if (++frames->extensionBlocks > kMaxGifExtensionBlocks || !SkipExtensionData(in, frames, &empty)) break;
            if (empty) frames->emptyExtensions.push_back(blockStart);
        } else {
            break;  // the trailer, or not a GIF block
        }
    }
    frames->end = in.Position();
}

// The sides in a classic TIFF's first directory (the image every decoder takes); BigTIFF is not read.
bool ReadTiffSize(FILE* file, bool bigEndian, uint32_t firstDirectory, uint32_t* width, uint32_t* height) {
    auto u16 = [bigEndian](const uint8_t* p) { return bigEndian ? Be16(p) : Le16(p); };
    auto u32 = [bigEndian](const uint8_t* p) { return bigEndian ? Be32(p) : Le32(p); };
    if (firstDirectory > LONG_MAX || fseek(file, long(firstDirectory), SEEK_SET) != 0) return false;
    uint8_t count[2];
    if (fread(count, 1, 2, file) != 2) return false;
    for (uint32_t n = u16(count); n > 0 && (*width == 0 || *height == 0); --n) {
        uint8_t entry[12];  // tag, type, count, value
        if (fread(entry, 1, 12, file) != 12) return false;
        const uint32_t tag = u16(entry), type = u16(entry + 2);
        if (tag != 256 && tag != 257) continue;
        if (type != 3 && type != 4) return false;  // sides are SHORT or LONG
        (tag == 256 ? *width : *height) = type == 3 ? u16(entry + 8) : u32(entry + 8);
    }
    return true;
}

// A TGA has no signature: a header is taken as one only when every field holds a value the format
// allows, so that an icon (image type 1 without a colour map) or another format is not read as one.
bool IsTgaHeader(const uint8_t* h) {
    const uint8_t mapType = h[1], imageType = h[2], mapBits = h[7], bits = h[16];
    if (mapType > 1) return false;
    if (imageType != 1 && imageType != 2 && imageType != 3 && imageType != 9 && imageType != 10 && imageType != 11)
        return false;
    if ((imageType == 1 || imageType == 9) && mapType != 1) return false;
    if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// a * b, or the largest value where that would not fit.
uint64_t SaturatedProduct(uint64_t a, uint64_t b) { return a && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

enum class HeaderRead { kDevice, kNoFile, kUnknown, kRead };

// What a header tells of the pixels its file decodes to.
struct HeaderSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t planes = 1;
    GifFrames gif;
};

HeaderRead ReadHeader(const std::string& file, HeaderSize* size) {
    *size = HeaderSize();
    uint32_t* const width = &size->width;
    uint32_t* const height = &size->height;
    uint32_t* const planes = &size->planes;
    if (NamesDevice(file)) return HeaderRead::kDevice;
    FileHolder in(file);
    if (!in.file) return HeaderRead::kNoFile;
    uint8_t h[148] = {};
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
            if (w < 0 || hh == INT32_MIN) return HeaderRead::kUnknown;
            *width = uint32_t(w);
            *height = uint32_t(hh < 0 ? -hh : hh);
        }
    } else if (got >= 10 && (memcmp(h, "GIF87a", 6) == 0 || memcmp(h, "GIF89a", 6) == 0)) {
        *width = Le16(h + 6);
        *height = Le16(h + 8);
        if (got >= 13) WalkGifFrames(in.file, h[10], width, height, &size->gif);
    } else if (got >= 4 && h[0] == 0xFF && h[1] == 0xD8) {
        if (!ReadJpegSize(in.file, width, height)) return HeaderRead::kUnknown;
    } else if (got >= 8 && (memcmp(h, "II*\0", 4) == 0 || memcmp(h, "MM\0*", 4) == 0)) {
        const bool bigEndian = h[0] == 'M';
        if (!ReadTiffSize(in.file, bigEndian, bigEndian ? Be32(h + 4) : Le32(h + 4), width, height))
            return HeaderRead::kUnknown;
    } else if (got >= 128 && memcmp(h, "DDS ", 4) == 0) {
        *height = Le32(h + 12);
        *width = Le32(h + 16);
        const uint32_t caps2 = Le32(h + 112);
        uint64_t count = 1;
        if ((caps2 & 0x200000) && Le32(h + 24) > 0) count = Le32(h + 24);  // a volume's depth
        if (caps2 & 0x200) count *= 6;                                     // a cube map's faces
        if (memcmp(h + 84, "DX10", 4) == 0) {  // the extended header: an array, of cubes perhaps
            if (got < 148) return HeaderRead::kUnknown;
            count = SaturatedProduct(count, std::max<uint32_t>(Le32(h + 140), 1));
            if (Le32(h + 136) & 0x4) count = SaturatedProduct(count, 6);
        }
        *planes = uint32_t(std::min<uint64_t>(count, UINT32_MAX));
    } else if (got >= 18 && IsTgaHeader(h)) {
        *width = Le16(h + 12);
        *height = Le16(h + 14);
    } else {
        return HeaderRead::kUnknown;
    }
    return *width > 0 && *height > 0 ? HeaderRead::kRead : HeaderRead::kUnknown;
}

}  // namespace

bool ReadImageSize(const std::string& file, uint32_t* width, uint32_t* height, uint32_t* planes) {
    HeaderSize size;
    const bool read = ReadHeader(file, &size) == HeaderRead::kRead;
    *width = size.width;
    *height = size.height;
    if (planes) *planes = size.planes;
    return read;
}

std::string ImageFailureKind(const std::string& reason) {
    return reason.empty() ? "Failed to load image" : "Failed to load image: " + reason;
}

namespace {

// The refusal of pixels past kMaxImageBytes; what names them ("640 x 480", ...) comes first in the detail.
ImageFileCheck RefuseCost(const std::string& what) {
    ImageFileCheck check;
    check.refused = true;
    check.reason = "it would decode to more than " + std::to_string(kMaxImageBytes >> 20) + " MiB of pixels";
    check.detail =
        "  -" + what + " would decode to more than " + std::to_string(kMaxImageBytes >> 20) + " MiB of pixels\n";
    return check;
}

// A GIF of several frames is held to the bound with all its frames together, and every GIF to the
// extension blocks it may hold.
ImageFileCheck CheckHeaderCost(const HeaderSize& size) {
    const uint32_t frames = size.gif.count;
    auto refuseCount = [](uint32_t most, const char* what) {
        ImageFileCheck check;
        check.refused = true;
        check.reason = "it holds more than " + std::to_string(most) + " " + what;
        check.detail = "  -" + check.reason + "\n";
        return check;
    };
    if (size.gif.extensionBlocks > kMaxGifExtensionBlocks)
        return refuseCount(kMaxGifExtensionBlocks, "extension blocks");
    if (size.gif.largestExtensionBytes > kMaxGifExtensionBytes)
        return refuseCount(kMaxGifExtensionBytes, "bytes in one extension");
    if (!size.gif.emptyExtensions.empty() && size.gif.end > kMaxGifCopyBytes)
        return refuseCount(kMaxGifCopyBytes, "bytes and an extension of no data");
    if (frames <= 1) return CheckImageCost(size.width, size.height, size.planes);
    if (frames > kMaxGifFrames) return refuseCount(kMaxGifFrames, "frames");
    const uint64_t pixels = uint64_t(size.width) * size.height + size.gif.laterPixels;
    if (SaturatedProduct(pixels, 4) <= kMaxImageBytes) return ImageFileCheck();
    return RefuseCost(std::to_string(size.width) + " x " + std::to_string(size.height) + " in " +
                      std::to_string(frames) + " frames");
}

}  // namespace

ImageFileCheck CheckImageCost(uint32_t width, uint32_t height, uint32_t planes) {
    if (SaturatedProduct(SaturatedProduct(uint64_t(width) * height, planes), 4) <= kMaxImageBytes)
        return ImageFileCheck();
    std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (planes > 1) size += " x " + std::to_string(planes);
    return RefuseCost(size);
}

ImageFileCheck CheckImageFile(const std::string& file) {
    ImageFileCheck check;
    HeaderSize size;
    const HeaderRead read = ReadHeader(file, &size);
    if (read == HeaderRead::kRead) {
        check = CheckHeaderCost(size);
        check.width = size.width;
        check.height = size.height;
        check.planes = size.planes;
        if (!check.refused) check.emptyGifExtensions = std::move(size.gif.emptyExtensions);
        check.gifEnd = size.gif.end;
        return check;
    }
    check.refused = true;
    if (read == HeaderRead::kDevice) check.reason = "its name is reserved for a device";
    if (read == HeaderRead::kUnknown) check.reason = "its width and height could not be read from its header";
    if (!check.reason.empty()) check.detail = "  -" + check.reason + "\n";
    return check;
}

uint64_t GifCopyBytes(const ImageFileCheck& check) {
    const uint64_t leftOut = 3 * uint64_t(check.emptyGifExtensions.size());
    return check.gifEnd > leftOut ? check.gifEnd - leftOut : 0;
}

bool ReadWithoutEmptyGifExtensions(const std::string& file, const ImageFileCheck& check, uint8_t* copy) {
    FileHolder in(file);
    if (!in.file) return false;
    // The bytes between two extensions of no data, and after the last up to the trailer's end, are read
    // one after the other into the copy; each extension's three bytes are read and checked, not kept.
    uint64_t from = 0;
    auto readUpTo = [&](uint64_t end) {
        const size_t count = size_t(end - from);
        if (fread(copy, 1, count, in.file) != count) return false;
        copy += count;
        from = end;
        return true;
    };
    for (const uint64_t at : check.emptyGifExtensions) {
        uint8_t extension[3];
        if (at < from || at + 3 > check.gifEnd || !readUpTo(at) || fread(extension, 1, 3, in.file) != 3 ||
            extension[0] != 0x21 || extension[2] != 0)
            return false;
        from = at + 3;
    }
    return readUpTo(check.gifEnd);
}

namespace {

void LayerMismatch(LogRepeats* repeats, const std::string& listFile, const char* what, const std::string& layerPath) {
    WriteRepeated(repeats, ErrorLog,
                  std::string("Error loading 3d texture... ") + what + " of all files must be the same.",
                  "Error loading 3d texture(" + listFile + ")... " + what + " of all files must be the same.\n" +
                      "  - " + layerPath + " doesn't match the first layer in the list.\n");
}

void LayerFailed(LogRepeats* repeats, const std::string& listFile) {
    WriteRepeated(repeats, ErrorLog, "A layer of 3D texture failed to load... 3d texture load failed.",
                  "A layer of 3D texture \"" + listFile + "\" failed to load... 3d texture load failed.\n");
}

// 0xAARRGGBB to A4R4G4B4: the top nibble of each channel.
uint16_t ToArgb4444(uint32_t pixel) {
    return uint16_t(((pixel >> 28) & 15) << 12 | ((pixel >> 20) & 15) << 8 | ((pixel >> 12) & 15) << 4 |
                    ((pixel >> 4) & 15));
}

// A layer list that the device's volumes cannot hold, or whose layers together would decode past
// the image bound, is refused from the headers alone: no pixel is decoded for it.
bool CheckLayerSizes(LogRepeats* repeats, const std::string& listFile, const std::vector<std::string>& paths,
                     uint32_t* width, uint32_t* height) {
    const G::TextureLimits limits = G::GetTextureLimits();
    const size_t depth = paths.size();
    const std::string start = "Error loading 3d texture(" + listFile + ")... ";
    if (depth > 1 && limits.maxVolumeExtent == 0) {
        WriteRepeated(repeats, ErrorLog, "Error loading 3d texture... layers need volume textures",
                      start + std::to_string(depth) +
                          " layers need volume textures, which the device lacks (or its capabilities are not known "
                          "yet).\n");
        return false;
    }
    if (depth > 1 && depth > limits.maxVolumeExtent) {
        WriteRepeated(repeats, ErrorLog, "Error loading 3d texture... more layers than the device's volume textures",
                      start + std::to_string(depth) + " layers, but the device's volume textures are at most " +
                          std::to_string(limits.maxVolumeExtent) + " deep.\n");
        return false;
    }
    for (size_t i = 0; i < depth; ++i) {
        const ImageFileCheck layer = CheckImageFile(paths[i]);
        auto refuse = [&] {
            WriteRepeated(repeats, ErrorLog, ImageFailureKind(layer.reason),
                          "Failed to load image: " + paths[i] + "\n" + layer.detail);
            LayerFailed(repeats, listFile);
            return false;
        };
        const bool sized = layer.width > 0;  // the header was read, whatever the refusal
        if (!sized) return refuse();
        if (i > 0 && (layer.width != *width || layer.height != *height)) {
            LayerMismatch(repeats, listFile, "dimensions", paths[i]);
            return false;
        }
        const uint32_t extent = limits.maxVolumeExtent;
        if (i == 0 && depth > 1 && (layer.width > extent || layer.height > extent)) {
            WriteRepeated(repeats, ErrorLog, "Error loading 3d texture... a layer larger than the largest volume",
                          start + paths[i] + " is " + std::to_string(layer.width) + " x " +
                              std::to_string(layer.height) + ", larger than the device's largest volume texture (" +
                              std::to_string(extent) + " x " + std::to_string(extent) + ").\n");
            return false;
        }
        if (layer.refused) return refuse();
        if (i > 0) continue;
        *width = layer.width;
        *height = layer.height;
        const ImageFileCheck whole = CheckImageCost(*width, *height, uint32_t(depth));
        if (whole.refused) {
            WriteRepeated(repeats, ErrorLog, "Error loading 3d texture... " + whole.reason,
                          start + std::to_string(depth) + " layers of " + std::to_string(*width) + " x " +
                              std::to_string(*height) + " would decode to more than " +
                              std::to_string(kMaxImageBytes >> 20) + " MiB of pixels.\n");
            return false;
        }
    }
    return true;
}

}  // namespace

bool Load3DTexture(G::Texture* texture, const std::string& listFile, bool mipmaps, LogRepeats* repeats) {
    std::vector<std::string> paths;
    // A device name would block the list's read for good.
    const bool device = NamesDevice(listFile);
    const bool read = !device && LoadStringList(paths, listFile);
    if (!read || paths.empty()) {
        WriteRepeatedWithCallStack(repeats, ErrorLog, "There was a problem loading 3D texture file:",
                                   "There was a problem loading 3D texture file: " + listFile + "\n" +
                                       (device          ? "  -its name is reserved for a device\n"
                                        : paths.empty() ? "  -no textures listed?\n"
                                                        : ""));
        return false;
    }
    size_t slash = listFile.find_last_of('\\');
    std::string folder = slash == std::string::npos ? std::string() : listFile.substr(0, slash + 1);
    for (std::string& path : paths) path = folder + path;

    uint32_t width = 0, height = 0;
    if (!CheckLayerSizes(repeats, listFile, paths, &width, &height)) return false;
    const uint32_t depth = uint32_t(paths.size());

    // The first layer decides the texel type; the others are decoded one at a time into their slices.
    LoadedImage layer;
    if (!layer.Load(paths[0], repeats)) {
        LayerFailed(repeats, listFile);
        return false;
    }
    if (layer.width != width || layer.height != height) {
        LayerMismatch(repeats, listFile, "dimensions", paths[0]);
        return false;
    }
    const bool alpha = layer.channels == 1;
    if (!texture->Create(width, height, alpha ? G::TEXTYPE_ALPHA : G::TEXTYPE_RGBA, depth, mipmaps, repeats))
        return false;

    bool filled = true;
    {
        G::TextureLock lock(texture, false, true, repeats);
        void* bits = nullptr;
        uint32_t rowPitch = 0, slicePitch = 0, bitsPerPixel = 0, lockWidth = 0, lockHeight = 0, lockDepth = 0;
        if (!lock.GetData(&bits, &rowPitch, &slicePitch, &bitsPerPixel, &lockWidth, &lockHeight, &lockDepth)) {
            const char* head = "Unable to lock 3d texture to load it... not good to have this happen obviously.";
            WriteRepeatedLineWithCallStack(repeats, ErrorLog, head);
            filled = false;
        }
        // The texels follow the format the device gave: 8-bit alpha, 32-bit ARGB, or 16-bit ARGB
        // when the display runs without 32-bit colour.
        const uint32_t expected = alpha ? 8 : 32;
        if (filled && bitsPerPixel != expected && (alpha || bitsPerPixel != 16)) {
            WriteRepeatedWithCallStack(repeats, ErrorLog,
                                       "Error loading 3d texture... texels of this size can't be filled.",
                                       "Error loading 3d texture(" + listFile + ")... texels of " +
                                           std::to_string(bitsPerPixel) + " bits per pixel can't be filled.\n");
            filled = false;
        }
        const uint32_t copyWidth = std::min(width, lockWidth);
        for (uint32_t z = 0; filled && z < depth && z < lockDepth; ++z) {
            if (z > 0) {
                if (!layer.Load(paths[z], repeats)) {
                    LayerFailed(repeats, listFile);
                    filled = false;
                    break;
                }
                if (layer.width != width || layer.height != height) {
                    LayerMismatch(repeats, listFile, "dimensions", paths[z]);
                    filled = false;
                    break;
                }
                if ((layer.channels > 1) != !alpha) {
                    LayerMismatch(repeats, listFile, "format", paths[z]);
                    filled = false;
                    break;
                }
            }
            if (alpha && !layer.indices) {
                const char* head = "Internal error on how I load 8 bit textures... bad.";
                WriteRepeatedLine(repeats, ErrorLog, head);
            }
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

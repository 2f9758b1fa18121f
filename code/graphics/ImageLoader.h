// Image decoding through GDI+, the name and header check every image passes first, and layer-list volume textures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class LogRepeats;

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

    // repeats: the repeat limit of the load that asks for this image, or null to write straight to the log.
    bool Load(const std::string& file, LogRepeats* repeats = nullptr);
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

// The most one image file may decode to, in bytes of 32-bit pixels (width x height x 4), as many as
// 8,192 x 8,192: far above any texture of the game.
const uint64_t kMaxImageBytes = 256ull << 20;

// The most frames a GIF may hold: its decoders keep a record of every frame and spend a tenth of a
// millisecond or more on each, however small, so a file of a million one-pixel frames would take minutes.
const uint32_t kMaxGifFrames = 4096;

// The most extension blocks a GIF may hold, each of their sub-blocks (a few microseconds each to
// GDI+) counted as one more. Both decoders keep a record of every extension, at a cost that grows with
// the square of their number: 100,000 empty ones in 300 KB took GDI+ 8 to 11 seconds, and a million
// took D3DX half a minute and GDI+ more than a minute. This many cost GDI+ no more than the frames
// kMaxGifFrames lets through, and hold a graphic control (two blocks) on each of those frames four
// times over.
const uint32_t kMaxGifExtensionBlocks = 32768;

// The most data one extension of a GIF may hold, in the bytes of its sub-blocks. GDI+ under Wine
// copies an extension's data again at every sub-block, at a cost that grows with the square of its
// bytes: one comment of 8.4 MB (as many sub-blocks of 255 bytes as kMaxGifExtensionBlocks lets
// through) took 7 to 10 seconds of processor time, one of 4 MB 2 seconds, one of 1 MB a sixth of a
// second; the eight comments of 1 MB that the block bound lets a file hold took 0.7 seconds together,
// less than the costliest file of frames that kMaxGifFrames lets through.
const uint32_t kMaxGifExtensionBytes = 1u << 20;

// The most bytes a GIF with extensions of no data may hold through its trailer. GDI+ reads such a file
// from a copy in memory (below), the one image that is held whole: what follows the trailer is left
// out of the copy, and a file whose blocks themselves hold more than this (a frame carrying far more
// data than its pixels need) is refused, so that the copy cannot take a 32-bit program's memory. Every
// GIF of the game is a few kilobytes.
const uint32_t kMaxGifCopyBytes = 64u << 20;

// Width and height from the file's header (PNG, BMP, GIF, JPEG, TIFF, TGA, DDS) without decoding any
// pixel; planes (when asked for) is the number of such images the file holds: a DDS volume's depth,
// six faces of a cube map, 1 otherwise. A GIF's size is its logical screen, widened by any frame that
// reaches past it. False when the name is a device's, the file cannot be read, or its format is none
// of these.
bool ReadImageSize(const std::string& file, uint32_t* width, uint32_t* height, uint32_t* planes = nullptr);

// Whether an image file may go to a decoder, judged from its name and header alone. GDI+ and D3DX
// decode a whole image to open it, and a device name blocks the read for good: a name that is a
// device's, a file that cannot be opened, a format whose size cannot be read first, an image that
// would decode to more than kMaxImageBytes (a GIF with all its frames), and a GIF of more than
// kMaxGifFrames frames or kMaxGifExtensionBlocks extension blocks, or with an extension of more than
// kMaxGifExtensionBytes, are all refused before any decoder sees them. A GIF's extensions of no data
// (21 xx 00, as ImageMagick writes an empty comment) carry nothing, but GDI+ under Wine may misread
// them and crash: the check notes where they lie and where the file's trailer ends, GDI+ is handed a
// copy of the file through its trailer without them (ReadWithoutEmptyGifExtensions), and such a file of
// more than kMaxGifCopyBytes is refused.
struct ImageFileCheck {
    bool refused = false;
    std::string reason;  // the fixed words of the refusal, "" for a file that cannot be opened
    std::string detail;  // the refusal's detail line "  -...\n" for the loader's failure, or ""
    // What the header says, when it could be read.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t planes = 1;
    // Where each extension of no data of a GIF begins in the file, in order; empty for any other file.
    std::vector<uint64_t> emptyGifExtensions;
    // A GIF's: where its trailer ends (or the blocks that could be read, when it has none).
    uint64_t gifEnd = 0;
};
ImageFileCheck CheckImageFile(const std::string& file);
// The size of a GIF's copy: its bytes through the trailer, less the three of each extension of no data.
uint64_t GifCopyBytes(const ImageFileCheck& check);
// Reads that copy into copy, which holds GifCopyBytes(check) bytes, for a decoder to read from memory.
// False when the file no longer holds what its check found (it is shorter, or has no such extension
// where the check found one).
bool ReadWithoutEmptyGifExtensions(const std::string& file, const ImageFileCheck& check, uint8_t* copy);
// The refusal of an image of that size when it would decode past kMaxImageBytes; not refused otherwise.
ImageFileCheck CheckImageCost(uint32_t width, uint32_t height, uint32_t planes);
// The repeat limit's kind of an image loader's failure: "Failed to load image", with the reason after it.
std::string ImageFailureKind(const std::string& reason);

// Fills the texture from a ".t3d" layer list: one image per depth slice, paths relative to
// the list's folder. Every layer's header is checked (a volume's sides and depth against the device,
// the whole list against kMaxImageBytes) before any pixel is decoded, and the layers are decoded one
// at a time. The caller holds the graphics lock; repeats as for LoadedImage::Load.
bool Load3DTexture(G::Texture* texture, const std::string& listFile, bool mipmaps, LogRepeats* repeats = nullptr);

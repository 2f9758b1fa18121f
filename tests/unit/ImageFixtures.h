// Test images written byte by byte: 8-bit palette and 24-bit BMPs, RGBA PNGs (stored deflate),
// a plain A8R8G8B8 DDS, GIFs of one-colour frames and ".t3d" layer lists. Files go under "texfix\"
// in the working folder.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace imagefix {

// Pixels are 0xAARRGGBB, rows top first.
typedef std::function<uint32_t(uint32_t x, uint32_t y)> PixelFn;

inline std::string Folder() {
    CreateDirectoryA("texfix", nullptr);
    return "texfix\\";
}

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void Put16BE(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void Put32BE(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

inline std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = Folder() + name;
    testfiles::WriteBinary(path, bytes.data(), bytes.size());
    return path;
}

inline std::string WriteText(const std::string& name, const std::string& text) {
    return WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// BITMAPFILEHEADER (14 bytes) and BITMAPINFOHEADER (40 bytes), rows bottom-up and padded to 4 bytes.
inline void BmpHeaders(std::vector<uint8_t>& out, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                       uint32_t paletteEntries) {
    const uint32_t rowBytes = (width * bitsPerPixel / 8 + 3) & ~3u;
    const uint32_t offset = 14 + 40 + paletteEntries * 4;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + rowBytes * height);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, width);
    Put32(out, height);
    Put16(out, 1);
    Put16(out, bitsPerPixel);
    Put32(out, 0);  // BI_RGB: no compression
    Put32(out, rowBytes * height);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, paletteEntries);
    Put32(out, 0);
}

inline std::string WriteBmp24(const std::string& name, uint32_t width, uint32_t height, const PixelFn& pixel) {
    std::vector<uint8_t> out;
    BmpHeaders(out, width, height, 24, 0);
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = height - 1 - row;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p = pixel(x, y);
            out.push_back(uint8_t(p));
            out.push_back(uint8_t(p >> 8));
            out.push_back(uint8_t(p >> 16));
        }
        for (uint32_t pad = width * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
    return WriteFile(name, out);
}

// 256-entry palette where entry i is (i, 255 - i, i / 2); the function gives each pixel's index.
inline uint32_t PaletteColor(uint32_t index) {
    return 0xFF000000u | (index << 16) | ((255 - index) << 8) | (index / 2);
}

inline std::string WriteBmp8(const std::string& name, uint32_t width, uint32_t height,
                             const std::function<uint8_t(uint32_t x, uint32_t y)>& index) {
    std::vector<uint8_t> out;
    BmpHeaders(out, width, height, 8, 256);
    for (uint32_t i = 0; i < 256; ++i) Put32(out, PaletteColor(i) & 0xFFFFFF);
    const uint32_t rowBytes = (width + 3) & ~3u;
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = height - 1 - row;
        for (uint32_t x = 0; x < width; ++x) out.push_back(index(x, y));
        for (uint32_t pad = width; pad < rowBytes; ++pad) out.push_back(0);
    }
    return WriteFile(name, out);
}

inline uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

inline void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    Put32BE(out, uint32_t(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    Put32BE(out, Crc32(typed.data(), typed.size()));
}

// Colour type 6 (8-bit RGBA), filter 0 on every row, zlib stream of stored deflate blocks.
inline std::string WritePngRgba(const std::string& name, uint32_t width, uint32_t height, const PixelFn& pixel) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p = pixel(x, y);
            raw.push_back(uint8_t(p >> 16));
            raw.push_back(uint8_t(p >> 8));
            raw.push_back(uint8_t(p));
            raw.push_back(uint8_t(p >> 24));
        }
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    size_t done = 0;
    do {
        const size_t len = std::min<size_t>(raw.size() - done, 65535);
        zlib.push_back(done + len == raw.size() ? 1 : 0);
        Put16(zlib, uint32_t(len));
        Put16(zlib, uint32_t(~len & 0xFFFF));
        zlib.insert(zlib.end(), raw.begin() + done, raw.begin() + done + len);
        done += len;
    } while (done < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32BE(zlib, (b << 16) | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    Put32BE(header, width);
    Put32BE(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", zlib);
    PngChunk(out, "IEND", {});
    return WriteFile(name, out);
}

// "DDS " and its 124-byte header for uncompressed 32-bit ARGB texels: flags name the fields that are
// set, depth is a volume's (0 for a surface), caps and caps2 the header's two capability words.
inline std::vector<uint8_t> DdsHeader(uint32_t width, uint32_t height, uint32_t flags, uint32_t depth, uint32_t caps,
                                      uint32_t caps2) {
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    Put32(out, 124);
    Put32(out, flags);
    Put32(out, height);
    Put32(out, width);
    Put32(out, width * 4);
    Put32(out, depth);
    Put32(out, 0);  // mip count
    for (int i = 0; i < 11; ++i) Put32(out, 0);
    Put32(out, 32);          // pixel format size
    Put32(out, 0x40 | 0x1);  // RGB with alpha
    Put32(out, 0);           // no FourCC
    Put32(out, 32);
    Put32(out, 0x00FF0000);
    Put32(out, 0x0000FF00);
    Put32(out, 0x000000FF);
    Put32(out, 0xFF000000);
    Put32(out, caps);
    Put32(out, caps2);
    for (int i = 0; i < 3; ++i) Put32(out, 0);
    return out;
}

// An uncompressed 32-bit ARGB surface.
inline std::string WriteDds(const std::string& name, uint32_t width, uint32_t height) {
    // caps, height, width, pitch, pixel format; a texture
    std::vector<uint8_t> out = DdsHeader(width, height, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000, 0, 0x1000, 0);
    for (uint32_t i = 0; i < width * height; ++i) Put32(out, 0xFF336699);
    return WriteFile(name, out);
}

// One frame of a GIF: where it lies on the logical screen and its size.
struct GifFrame {
    uint32_t left, top, width, height;
};

// The LZW data of a frame whose pixels all take colour 0, with a minimum code size of 2, as
// sub-blocks and their terminator. Each code stands for one pixel more than the one before it and
// a clear code starts over once the table is full, so a run compresses about 1,400 to one: a file
// of kilobytes holds frames of many million pixels.
inline void GifRunData(std::vector<uint8_t>& out, uint64_t pixels) {
    const uint32_t clear = 4, end = 5, first = 6;
    std::vector<uint8_t> bytes;
    uint32_t bitBuffer = 0, bitCount = 0, width = 3, running = first;
    // Widening follows the decoder, which counts every code it reads after a clear.
    auto put = [&](uint32_t code) {
        bitBuffer |= code << bitCount;
        for (bitCount += width; bitCount >= 8; bitCount -= 8, bitBuffer >>= 8) bytes.push_back(uint8_t(bitBuffer));
        if (code != clear && code != end && running >= (1u << width) && width < 12) ++width;
    };
    put(clear);
    uint64_t length = 1;  // the pixels the next code stands for
    while (pixels > 0) {
        const uint64_t take = std::min(length, pixels);
        put(take == 1 ? 0 : uint32_t(first + take - 2));
        pixels -= take;
        if (pixels == 0) break;
        if (running >= 4095) {  // the table is full
            put(clear);
            width = 3;
            running = first;
            length = 1;
        } else {
            ++running;
            ++length;
        }
    }
    put(end);
    if (bitCount > 0) bytes.push_back(uint8_t(bitBuffer));
    out.push_back(2);
    for (size_t at = 0; at < bytes.size(); at += 255) {
        const size_t size = std::min<size_t>(255, bytes.size() - at);
        out.push_back(uint8_t(size));
        out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + size);
    }
    out.push_back(0);
}

// The start of a GIF89a: the given logical screen and a global table of four colours.
inline std::vector<uint8_t> GifHead(uint32_t screenWidth, uint32_t screenHeight) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, screenWidth);
    Put16(out, screenHeight);
    out.insert(out.end(), {0x81, 0, 0});  // a global table of 2^(1 + 1) colours
    for (uint32_t color : {0x336699u, 0xFFFFFFu, 0u, 0xFF0000u}) {
        out.push_back(uint8_t(color >> 16));
        out.push_back(uint8_t(color >> 8));
        out.push_back(uint8_t(color));
    }
    return out;
}

// A frame's descriptor (not interlaced, with a local table of 2^(localBits) colours when localBits
// is not 0) and its data: with pixels a run of colour 0 that decoders read; without, only its empty
// data, so a decoder that got the file would fail.
inline void GifImage(std::vector<uint8_t>& out, const GifFrame& frame, bool pixels, uint32_t localBits = 0) {
    out.push_back(0x2C);
    Put16(out, frame.left);
    Put16(out, frame.top);
    Put16(out, frame.width);
    Put16(out, frame.height);
    out.push_back(localBits ? uint8_t(0x80 | (localBits - 1)) : 0);
    for (uint32_t i = 0; localBits && i < (1u << localBits); ++i) out.insert(out.end(), {uint8_t(i), 0x99, 0x66});
    if (pixels)
        GifRunData(out, uint64_t(frame.width) * frame.height);
    else
        out.insert(out.end(), {2, 0});
}

// An extension block: introducer, label, the given sub-blocks (each of 1 to 255 bytes) and the
// empty one that ends them.
inline void GifExtension(std::vector<uint8_t>& out, uint8_t label, const std::vector<std::vector<uint8_t>>& subBlocks) {
    out.push_back(0x21);
    out.push_back(label);
    for (const std::vector<uint8_t>& block : subBlocks) {
        out.push_back(uint8_t(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    out.push_back(0);
}

// A GIF89a of the given logical screen with a global table of four colours, each frame after a
// comment extension (which the size reader must step over). Pixels as for GifImage.
inline std::vector<uint8_t> GifBytes(uint32_t screenWidth, uint32_t screenHeight, const std::vector<GifFrame>& frames,
                                     bool pixels) {
    std::vector<uint8_t> out = GifHead(screenWidth, screenHeight);
    for (const GifFrame& frame : frames) {
        GifExtension(out, 0xFE, {{'f', 'r'}});
        GifImage(out, frame, pixels);
    }
    out.push_back(0x3B);
    return out;
}

inline std::string WriteGif(const std::string& name, uint32_t screenWidth, uint32_t screenHeight,
                            const std::vector<GifFrame>& frames, bool pixels) {
    return WriteFile(name, GifBytes(screenWidth, screenHeight, frames, pixels));
}

inline PixelFn Solid(uint32_t color) {
    return [color](uint32_t, uint32_t) { return color; };
}

}  // namespace imagefix

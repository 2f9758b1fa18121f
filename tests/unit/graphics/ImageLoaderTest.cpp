// Image decoding through GDI+, and the refusals of ".t3d" layer lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "BackEndSupport.h"
#include "GTexture.h"
#include "HangWatch.h"
#include "ImageFixtures.h"
#include "ImageLoader.h"
#include "LogFile.h"
#include "TestFiles.h"
#include "TextureFixture.h"

using testfiles::LogWatch;

namespace {

class ImageLoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ImageLoaderInit(); }
    static void TearDownTestSuite() { ImageLoaderShutdown(); }
};

uint8_t IndexPattern(uint32_t x, uint32_t y) { return uint8_t(y * 16 + x); }
uint32_t RgbPattern(uint32_t x, uint32_t y) { return 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | 0x40; }
uint32_t AlphaPattern(uint32_t x, uint32_t y) { return (x * 16 + 8) << 24 | 0x00FF8000u | y; }

struct DecodeCase {
    const char* name;
    std::string (*make)();
    uint32_t channels;
    bool indices;
    uint32_t (*pixel)(uint32_t x, uint32_t y);  // expected 0xAARRGGBB
};

const DecodeCase kDecodeCases[] = {
    {"8-bit palette BMP", [] { return imagefix::WriteBmp8("dec8.bmp", 16, 16, IndexPattern); }, 1, true,
     [](uint32_t x, uint32_t y) { return imagefix::PaletteColor(IndexPattern(x, y)); }},
    {"24-bit BMP", [] { return imagefix::WriteBmp24("dec24.bmp", 16, 16, RgbPattern); }, 3, false, RgbPattern},
    {"RGBA PNG", [] { return imagefix::WritePngRgba("dec32.png", 16, 16, AlphaPattern); }, 4, false, AlphaPattern},
};

TEST_F(ImageLoaderTest, DecodesChannelsIndicesAndPixels) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        std::string path = c.make();
        LoadedImage image;
        ASSERT_TRUE(image.Load(path));
        EXPECT_EQ(image.GetWidth(), 16u);
        EXPECT_EQ(image.GetHeight(), 16u);
        EXPECT_EQ(image.channels, c.channels);
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(image.indices != nullptr, c.indices);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                ASSERT_EQ(image.pixels[y * 16 + x], c.pixel(x, y)) << "at " << x << "," << y;
                if (c.indices) {
                    ASSERT_EQ(image.indices[y * 16 + x], IndexPattern(x, y)) << "at " << x << "," << y;
                }
            }
    }
}

TEST_F(ImageLoaderTest, CopiesOwnTheirArrays) {
    LoadedImage image;
    ASSERT_TRUE(image.Load(imagefix::WriteBmp8("copy8.bmp", 16, 16, IndexPattern)));
    LoadedImage copy(image);
    ASSERT_NE(copy.indices, nullptr);
    EXPECT_NE(copy.indices, image.indices);
    EXPECT_NE(copy.pixels, image.pixels);
    EXPECT_EQ(memcmp(copy.indices, image.indices, 256), 0);
    EXPECT_EQ(memcmp(copy.pixels, image.pixels, 256 * 4), 0);

    LoadedImage assigned;
    ASSERT_TRUE(assigned.Load(imagefix::WriteBmp24("copy24.bmp", 8, 8, RgbPattern)));
    assigned = image;
    EXPECT_EQ(assigned.channels, 1u);
    EXPECT_EQ(assigned.GetWidth(), 16u);
    ASSERT_NE(assigned.indices, nullptr);
    EXPECT_NE(assigned.indices, image.indices);
    EXPECT_EQ(memcmp(assigned.indices, image.indices, 256), 0);

    image.Free();  // an owner's own Free leaves nothing for the destructor
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.indices, nullptr);
    EXPECT_EQ(image.GetWidth(), 16u);
    EXPECT_EQ(copy.indices[255], 255);
}

TEST_F(ImageLoaderTest, MissingOrBrokenFileFails) {
    std::string broken = imagefix::WriteText("broken.png", "not an image at all");
    // Headers of a 40000 x 40000 24-bit bitmap with no pixels after them.
    std::vector<uint8_t> hugeBytes;
    imagefix::BmpHeaders(hugeBytes, 40000, 40000, 24, 0);
    std::string huge = imagefix::WriteFile("huge.bmp", hugeBytes);
    for (const std::string& path : {std::string("texfix\\missing.png"), broken, huge}) {
        LogWatch log("_error.txt");
        LoadedImage image;
        EXPECT_FALSE(image.Load(path));
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.GetWidth(), 0u);
        EXPECT_NE(log.Added().find("Failed to load image: " + path + "\n"), std::string::npos) << log.Added();
        EXPECT_NE(log.Added().find("  -call stack:\n"), std::string::npos) << log.Added();
    }
}

class Texture3DTest : public TextureFixture {};

struct ListFailure {
    const char* name;
    std::string listText;
    std::string expected;  // text the error log must gain
};

TEST_F(Texture3DTest, BadListsFailWithTheirMessages) {
    imagefix::WritePngRgba("l64a.png", 64, 64, imagefix::Solid(0xFF0000FF));
    imagefix::WritePngRgba("l32.png", 32, 32, imagefix::Solid(0xFF0000FF));
    imagefix::WriteBmp24("l64rgb.bmp", 64, 64, imagefix::Solid(0xFF00FF00));
    imagefix::WriteBmp8("l64idx.bmp", 64, 64, [](uint32_t x, uint32_t) { return uint8_t(x); });
    const ListFailure cases[] = {
        {"empty first line", "\nl64a.png\n",
         "There was a problem loading 3D texture file: texfix\\empty.t3d\n"
         "  -no textures listed?\n  -call stack:\n"},
        {"missing layer", "l64a.png\nnothere.png\n",
         "A layer of 3D texture \"texfix\\missing.t3d\" failed to load... 3d texture load failed.\n"},
        {"size mismatch", "l64a.png\nl32.png\n",
         "Error loading 3d texture(texfix\\size.t3d)... dimensions of all files must be the same.\n"
         "  - texfix\\l32.png doesn't match the first layer in the list.\n"},
        {"channel class mismatch", "l64idx.bmp\nl64rgb.bmp\n",
         "Error loading 3d texture(texfix\\class.t3d)... format of all files must be the same.\n"
         "  - texfix\\l64rgb.bmp doesn't match the first layer in the list.\n"},
        {"three layers", "l64a.png\nl64a.png\nl64a.png\n",
         "Cannot create texture:\n  -dimensions must be powers of 2\n"},
    };
    const char* files[] = {"empty.t3d", "missing.t3d", "size.t3d", "class.t3d", "three.t3d"};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string path = imagefix::WriteText(files[i], cases[i].listText);
        LogWatch log("_error.txt");
        G::Texture texture;
        EXPECT_FALSE(texture.Load(path, G::TEXTYPE_FILE, false, true));
        EXPECT_EQ(texture.GetData(), nullptr);
        EXPECT_NE(log.Added().find(cases[i].expected), std::string::npos) << log.Added();
    }
}

}  // namespace

namespace {

// Signature and IHDR of an RGBA PNG of the given size, and no pixel data: enough for a size check,
// and a decoder that got this far would fail.
std::string WritePngHeaderOnly(const std::string& name, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    imagefix::Put32BE(header, width);
    imagefix::Put32BE(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    imagefix::PngChunk(out, "IHDR", header);
    return imagefix::WriteFile(name, out);
}

// The other formats' headers of the given size, with no pixels after them.
std::string WriteBmpHeaderOnly(const std::string& name, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out;
    imagefix::BmpHeaders(out, width, height, 24, 0);
    return imagefix::WriteFile(name, out);
}

// Logical screen of the given size, no colour table, the trailer.
std::string WriteGifHeaderOnly(const std::string& name, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    imagefix::Put16(out, width);
    imagefix::Put16(out, height);
    out.insert(out.end(), {0, 0, 0, 0x3B});
    return imagefix::WriteFile(name, out);
}

// Start of image and a baseline frame of three components.
std::string WriteJpegHeaderOnly(const std::string& name, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08};
    imagefix::Put16BE(out, height);
    imagefix::Put16BE(out, width);
    out.push_back(3);
    out.insert(out.end(), {1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
    return imagefix::WriteFile(name, out);
}

// Little-endian ("II") or big-endian ("MM") TIFF whose first directory holds the two sides, as
// SHORT values when they fit and LONG values otherwise, after a tag the reader steps over.
std::string WriteTiffHeaderOnly(const std::string& name, uint32_t width, uint32_t height, bool bigEndian = false) {
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) {
        if (bigEndian)
            imagefix::Put16BE(out, v);
        else
            imagefix::Put16(out, v);
    };
    auto put32 = [&](uint32_t v) {
        if (bigEndian)
            imagefix::Put32BE(out, v);
        else
            imagefix::Put32(out, v);
    };
    const std::vector<uint8_t> order =
        bigEndian ? std::vector<uint8_t>{'M', 'M', 0, 42} : std::vector<uint8_t>{'I', 'I', 42, 0};
    out.insert(out.end(), order.begin(), order.end());
    put32(8);
    put16(3);
    put16(254);  // the subfile type: not a side
    put16(4);
    put32(1);
    put32(0);
    for (uint32_t tag : {256u, 257u}) {
        const uint32_t side = tag == 256 ? width : height;
        put16(tag);
        put16(side > 0xFFFF ? 4 : 3);
        put32(1);
        if (side > 0xFFFF) {
            put32(side);
        } else {
            put16(side);
            put16(0);
        }
    }
    put32(0);
    return imagefix::WriteFile(name, out);
}

// Uncompressed 32-bit true-colour TGA, rows top first.
std::string WriteTgaHeaderOnly(const std::string& name, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    imagefix::Put16(out, width);
    imagefix::Put16(out, height);
    out.insert(out.end(), {32, 0x28});
    return imagefix::WriteFile(name, out);
}

// caps2: 0x200 with the six faces for a cube map, 0x200000 for a volume of the given depth.
std::string WriteDdsHeaderOnly(const std::string& name, uint32_t width, uint32_t height, uint32_t depth = 0,
                               uint32_t caps2 = 0) {
    return imagefix::WriteFile(name, imagefix::DdsHeader(width, height, 0x1 | 0x2 | 0x4 | 0x1000 | (depth ? 0x800000 : 0),
                                                         depth, 0x1000 | (caps2 ? 0x8 : 0), caps2));
}

// Every format whose size the loaders read from its header, with its header-only writer.
const struct HeaderFormat {
    const char* name;
    std::string (*write)(const std::string& name, uint32_t width, uint32_t height);
} kHeaderFormats[] = {
    {"png", WritePngHeaderOnly},
    {"bmp", WriteBmpHeaderOnly},
    {"gif", WriteGifHeaderOnly},
    {"jpg", WriteJpegHeaderOnly},
    {"tif", [](const std::string& name, uint32_t w, uint32_t h) { return WriteTiffHeaderOnly(name, w, h); }},
    {"tga", WriteTgaHeaderOnly},
    {"dds", [](const std::string& name, uint32_t w, uint32_t h) { return WriteDdsHeaderOnly(name, w, h); }},
};

// The bound's own sides and those one pixel past it, in height and in width.
const struct BoundCase {
    uint32_t width, height;
    bool refused;
} kBoundCases[] = {
    {8192, 8192, false},   // exactly 256 MiB of 32-bit pixels
    {8192, 8193, true},    // a row more
    {65535, 1024, false},  // 268,431,360 bytes
    {65535, 1025, true},
};

std::string CostDetail(uint32_t width, uint32_t height) {
    return "  -" + std::to_string(width) + " x " + std::to_string(height) +
           " would decode to more than 256 MiB of pixels\n";
}

TEST_F(ImageLoaderTest, SizesComeFromTheHeaderAlone) {
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x20, 0x00};
    // Start of image, an APP0 segment of 16 bytes, then a baseline frame of 1000 x 700.
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
    jpeg.resize(jpeg.size() + 14, 0);
    jpeg.insert(jpeg.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x02, 0xBC, 0x03, 0xE8, 0x03});
    std::vector<uint8_t> topDownBmp;
    imagefix::BmpHeaders(topDownBmp, 40, uint32_t(-30), 24, 0);
    // A 300 x 32 screen, a comment extension, then a frame of 20 x 5000 at (10, 0).
    std::vector<uint8_t> gifFrame = {'G', 'I', 'F', '8', '9', 'a',  0x2C, 0x01, 0x20, 0x00, 0,  0, 0,    0x21, 0xFE,
                                     3,   'a', 'b', 'c', 0,   0x2C, 10,   0,    0,    0,    20, 0, 0x88, 0x13, 0};
    std::vector<uint8_t> icon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x68, 4, 0, 0, 22, 0, 0, 0};
    const struct {
        std::string path;
        bool known;
        uint32_t width, height;
    } cases[] = {
        {WritePngHeaderOnly("hdr.png", 16384, 16384), true, 16384, 16384},
        {imagefix::WriteBmp24("hdr24.bmp", 12, 10, imagefix::Solid(0xFF000000)), true, 12, 10},
        {imagefix::WriteBmp8("hdr8.bmp", 16, 8, [](uint32_t x, uint32_t) { return uint8_t(x); }), true, 16, 8},
        {imagefix::WriteFile("hdrtd.bmp", topDownBmp), true, 40, 30},
        {imagefix::WriteFile("hdr.gif", gif), true, 300, 32},
        {imagefix::WriteFile("hdr.jpg", jpeg), true, 1000, 700},
        {WriteTiffHeaderOnly("hdrii.tif", 70000, 12), true, 70000, 12},
        {WriteTiffHeaderOnly("hdrmm.tif", 12, 70000, true), true, 12, 70000},
        {WriteTgaHeaderOnly("hdr.tga", 640, 480), true, 640, 480},
        {WriteDdsHeaderOnly("hdr.dds", 256, 128), true, 256, 128},
        // A frame that reaches past the logical screen widens it: a decoder may size its pixels by either.
        {imagefix::WriteFile("hdrframe.gif", gifFrame), true, 300, 5000},
        {imagefix::WriteText("hdr.txt", "not an image at all"), false, 0, 0},
        // An icon reads like a TGA of image type 1 without a colour map, which no TGA is.
        {imagefix::WriteFile("hdr.ico", icon), false, 0, 0},
        {"texfix\\COM1", false, 0, 0},
        {"C:COM1", false, 0, 0},
        {WritePngHeaderOnly("hdr0.png", 0, 16), false, 0, 16},
        {"texfix\\nothere.png", false, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t width = 1, height = 1;
        // A device name that got through would block the read for good: each read is watched.
        const bool known = testutil::Watched("a header read of " + c.path, 20000,
                                             [&] { return ReadImageSize(c.path, &width, &height); });
        EXPECT_EQ(known, c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(width, c.width) << c.path;
            EXPECT_EQ(height, c.height) << c.path;
        }
    }
    // A DDS holds a volume's depth or six faces of the size its header gives.
    const struct {
        std::string path;
        uint32_t planes;
    } dds[] = {
        {WriteDdsHeaderOnly("plain.dds", 64, 64), 1},
        {WriteDdsHeaderOnly("volume.dds", 64, 64, 16, 0x200000), 16},
        {WriteDdsHeaderOnly("cube.dds", 64, 64, 0, 0x200 | 0xFC00), 6},
    };
    for (const auto& c : dds) {
        uint32_t width = 0, height = 0, planes = 0;
        EXPECT_TRUE(ReadImageSize(c.path, &width, &height, &planes)) << c.path;
        EXPECT_EQ(width, 64u) << c.path;
        EXPECT_EQ(planes, c.planes) << c.path;
    }
}

TEST_F(Texture3DTest, ListsBeyondTheDeviceAreRefusedBeforeDecoding) {
    const uint32_t extent = G::GetTextureLimits().maxVolumeExtent;
    if (extent == 0) GTEST_SKIP() << "device has no volume textures";
    const uint32_t huge = std::max<uint32_t>(16384, extent * 2);
    WritePngHeaderOnly("bomb.png", huge, huge);
    imagefix::WritePngRgba("b16.png", 16, 16, imagefix::Solid(0xFF00FF00));
    std::string manyLayers;
    for (uint32_t i = 0; i <= extent; ++i) manyLayers += "nothere.png\n";
    const std::string side = std::to_string(huge) + " x " + std::to_string(huge);
    const std::string limit = std::to_string(extent) + " x " + std::to_string(extent);
    const ListFailure cases[] = {
        {"a layer larger than the largest volume", "bomb.png\nbomb.png\n",
         "Error loading 3d texture(texfix\\bomb.t3d)... texfix\\bomb.png is " + side +
             ", larger than the device's largest volume texture (" + limit + ").\n"},
        {"a later layer unlike the first", "b16.png\nbomb.png\n",
         "Error loading 3d texture(texfix\\unlike.t3d)... dimensions of all files must be the same.\n"
         "  - texfix\\bomb.png doesn't match the first layer in the list.\n"},
        {"more layers than the deepest volume", manyLayers,
         "Error loading 3d texture(texfix\\deep.t3d)... " + std::to_string(extent + 1) +
             " layers, but the device's volume textures are at most " + std::to_string(extent) + " deep.\n"},
    };
    const char* files[] = {"bomb.t3d", "unlike.t3d", "deep.t3d"};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string path = imagefix::WriteText(files[i], cases[i].listText);
        LogWatch log("_error.txt");
        G::Texture texture;
        EXPECT_FALSE(texture.Load(path, G::TEXTYPE_FILE, false, true));
        EXPECT_EQ(texture.GetData(), nullptr);
        EXPECT_EQ(log.Added(), cases[i].expected) << "nothing decoded, nothing else logged";
    }
}

class ImageLimitTest : public TextureFixture {};

// GDI+ and D3DX decode a whole image to open it, and a small file can describe billions of pixels:
// every format the loaders read is judged from its header against the fixed bound, whatever the
// device takes. The files hold nothing after their headers, so a decoder that got them would fail.
TEST_F(ImageLimitTest, EveryFormatIsJudgedFromItsHeaderAgainstTheBound) {
    for (const HeaderFormat& format : kHeaderFormats) {
        for (const BoundCase& c : kBoundCases) {
            const std::string path =
                format.write("bound" + std::to_string(c.width) + "x" + std::to_string(c.height) + "." + format.name,
                             c.width, c.height);
            SCOPED_TRACE(path);
            const ImageFileCheck check = CheckImageFile(path);
            EXPECT_EQ(check.refused, c.refused);
            EXPECT_EQ(check.width, c.width);
            EXPECT_EQ(check.height, c.height);
            EXPECT_EQ(check.detail, c.refused ? CostDetail(c.width, c.height) : "");
            if (!c.refused) continue;
            // Refused by both loaders with their failure and the reason, and with nothing a decoder would add.
            LogWatch log("_error.txt");
            G::Texture texture;
            EXPECT_FALSE(texture.Load(path, G::TEXTYPE_FILE, true, true));
            EXPECT_EQ(texture.GetData(), nullptr);
            LoadedImage image;
            EXPECT_FALSE(image.Load(path));
            EXPECT_EQ(image.pixels, nullptr);
            const std::string added = log.Added();
            EXPECT_EQ(testfiles::CountOf(added, "Failed to load image"), 2) << added;
            EXPECT_EQ(testfiles::CountOf(added, path), 2) << added;
            EXPECT_EQ(testfiles::CountOf(added, CostDetail(c.width, c.height)), 2) << added;
            EXPECT_EQ(testfiles::CountOf(added, "  -call stack:\n"), 2) << added;
        }
    }
}

// What a file holds beyond one image counts as well, and so does an image the header reads as small
// but whose frame reaches further; a format whose size cannot be read first is not decoded at all.
TEST_F(ImageLimitTest, PlanesFramesAndUnreadableFormats) {
    std::vector<uint8_t> gifFrame = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0};
    imagefix::Put16(gifFrame, 8192);
    imagefix::Put16(gifFrame, 8193);
    gifFrame.insert(gifFrame.end(), {0, 0x3B});
    const std::vector<uint8_t> icon = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0, 0x68, 4, 0, 0, 22, 0, 0, 0};
    const std::string unreadable = "  -its width and height could not be read from its header\n";
    const struct {
        std::string path;
        std::string detail;  // "" when the file may be decoded
    } cases[] = {
        {WriteDdsHeaderOnly("vol65.dds", 1024, 1024, 65, 0x200000),
         "  -1024 x 1024 x 65 would decode to more than 256 MiB of pixels\n"},
        {WriteDdsHeaderOnly("vol64.dds", 1024, 1024, 64, 0x200000), ""},
        {WriteDdsHeaderOnly("cube4096.dds", 4096, 4096, 0, 0x200 | 0xFC00),
         "  -4096 x 4096 x 6 would decode to more than 256 MiB of pixels\n"},
        {imagefix::WriteFile("frame.gif", gifFrame), CostDetail(8192, 8193)},
        {WritePngHeaderOnly("side23170.png", 23170, 23170), CostDetail(23170, 23170)},
        {imagefix::WriteFile("icon.ico", icon), unreadable},
        {imagefix::WriteText("text.png", "not an image at all"), unreadable},
    };
    for (const auto& c : cases) {
        const ImageFileCheck check = CheckImageFile(c.path);
        EXPECT_EQ(check.refused, !c.detail.empty()) << c.path;
        EXPECT_EQ(check.detail, c.detail) << c.path;
        if (c.detail.empty()) continue;
        LogWatch log("_error.txt");
        G::Texture texture;
        EXPECT_FALSE(texture.Load(c.path, G::TEXTYPE_FILE, true, true)) << c.path;
        EXPECT_NE(log.Added().find(c.detail), std::string::npos) << c.path << "\n" << log.Added();
    }
}

// One 16 x 16 frame of colour 0 after comments of the given number of blocks: empty comments
// (21 FE 00, one block each), or comments of one one-byte sub-block (two blocks each) and, for an odd
// number, one empty comment.
std::string WriteGifOfExtensionBlocks(const std::string& name, uint32_t blocks, bool empty) {
    std::vector<uint8_t> bytes = imagefix::GifHead(16, 16);
    for (uint32_t i = 0; i < (empty ? 0 : blocks / 2); ++i) imagefix::GifExtension(bytes, 0xFE, {{'c'}});
    for (uint32_t i = 0; i < (empty ? blocks : blocks % 2); ++i) bytes.insert(bytes.end(), {0x21, 0xFE, 0});
    imagefix::GifImage(bytes, {0, 0, 16, 16}, true);
    bytes.push_back(0x3B);
    return imagefix::WriteFile(name, bytes);
}

// One 16 x 16 frame of colour 0 after one extension of the given label and data bytes, in sub-blocks
// of 255 bytes and one of the rest.
std::string WriteGifOfExtensionBytes(const std::string& name, uint8_t label, uint32_t bytes) {
    std::vector<std::vector<uint8_t>> subBlocks(bytes / 255, std::vector<uint8_t>(255, 'x'));
    if (bytes % 255) subBlocks.emplace_back(bytes % 255, 'x');
    std::vector<uint8_t> gif = imagefix::GifHead(16, 16);
    imagefix::GifExtension(gif, label, subBlocks);
    imagefix::GifImage(gif, {0, 0, 16, 16}, true);
    gif.push_back(0x3B);
    return imagefix::WriteFile(name, gif);
}

// GIF decoders decode every frame and hold them all, whereas the header gives the screen and the
// first frame: every frame's descriptor is read, and the frames are held to the bound together (the
// first on the screen, widened to the frames' reach) and to the most frames a file may hold. The
// decoders also keep a record of every extension, at a cost that grows with the square of their
// number: extensions and their sub-blocks are held to the most a file may hold, which an animation
// at the frame bound with a graphic control on every frame keeps within; and GDI+ copies one
// extension's data at a cost that grows with the square of its bytes, so each extension is held to
// the most data it may hold. Extensions of no data load, the decoders reading a copy without them.
// The files ImageMagick writes (tests/fixtures/tool_gifs.py, under "toolgif\" in the working
// folder) pass the same judgement. The refused files of frames hold no pixel data, so a decoder that
// got them would fail; every load is watched, since GDI+ given a million empty extensions runs for
// many minutes.
TEST_F(ImageLimitTest, EveryFrameAndExtensionBlockOfAGifCounts) {
    using imagefix::GifFrame;
    const std::vector<GifFrame> many(kMaxGifFrames, GifFrame{0, 0, 16, 16});
    std::vector<GifFrame> tooMany(kMaxGifFrames + 1, GifFrame{0, 0, 1, 1});
    const std::string tooManyBlocks =
        "  -it holds more than " + std::to_string(kMaxGifExtensionBlocks) + " extension blocks\n";
    // A looping extension (three blocks) and a comment (two), then every frame after its graphic control (two).
    std::vector<uint8_t> animation = imagefix::GifHead(16, 16);
    imagefix::GifExtension(animation, 0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 0, 0}});
    imagefix::GifExtension(animation, 0xFE, {{'m', 'a', 'd', 'e', ' ', 'h', 'e', 'r', 'e'}});
    for (uint32_t i = 0; i < kMaxGifFrames; ++i) {
        imagefix::GifExtension(animation, 0xF9, {{4, 10, 0, 0}});  // no disposal, a tenth of a second
        imagefix::GifImage(animation, {0, 0, 16, 16}, true);
    }
    animation.push_back(0x3B);
    // One comment of as many one-byte sub-blocks as the blocks may number with it.
    std::vector<uint8_t> longComment = imagefix::GifHead(16, 16);
    imagefix::GifExtension(longComment, 0xFE, std::vector<std::vector<uint8_t>>(kMaxGifExtensionBlocks, {'x'}));
    imagefix::GifImage(longComment, {0, 0, 16, 16}, true);
    longComment.push_back(0x3B);
    // Empty comments between two frames: after the animation above, GDI+ under Wine given them took one
    // for a graphic control left over in its records and ended the program on a null pointer.
    std::vector<uint8_t> emptyComments = imagefix::GifHead(16, 16);
    imagefix::GifImage(emptyComments, {0, 0, 16, 16}, true);
    for (int i = 0; i < 1000; ++i) emptyComments.insert(emptyComments.end(), {0x21, 0xFE, 0});
    imagefix::GifImage(emptyComments, {0, 0, 16, 16}, true);
    emptyComments.push_back(0x3B);
    std::vector<uint8_t> emptyComment = imagefix::GifHead(16, 16);
    emptyComment.insert(emptyComment.end(), {0x21, 0xFE, 0});
    imagefix::GifImage(emptyComment, {0, 0, 16, 16}, true);
    emptyComment.push_back(0x3B);
    const std::string tooManyBytes =
        "  -it holds more than " + std::to_string(kMaxGifExtensionBytes) + " bytes in one extension\n";
    // GDI+ reads a GIF with extensions of no data from a copy in memory: the copy ends at the trailer,
    // and what the file's blocks hold before it is bounded. More than the copy may hold after the
    // trailer, and a 1 x 1 frame carrying as much data.
    std::vector<uint8_t> pastTrailer = emptyComment;
    pastTrailer.resize(pastTrailer.size() + kMaxGifCopyBytes + 1, 'x');
    std::vector<uint8_t> largeFrame = imagefix::GifHead(16, 16);
    largeFrame.insert(largeFrame.end(), {0x21, 0xFE, 0});
    imagefix::GifImage(largeFrame, {0, 0, 16, 16}, true);
    largeFrame.insert(largeFrame.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2});  // a 1 x 1 frame, code size 2
    for (uint32_t i = 0; i <= kMaxGifCopyBytes / 255; ++i) {
        largeFrame.push_back(255);
        largeFrame.resize(largeFrame.size() + 255, 'x');
    }
    largeFrame.insert(largeFrame.end(), {0, 0x3B});
    const std::string tooLargeACopy =
        "  -it holds more than " + std::to_string(kMaxGifCopyBytes) + " bytes and an extension of no data\n";
    const struct {
        const char* what;
        std::string path;
        std::string detail;  // "" when the file loads
        size_t empties = 0;  // the extensions of no data the check finds in a file that loads
    } cases[] = {
        {"a second frame past the bound",
         imagefix::WriteGif("second.gif", 16, 16, {{0, 0, 16, 16}, {0, 0, 8193, 8193}}, false),
         "  -8193 x 8193 in 2 frames would decode to more than 256 MiB of pixels\n"},
        // 100,000,000 bytes each, 300,000,000 together.
        {"three frames that pass one by one",
         imagefix::WriteGif("three.gif", 5000, 5000, std::vector<GifFrame>(3, GifFrame{0, 0, 5000, 5000}), false),
         "  -5000 x 5000 in 3 frames would decode to more than 256 MiB of pixels\n"},
        {"a frame more than a file may hold", imagefix::WriteGif("toomany.gif", 1, 1, tooMany, false),
         "  -it holds more than " + std::to_string(kMaxGifFrames) + " frames\n"},
        {"as many frames as a file may hold, under the bound", imagefix::WriteGif("many.gif", 16, 16, many, true), ""},
        {"as many extension blocks as a file may hold",
         WriteGifOfExtensionBlocks("blocks.gif", kMaxGifExtensionBlocks, false), ""},
        {"an extension block more than a file may hold",
         WriteGifOfExtensionBlocks("moreblocks.gif", kMaxGifExtensionBlocks + 1, false), tooManyBlocks},
        {"a comment of one sub-block more than a file may hold", imagefix::WriteFile("longcomment.gif", longComment),
         tooManyBlocks},
        {"an animation at the frame bound, a graphic control on every frame",
         imagefix::WriteFile("animation.gif", animation), ""},
        {"a thousand empty comments between two frames, after the animation",
         imagefix::WriteFile("emptycomments.gif", emptyComments), "", 1000},
        {"one empty comment", imagefix::WriteFile("emptycomment.gif", emptyComment), "", 1},
        {"one empty comment, and more after the trailer than a copy may hold",
         imagefix::WriteFile("pasttrailer.gif", pastTrailer), "", 1},
        {"one empty comment, and a frame carrying more data than a copy may hold",
         imagefix::WriteFile("largeframe.gif", largeFrame), tooLargeACopy},
        {"an extension block more than a file may hold, one of them empty",
         WriteGifOfExtensionBlocks("moreblocksempty.gif", kMaxGifExtensionBlocks + 1, true), tooManyBlocks},
        {"a comment of as many bytes as an extension may hold",
         WriteGifOfExtensionBytes("bytes.gif", 0xFE, kMaxGifExtensionBytes), ""},
        {"a comment of a byte more", WriteGifOfExtensionBytes("morebytes.gif", 0xFE, kMaxGifExtensionBytes + 1),
         tooManyBytes},
        {"an application extension of a byte more",
         WriteGifOfExtensionBytes("morebytesapp.gif", 0xFF, kMaxGifExtensionBytes + 1), tooManyBytes},
        {"a comment of as many sub-blocks of 255 bytes as the block bound lets through (8.4 MB)",
         WriteGifOfExtensionBytes("longbytes.gif", 0xFE, (kMaxGifExtensionBlocks - 1) * 255), tooManyBytes},
        {"ImageMagick: convert -set comment \"\"", "toolgif\\set_comment.gif", "", 1},
        {"ImageMagick: convert -comment \"\" before the file read", "toolgif\\comment_first.gif", "", 1},
        {"ImageMagick: mogrify -set comment \"\"", "toolgif\\mogrify.gif", "", 1},
        {"ImageMagick: an animation of three frames with comments set to \"\"", "toolgif\\animation.gif", "", 3},
        {"ImageMagick: a comment of 1,000,000 bytes", "toolgif\\comment_1000000.gif", ""},
        {"ImageMagick: a comment of 1,048,577 bytes", "toolgif\\comment_1048577.gif", tooManyBytes},
        // Last: a decoder that got it would hold the test program until the watch ends it.
        {"a million empty extensions in 3 MB", WriteGifOfExtensionBlocks("millionblocks.gif", 1000000, true),
         tooManyBlocks},
    };
    const bool d3d = std::string(testutil::ExpectedResourceWord()) == "d3d";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(GetFileAttributesA(c.path.c_str()), INVALID_FILE_ATTRIBUTES)
            << "the build writes the ImageMagick files";
        const ImageFileCheck check = CheckImageFile(c.path);
        EXPECT_EQ(check.refused, !c.detail.empty());
        EXPECT_EQ(check.detail, c.detail);
        EXPECT_EQ(check.emptyGifExtensions.size(), c.empties);
        LogWatch log("_error.txt");
        LoadedImage image;
        G::Texture texture;
        const std::string what = std::string("a load of ") + c.what;
        const bool imageLoaded = testutil::Watched(what, 60000, [&] { return image.Load(c.path); });
        const bool textureLoaded =
            testutil::Watched(what, 60000, [&] { return texture.Load(c.path, G::TEXTYPE_FILE, false, true); });
        if (!c.detail.empty()) {
            EXPECT_FALSE(imageLoaded);
            EXPECT_FALSE(textureLoaded);
            const std::string added = log.Added();
            EXPECT_EQ(testfiles::CountOf(added, c.path), 2) << added;
            EXPECT_EQ(testfiles::CountOf(added, c.detail), 2) << added;
            continue;
        }
        // D3DX here opens GIFs only to refuse them; OpenGL decodes through GDI+.
        EXPECT_EQ(textureLoaded, !d3d) << log.Added();
        for (const char* refusal : {"would decode to more than", "it holds more than"})
            EXPECT_EQ(log.Added().find(refusal), std::string::npos) << log.Added();
        EXPECT_TRUE(imageLoaded) << log.Added();
        if (!imageLoaded) continue;
        EXPECT_EQ(image.width, 16u);
        EXPECT_EQ(image.height, 16u);
        EXPECT_EQ(image.pixels[255], 0xFF336699u) << "the first frame, all of colour 0";
    }
}

// The copy GDI+ reads of a GIF with extensions of no data is the file through its trailer without the
// three bytes of each: the walk finds them by the file's blocks, so the same bytes inside a colour
// table, a comment's data or a frame's data stay, and whatever follows the trailer is left out. Each
// case is the file's parts in order, those left out marked.
TEST_F(ImageLoaderTest, ExtensionsOfNoDataAreLeftOutOfTheDecodersCopy) {
    enum Kind { kKept, kEmptyExtension, kPastTrailer };
    struct Part {
        std::vector<uint8_t> bytes;
        Kind kind;
    };
    auto frame = [] {
        std::vector<uint8_t> bytes;
        imagefix::GifImage(bytes, {0, 0, 16, 16}, true);
        return Part{bytes, kKept};
    };
    std::vector<uint8_t> headWithTheBytes = imagefix::GifHead(16, 16);
    const uint8_t theBytes[] = {0x21, 0xFE, 0};
    std::copy(theBytes, theBytes + 3, headWithTheBytes.begin() + 13);  // the first colour
    std::vector<uint8_t> commentOfTheBytes;
    imagefix::GifExtension(commentOfTheBytes, 0xFE, {{0x21, 0xFE, 0}, {0x21}});
    // A frame whose data holds the bytes (not pixels a decoder could read; only the copy is compared).
    const std::vector<uint8_t> frameOfTheBytes = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 3, 0x21, 0xFE, 0, 0};
    const Part head = {imagefix::GifHead(16, 16), kKept}, trailer = {{0x3B}, kKept};
    const Part emptyComment = {{0x21, 0xFE, 0}, kEmptyExtension};
    const struct {
        const char* what;
        std::vector<Part> parts;
    } cases[] = {
        {"an empty comment after the head", {head, emptyComment, frame(), trailer}},
        {"an empty graphic control, application extension and extension of an unknown label in a row",
         {head,
          {{0x21, 0xF9, 0}, kEmptyExtension},
          {{0x21, 0xFF, 0}, kEmptyExtension},
          {{0x21, 0x77, 0}, kEmptyExtension},
          frame(),
          trailer}},
        {"empty comments between two frames and before the trailer",
         {head, frame(), emptyComment, emptyComment, frame(), emptyComment, trailer}},
        {"the bytes in a colour table, a comment's data and a frame's data",
         {{headWithTheBytes, kKept}, {commentOfTheBytes, kKept}, {frameOfTheBytes, kKept}, emptyComment, trailer}},
        {"no extension of no data", {head, {commentOfTheBytes, kKept}, frame(), trailer}},
        {"bytes after the trailer, a frame and empty comments among them",
         {head,
          emptyComment,
          frame(),
          trailer,
          {frame().bytes, kPastTrailer},
          {{0x21, 0xFE, 0, 0x3B, 'x'}, kPastTrailer}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file, copy;
        size_t leftOut = 0;
        for (const Part& part : c.parts) {
            file.insert(file.end(), part.bytes.begin(), part.bytes.end());
            if (part.kind == kKept) copy.insert(copy.end(), part.bytes.begin(), part.bytes.end());
            leftOut += part.kind == kEmptyExtension ? 1 : 0;
        }
        const std::string path = imagefix::WriteFile("leftout.gif", file);
        const ImageFileCheck check = CheckImageFile(path);
        ASSERT_FALSE(check.refused) << check.detail;
        EXPECT_EQ(check.emptyGifExtensions.size(), leftOut);
        ASSERT_EQ(GifCopyBytes(check), copy.size());
        std::vector<uint8_t> read(copy.size());
        ASSERT_TRUE(ReadWithoutEmptyGifExtensions(path, check, read.data()));
        EXPECT_EQ(read, copy);
    }
    // A file that no longer holds such an extension where its check found one gives no copy.
    std::vector<uint8_t> with = imagefix::GifHead(16, 16), without = with;
    with.insert(with.end(), emptyComment.bytes.begin(), emptyComment.bytes.end());
    for (std::vector<uint8_t>* bytes : {&with, &without}) {
        imagefix::GifImage(*bytes, {0, 0, 16, 16}, true);
        bytes->push_back(0x3B);
    }
    const std::string path = imagefix::WriteFile("changed.gif", with);
    const ImageFileCheck check = CheckImageFile(path);
    ASSERT_EQ(check.emptyGifExtensions.size(), 1u);
    imagefix::WriteFile("changed.gif", without);
    std::vector<uint8_t> read(GifCopyBytes(check));
    EXPECT_FALSE(ReadWithoutEmptyGifExtensions(path, check, read.data()));
    // Nor does one that is shorter than its check found.
    imagefix::WriteFile("changed.gif", std::vector<uint8_t>(with.begin(), with.end() - 1));
    EXPECT_FALSE(ReadWithoutEmptyGifExtensions(path, check, read.data()));
}

// Below the bound each back end loads as it always has: D3DX makes an image wider than the device's
// largest texture as large as the device takes, while OpenGL refuses a texture the driver cannot hold.
TEST_F(ImageLimitTest, AnImageWiderThanTheDeviceLoadsAsItsBackEndSays) {
    const G::TextureLimits limits = G::GetTextureLimits();
    ASSERT_GT(limits.maxWidth, 0u);
    const uint32_t width = limits.maxWidth * 2;
    ASSERT_LE(uint64_t(width) * 8 * 4, kMaxImageBytes);
    const std::string path = imagefix::WritePngRgba("wide.png", width, 8, imagefix::Solid(0xFF336699));
    LogWatch log("_error.txt");
    G::Texture texture;
    const bool loaded = texture.Load(path, G::TEXTYPE_FILE, false, true);
    if (std::string(testutil::ExpectedResourceWord()) == "d3d") {
        ASSERT_TRUE(loaded) << log.Added();
        EXPECT_EQ(texture.GetWidth(), width);
        EXPECT_EQ(texture.GetData()->createdWidth, limits.maxWidth);
        EXPECT_EQ(texture.GetData()->createdHeight, 8u);
    } else {
        EXPECT_FALSE(loaded);
        EXPECT_NE(log.Added().find("Cannot create texture:\n  -" + std::to_string(width) +
                                   " x 8 x 1 is larger than the video card takes\n"),
                  std::string::npos)
            << log.Added();
    }
}

// A layer list is one image of all its layers: their sum is held to the bound before any is decoded.
TEST_F(Texture3DTest, ListsPastTheBoundAreRefusedBeforeDecoding) {
    const uint32_t extent = G::GetTextureLimits().maxVolumeExtent;
    if (extent < 2048) GTEST_SKIP() << "the device's volumes are smaller than 2048";
    WritePngHeaderOnly("l2048.png", 2048, 2048);
    std::string layers;
    for (int i = 0; i < 32; ++i) layers += "l2048.png\n";
    const std::string path = imagefix::WriteText("sum.t3d", layers);
    LogWatch log("_error.txt");
    G::Texture texture;
    EXPECT_FALSE(texture.Load(path, G::TEXTYPE_FILE, false, true));
    EXPECT_EQ(log.Added(),
              "Error loading 3d texture(texfix\\sum.t3d)... 32 layers of 2048 x 2048 would decode to more than 256 MiB "
              "of pixels.\n");
}

// A device name opens the device wherever its folder, and reading a port blocks for good: every
// loader refuses it with its own failure before it opens anything. Each load is watched, so that a
// load that blocks fails the run instead of stopping it.
TEST_F(ImageLimitTest, DeviceNamesAreRefusedBeforeAnythingIsOpened) {
    imagefix::WritePngRgba("l16.png", 16, 16, imagefix::Solid(0xFF00FF00));
    const std::string device = "  -its name is reserved for a device\n";
    // A list of two layers is read only where the device has volume textures.
    const bool volumes = G::GetTextureLimits().maxVolumeExtent >= 2;
    const struct {
        const char* what;
        std::function<bool()> load;
        std::vector<std::string> logged;
    } cases[] = {
        {"a decoded image",
         [] {
             LoadedImage image;
             return image.Load("texfix\\COM1");
         },
         {"Failed to load image: texfix\\COM1\n" + device}},
        {"a decoded image named after a drive",
         [] {
             LoadedImage image;
             return image.Load("C:COM1");
         },
         {"Failed to load image: C:COM1\n" + device}},
        {"a texture",
         [] {
             G::Texture texture;
             return texture.Load("texfix\\aux.png", G::TEXTYPE_FILE, true, true);
         },
         {"texfix\\aux.png", device}},
        {"a texture named after a drive",
         [] {
             G::Texture texture;
             return texture.Load("Z:AUX.png", G::TEXTYPE_FILE, true, true);
         },
         {"Z:AUX.png", device}},
        {"a layer list's line",
         [] {
             G::Texture texture;
             return texture.Load(imagefix::WriteText("dev.t3d", "in\\COM1\n"), G::TEXTYPE_FILE, false, true);
         },
         {"Failed to load image: texfix\\in\\COM1\n" + device,
          "A layer of 3D texture \"texfix\\dev.t3d\" failed to load... 3d texture load failed.\n"}},
        {"a layer list's later line",
         [] {
             G::Texture texture;
             return texture.Load(imagefix::WriteText("dev2.t3d", "l16.png\nCOM1.png\n"), G::TEXTYPE_FILE, false, true);
         },
         volumes ? std::vector<std::string>{"A layer of 3D texture \"texfix\\dev2.t3d\" failed to load"}
                 : std::vector<std::string>{}},
        {"a layer list named as a device",
         [] {
             G::Texture texture;
             return texture.Load("texfix\\COM1.t3d", G::TEXTYPE_FILE, false, true);
         },
         {"There was a problem loading 3D texture file: texfix\\COM1.t3d\n" + device}},
        {"an image size",
         [] {
             uint32_t width, height;
             return ReadImageSize("texfix\\COM1", &width, &height);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogWatch log("_error.txt");
        const bool loaded = testutil::Watched(std::string("a load of ") + c.what, 20000, c.load);
        EXPECT_FALSE(loaded);
        for (const std::string& text : c.logged)
            EXPECT_NE(log.Added().find(text), std::string::npos) << text << "\nin\n" << log.Added();
    }
}

// Layer lists are read whole: a 0x1A byte is part of a path, CR LF ends a line.
TEST_F(Texture3DTest, ListsAreReadInBinaryMode) {
    if (G::GetTextureLimits().maxVolumeExtent == 0) GTEST_SKIP() << "device has no volume textures";
    imagefix::WritePngRgba("crlf.png", 16, 16, imagefix::Solid(0xFF00FF00));
    G::Texture texture;
    EXPECT_TRUE(
        texture.Load(imagefix::WriteText("crlf.t3d", "crlf.png\r\ncrlf.png\r\n\r\n"), G::TEXTYPE_FILE, false, true));
    EXPECT_EQ(texture.GetData()->depth, 2u);
    LogWatch log("_error.txt");
    G::Texture cut;
    EXPECT_FALSE(
        cut.Load(imagefix::WriteText("ctrlz.t3d", "crlf.png\r\n\x1a\r\ncrlf.png\r\n"), G::TEXTYPE_FILE, false, true))
        << "a list cut at the 0x1A byte would have made a 2D texture";
    EXPECT_NE(log.Added().find("A layer of 3D texture \"texfix\\ctrlz.t3d\" failed to load"), std::string::npos)
        << log.Added();
}

}  // namespace

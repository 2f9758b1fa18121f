// Image decoding through GDI+, and the refusals of ".t3d" layer lists.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "GTexture.h"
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

TEST_F(ImageLoaderTest, SizesComeFromTheHeaderAlone) {
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x20, 0x00};
    // Start of image, an APP0 segment of 16 bytes, then a baseline frame of 1000 x 700.
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
    jpeg.resize(jpeg.size() + 14, 0);
    jpeg.insert(jpeg.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x02, 0xBC, 0x03, 0xE8, 0x03});
    std::vector<uint8_t> topDownBmp;
    imagefix::BmpHeaders(topDownBmp, 40, uint32_t(-30), 24, 0);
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
        {imagefix::WriteText("hdr.txt", "not an image at all"), false, 0, 0},
        {WritePngHeaderOnly("hdr0.png", 0, 16), false, 0, 16},
        {"texfix\\nothere.png", false, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t width = 1, height = 1;
        EXPECT_EQ(ReadImageSize(c.path, &width, &height), c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(width, c.width) << c.path;
            EXPECT_EQ(height, c.height) << c.path;
        }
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

// A 2 MB file can hold a PNG of 23,170 x 23,170, 2 GiB of pixels once decoded, and GDI+ and D3DX
// decode a whole image to open it: the header alone refuses it, as a texture in either program and
// through LoadedImage (the file here holds nothing after its header, so a decoder would fail).
TEST_F(ImageLimitTest, ImagesBeyondTheDeviceAreRefusedBeforeDecoding) {
    const G::TextureLimits limits = G::GetTextureLimits();
    ASSERT_GT(limits.maxWidth, 0u);
    ASSERT_LT(limits.maxWidth, 23170u);
    const std::string path = WritePngHeaderOnly("side23170.png", 23170, 23170);
    const std::string refusal = "  -23170 x 23170 is larger than the device's largest texture (" +
                                std::to_string(limits.maxWidth) + " x " + std::to_string(limits.maxHeight) + ")\n";
    const struct {
        const char* what;
        std::function<bool()> load;
    } cases[] = {
        {"as a texture",
         [&] {
             G::Texture texture;
             const bool loaded = texture.Load(path, G::TEXTYPE_FILE, true, true);
             EXPECT_EQ(texture.GetData(), nullptr);
             return loaded;
         }},
        {"as a decoded image",
         [&] {
             LoadedImage image;
             const bool loaded = image.Load(path);
             EXPECT_EQ(image.pixels, nullptr);
             return loaded;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogWatch log("_error.txt");
        EXPECT_FALSE(c.load());
        const std::string added = log.Added();
        EXPECT_NE(added.find("Failed to load image"), std::string::npos) << added;
        EXPECT_NE(added.find(path), std::string::npos) << added;
        EXPECT_NE(added.find(refusal), std::string::npos) << added;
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

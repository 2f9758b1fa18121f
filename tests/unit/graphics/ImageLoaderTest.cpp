// Image decoding through GDI+, and the refusals of ".t3d" layer lists.
#include <gtest/gtest.h>

#include <cstring>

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

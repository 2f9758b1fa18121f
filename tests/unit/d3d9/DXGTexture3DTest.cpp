// Direct3D 9 volume textures from ".t3d" layer lists: the volume made, its slices and texel classes.
#include <gtest/gtest.h>

#include <cstring>

#include "DXGDevice.h"
#include "DXGTexture.h"
#include "GTexture.h"
#include "ImageFixtures.h"
#include "ImageLoader.h"
#include "LogFile.h"
#include "TestFiles.h"
#include "TextureFixture.h"

using testfiles::LogWatch;

namespace {

// On a 16x16 grid, y*16+x gives each texel a distinct value 0 to 255, e.g. (5,3) gives 53.
uint8_t IndexPattern(uint32_t x, uint32_t y) { return uint8_t(y * 16 + x); }

class Texture3DTest : public TextureFixture {
protected:
    // A solid layer whose colour names its slice.
    static uint32_t LayerColor(int z) { return 0xFF000000u | uint32_t(z * 60 + 10) << 16 | 0x2000u | uint32_t(z); }
};

TEST_F(Texture3DTest, FourLayersMakeAVolumeWithOneSlicePerLayer) {
    if (!DXG::StartupCaps.volumeTextures) GTEST_SKIP() << "device has no volume textures";
    std::string list;
    for (int z = 0; z < 4; ++z) {
        std::string name = "layer" + std::to_string(z) + ".png";
        imagefix::WritePngRgba(name, 64, 64, imagefix::Solid(LayerColor(z)));
        list += name + "\n";
    }
    // The list ends at the blank line: ignored.png after it is not loaded, as the depth of 4
    // shows.
    std::string listPath = imagefix::WriteText("four.t3d", list + "\nignored.png\n");
    {
        G::Texture texture;
        ASSERT_TRUE(texture.Load(listPath, G::TEXTYPE_FILE, false, true));
        EXPECT_EQ(texture.GetFileName(), listPath);
        ASSERT_NE(texture.GetData()->api->volume, nullptr);
        EXPECT_EQ(texture.GetData()->depth, 4u);
        G::TextureLock lock(&texture, true, false);
        void* bits = nullptr;
        uint32_t pitch, slice, bpp, w, h, d;
        ASSERT_TRUE(lock.GetData(&bits, &pitch, &slice, &bpp, &w, &h, &d));
        ASSERT_EQ(bpp, 32u);
        EXPECT_EQ(w, 64u);
        EXPECT_EQ(d, 4u);
        for (uint32_t z = 0; z < 4; ++z) {
            // Slice z starts z*slice bytes in; the last texel is row 63 at column 63, four bytes
            // each.
            const uint8_t* sliceBits = static_cast<const uint8_t*>(bits) + z * slice;
            uint32_t first, last;
            memcpy(&first, sliceBits, 4);
            memcpy(&last, sliceBits + 63 * pitch + 63 * 4, 4);
            EXPECT_EQ(first, LayerColor(int(z))) << "slice " << z;
            EXPECT_EQ(last, LayerColor(int(z))) << "slice " << z;
        }
    }
}

TEST_F(Texture3DTest, IndexedLayersFillAnAlphaVolume) {
    if (!DXG::StartupCaps.volumeTextures) GTEST_SKIP() << "device has no volume textures";
    imagefix::WriteBmp8("alpha0.bmp", 16, 16, IndexPattern);
    imagefix::WriteBmp8("alpha1.bmp", 16, 16, [](uint32_t x, uint32_t y) { return uint8_t(255 - IndexPattern(x, y)); });
    std::string listPath = imagefix::WriteText("alpha.t3d", "alpha0.bmp\nalpha1.bmp\n");
    G::Texture texture;
    ASSERT_TRUE(texture.Load(listPath, G::TEXTYPE_FILE, false, true));
    // 8-bit indexed layers make an alpha volume with one byte per texel.
    EXPECT_EQ(texture.GetData()->type, G::TEXTYPE_ALPHA);
    G::TextureLock lock(&texture, true, false);
    void* bits = nullptr;
    uint32_t pitch, slice, bpp, w, h, d;
    ASSERT_TRUE(lock.GetData(&bits, &pitch, &slice, &bpp, &w, &h, &d));
    ASSERT_EQ(bpp, 8u);
    const uint8_t* texels = static_cast<const uint8_t*>(bits);
    // Texel (5,3) holds 53 in slice 0 and 255-53=202 in slice 1.
    EXPECT_EQ(texels[3 * pitch + 5], IndexPattern(5, 3));
    EXPECT_EQ(texels[slice + 3 * pitch + 5], 255 - IndexPattern(5, 3));
}

TEST_F(Texture3DTest, SingleLayerMakesA2DTexture) {
    // No capability check here: a one-layer list loads as a plain 2D texture, with no volume made.
    imagefix::WritePngRgba("single.png", 32, 32, imagefix::Solid(0xFF102030));
    G::Texture texture;
    ASSERT_TRUE(texture.Load(imagefix::WriteText("single.t3d", "single.png\n"), G::TEXTYPE_FILE, false, true));
    EXPECT_NE(texture.GetData()->api->texture, nullptr);
    EXPECT_EQ(texture.GetData()->api->volume, nullptr);
    EXPECT_EQ(texture.GetWidth(), 32u);
}

TEST_F(Texture3DTest, RgbNextToArgbLayersShareAClass) {
    if (!DXG::StartupCaps.volumeTextures) GTEST_SKIP() << "device has no volume textures";
    imagefix::WriteBmp24("c24.bmp", 16, 16, imagefix::Solid(0xFF00FF00));
    imagefix::WritePngRgba("c32.png", 16, 16, imagefix::Solid(0x8000FF00));
    G::Texture texture;
    // A 24-bit layer next to a 32-bit one must still load into one volume.
    EXPECT_TRUE(texture.Load(imagefix::WriteText("mixed.t3d", "c24.bmp\nc32.png\n"), G::TEXTYPE_FILE, false, true));
}

TEST_F(Texture3DTest, ColourKeyAndMipmapsOnALayerList) {
    imagefix::WritePngRgba("k.png", 16, 16, imagefix::Solid(0xFF00FF00));
    std::string path = imagefix::WriteText("keyed.t3d", "k.png\n");
    LogWatch log("_error.txt");
    G::Texture keyed;
    // A colour key on a layer list fails with a line in the error log.
    EXPECT_FALSE(keyed.LoadCC(path));
    EXPECT_NE(log.Added().find("Color key not supported on 3d textures.\n"), std::string::npos);
    G::Texture mipmapped;
    // Mipmaps are not made for a layer list, but the load still succeeds after a warning.
    EXPECT_TRUE(mipmapped.Load(path, G::TEXTYPE_FILE, true, true));
    EXPECT_NE(log.Added().find("warning: 3D textures can't be mipmapped, but was requested (no plans to implement).\n"),
              std::string::npos);
}

// Before the start-up check the back end knows of no volume textures: a list of layers says so.
TEST_F(Texture3DTest, WithoutVolumeCapabilitiesAMultiLayerListFailsWithALine) {
    imagefix::WritePngRgba("nv.png", 16, 16, imagefix::Solid(0xFF00FF00));
    std::string two = imagefix::WriteText("novolume.t3d", "nv.png\nnv.png\n");
    std::string one = imagefix::WriteText("novolume1.t3d", "nv.png\n");
    // Default Caps report no volume textures, so the layer count decides whether the load can
    // succeed.
    DXG::StartupCaps = DXG::Caps();  // as before the start-up check
    LogWatch log("_error.txt");
    G::Texture texture;
    EXPECT_FALSE(texture.Load(two, G::TEXTYPE_FILE, false, true));
    // The line gives the path and the layer count.
    EXPECT_EQ(log.Added(),
              "Error loading 3d texture(texfix\\novolume.t3d)... 2 layers need volume textures, which the device "
              "lacks (or its capabilities are not known yet).\n");
    EXPECT_TRUE(texture.Load(one, G::TEXTYPE_FILE, false, true)) << "a single layer is a 2D texture";
}

}  // namespace

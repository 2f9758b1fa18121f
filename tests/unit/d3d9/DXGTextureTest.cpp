// Direct3D 9 textures: the record's device part, wrap and filter, image formats, mip levels, cube
// and format refusals, 16-bit locks, colour keys, device loss and calls before start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "DXGDevice.h"
#include "DXGTexture.h"
#include "GDraw2D.h"
#include "GTexture.h"
#include "ImageFixtures.h"
#include "LogFile.h"
#include "TestFiles.h"
#include "TextureFixture.h"

using testfiles::LogWatch;

namespace {

// Names the texture suite. It adds nothing to TextureFixture, so every TEST_F here starts from
// whatever device state that fixture sets up.
class TextureTest : public TextureFixture {};

// Plain substring test. An empty part always matches, because find("") returns 0, which is why
// callers check for empty expectations before calling it.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Two handles that load the same image must share one record. Wrap and filter are then stored in
// that record, not in the handle, so a change made through one handle shows through the other.
TEST_F(TextureTest, WrapAndFilterLiveInTheSharedRecord) {
    std::string path = imagefix::WriteBmp24("share.bmp", 32, 16, imagefix::Solid(0xFF808080));
    G::Texture first, second;
    ASSERT_TRUE(first.Load(path, G::TEXTYPE_FILE, true, true));
    // Names the file written above in other letter case and with backslashes, and passes different
    // flags. The ASSERT below requires the loader to hand back the same record anyway.
    ASSERT_TRUE(second.Load("TEXFIX\\Share.BMP", G::TEXTYPE_FILE, false, false));
    ASSERT_EQ(first.GetData(), second.GetData());
    // The values are read back through first, not second. That proves the change reached the
    // shared api record: false is stored as 0 in wrapU and true as 1 in wrapV.
    second.SetWrap(false, true, false);
    second.SetFilter(1);
    EXPECT_EQ(first.GetData()->api->wrapU, 0);
    EXPECT_EQ(first.GetData()->api->wrapV, 1);
    EXPECT_EQ(first.GetData()->api->filter, 1u);
}

// Set must apply the record's wrap and filter to the sampler of the stage it binds. Here wrap
// false maps to CLAMP, true to WRAP, and filter 1 to a POINT min filter.
TEST_F(TextureTest, SetBindsWithTheRecordsWrapAndFilter) {
    G::Texture texture;
    ASSERT_TRUE(texture.Create(16, 16, G::TEXTYPE_RGBA, 1, false));
    texture.SetWrap(false, true, true);
    texture.SetFilter(1);
    texture.Set(0);
    IDirect3DDevice9* device = DXG::Device();
    IDirect3DBaseTexture9* bound = nullptr;
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, texture.GetData()->api->texture);
    if (bound) bound->Release();
    DWORD value = 0;
    device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_CLAMP));
    device->GetSamplerState(0, D3DSAMP_ADDRESSV, &value);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_POINT));

    // Unset must leave the stage empty, so GetTexture then reports null.
    G::Texture::Unset(0);
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);

    // The watch is opened only now so that Added() holds just what the empty Set below writes, not
    // the earlier calls.
    LogWatch log("_error.txt");
    G::Texture empty;
    empty.Set(0);
    EXPECT_TRUE(Contains(log.Added(), "Set called on a non-loaded texture.\n  -call stack:\n"));
}

TEST_F(TextureTest, LoadWarningsAndFormatRefusals) {
    struct Case {
        const char* name;
        std::string path;
        bool loads;
        std::string expected;  // text the error log must gain ("" for nothing)
        std::string absent;    // text it must not gain
    };
    const std::string wide = imagefix::WriteBmp24("p1024x64.bmp", 1024, 64, imagefix::Solid(0xFF112233));
    const std::string fine = imagefix::WriteBmp24("p512x64.bmp", 512, 64, imagefix::Solid(0xFF112233));
    const std::string dds = imagefix::WriteDds("valid.DdS", 16, 16);
    // Each case names a path, whether Load must succeed, text the log must gain and text it must
    // not. The aspect limit is strict: 1024/64 = 16 warns but still loads, while 512/64 = 8 says
    // nothing. A DDS file that exists is refused even with the mixed-case extension "DdS". A DDS
    // file that does not exist only gets the generic load failure.
    const Case cases[] = {
        {"aspect above 8", wide, true,
         "warning: image \"" + wide +
             "\" loaded successfully, but aspect ratio is greater than 8\n"
             "  -aspect ratio more than 8 not recommended for best compatability with older hardware\n"
             "  -call stack:\n",
         ""},
        {"aspect of 8", fine, true, "", "aspect ratio"},
        {"existing DDS", dds, false,
         "Error: .dds file(" + dds +
             ") being loaded.  This format is depreciated for compatability reasons. Failing.\n",
         "Failed to load image"},
        {"missing DDS", "texfix\\absent.dds", false, "Failed to load image \"texfix\\absent.dds\"\n  -call stack:\n",
         ".dds file("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogWatch log("_error.txt");
        G::Texture texture;
        // A failed load must leave the handle without a record, so GetData() != nullptr tracks the
        // return value in every case.
        EXPECT_EQ(texture.Load(c.path, G::TEXTYPE_FILE, false, true), c.loads);
        EXPECT_EQ(texture.GetData() != nullptr, c.loads);
        std::string added = log.Added();
        if (!c.expected.empty()) {
            EXPECT_TRUE(Contains(added, c.expected)) << added;
        } else {
            // With no expected text, the only check is that the lowercase word "warning" was not
            // logged. Other messages may still appear.
            EXPECT_FALSE(Contains(added, "warning")) << added;
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(Contains(added, c.absent)) << added;
        }
    }
}

TEST_F(TextureTest, MipLevelsStopAtEightTexels) {
    struct Case {
        uint32_t width, height, levels;
    };
    // The table matches counting the smaller side halved down to 8, with at least one level. For
    // 16x256 that gives 16, 8: two levels. For 64x32 it gives 32, 16, 8: three. Sizes of 8 or
    // below give one.
    const Case cases[] = {{16, 256, 2}, {8, 8, 1}, {256, 256, 6}, {4, 4, 1}, {64, 32, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(DXG::MipLevelsForSize(c.width, c.height), c.levels);
        std::string name = "mip" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".bmp";
        G::Texture texture;
        ASSERT_TRUE(texture.Load(imagefix::WriteBmp24(name, c.width, c.height, imagefix::Solid(0xFF445566)),
                                 G::TEXTYPE_FILE, true, true));
        // The level count is checked on the Direct3D texture itself, not only on the helper. The
        // width is kept as created, so these power-of-two sizes are not resized.
        EXPECT_EQ(texture.GetData()->api->texture->GetLevelCount(), c.levels);
        EXPECT_EQ(texture.GetData()->createdWidth, c.width);
        EXPECT_EQ(texture.GetData()->mipmapped, 1);
    }
}

TEST_F(TextureTest, CreateChecksCubesAndTypes) {
    struct Case {
        const char* name;
        uint32_t width, height;
        G::TextureType type;
        uint32_t depth;
        bool made;
        const char* expected;
    };
    // Create accepts only square, single-depth cubes among these cases. File and free types are
    // refused outright, with a message naming Create.
    const Case cases[] = {
        {"square cube", 64, 64, G::TEXTYPE_CUBE, 1, true, nullptr},
        {"oblong cube", 64, 32, G::TEXTYPE_CUBE, 1, false, "Cube maps can't have non-square sides...\n"},
        {"deep cube", 64, 64, G::TEXTYPE_CUBE, 2, false, "Cube Maps can't be 3D...\n"},
        {"file type", 64, 64, G::TEXTYPE_FILE, 1, false,
         "unsupported or unimplemented format in (DirectX)Texture::Create.\n"},
        {"free type", 64, 64, G::TEXTYPE_FREE, 1, false,
         "unsupported or unimplemented format in (DirectX)Texture::Create.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogWatch log("_error.txt");
        G::Texture texture;
        EXPECT_EQ(texture.Create(c.width, c.height, c.type, c.depth, true), c.made);
        EXPECT_EQ(texture.GetData() != nullptr, c.made);
        if (c.expected) {
            EXPECT_TRUE(Contains(log.Added(), c.expected)) << log.Added();
        }
        if (c.made) {
            // A created texture has no source file, so its name is empty.
            EXPECT_EQ(texture.GetFileName(), "");
            EXPECT_EQ(texture.GetData()->type, c.type);
            EXPECT_EQ(texture.GetWidth(), c.width);
        }
    }

    G::Texture cube;
    // A cube has six separate faces, so the whole-texture GetBits gives null and each face must be
    // fetched through GetCubeFaceData.
    ASSERT_TRUE(cube.Create(16, 16, G::TEXTYPE_CUBE, 1, false));
    G::TextureLock lock(&cube, false, true);
    EXPECT_EQ(lock.GetBits(), nullptr);
    for (int face = 0; face < 6; ++face) {
        void* bits = nullptr;
        uint32_t pitch = 0, bpp = 0, w = 0, h = 0;
        EXPECT_TRUE(lock.GetCubeFaceData(face, &bits, &pitch, &bpp, &w, &h)) << "face " << face;
        EXPECT_NE(bits, nullptr);
        EXPECT_EQ(bpp, 32u);
        EXPECT_EQ(w, 16u);
    }
    // Face indices run 0 to 5. Index 6 returns false before writing anything, so null out pointers
    // are accepted here.
    EXPECT_FALSE(lock.GetCubeFaceData(6, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(TextureTest, VolumeWithoutDeviceSupportFailsQuietly) {
    // Clearing the volume-texture capability makes any depth above 1 fail. The log must stay
    // empty, so the refusal is silent.
    DXG::StartupCaps.volumeTextures = false;
    LogWatch log("_error.txt");
    G::Texture texture;
    EXPECT_FALSE(texture.Create(16, 16, G::TEXTYPE_RGBA, 4, false));
    EXPECT_EQ(log.Added(), "");
}

TEST_F(TextureTest, ColourAccessorsOn16BitAnd8BitLocks) {
    G::Texture texture;
    ASSERT_TRUE(texture.Create(8, 8, G::TEXTYPE_RGBA, 1, false));
    // What a 16-bit display gives: swap in an A4R4G4B4 texture.
    STex_API_Data* api = texture.GetData()->api;
    // The original texture is released before its pointer is overwritten, otherwise it leaks. The
    // pointer is nulled first so no stale value is left if CreateTexture fails.
    api->texture->Release();
    api->texture = nullptr;
    ASSERT_TRUE(
        SUCCEEDED(DXG::Device()->CreateTexture(8, 8, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &api->texture, nullptr)));
    // The record's format must match the new texture, since the lock chooses its 16-bit pixel path
    // from it.
    api->format = D3DFMT_A4R4G4B4;
    {
        G::TextureLock lock(&texture, false, true);
        // On a 16-bit lock only the low half of the value is kept: 0xABCDF0F0 is stored as 0xF0F0.
        // Read as A4R4G4B4 that is A=F, R=0, G=F, B=0, which GetColor gives back as (0, 1, 0, 1).
        lock.SetPixel(1, 1, 0xABCDF0F0);
        EXPECT_EQ(lock.GetPixel(1, 1), 0xF0F0u);
        float rgba[4];
        lock.GetColor(1, 1, rgba);
        EXPECT_FLOAT_EQ(rgba[0], 0.0f);
        EXPECT_FLOAT_EQ(rgba[1], 1.0f);
        EXPECT_FLOAT_EQ(rgba[2], 0.0f);
        EXPECT_FLOAT_EQ(rgba[3], 1.0f);
        const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
        // SetColor scales each channel to 0..15 and rounds down. 1 becomes F and 0.5 becomes 7.5,
        // then 7, so (1, 0.5, 0, 1) packs to A=F, R=F, G=7, B=0, which is 0xFF70.
        lock.SetColor(2, 2, color);
        EXPECT_EQ(lock.GetPixel(2, 2), 0xFF70u);
    }

    G::Texture alpha;
    ASSERT_TRUE(alpha.Create(8, 8, G::TEXTYPE_ALPHA, 1, false));
    G::TextureLock lock(&alpha, false, true);
    ASSERT_NE(lock.GetBits(), nullptr);
    // On an 8-bit alpha lock the pixel accessors act on nothing. SetPixel leaves the 0x5A byte as
    // it was and GetPixel returns 0, so single-byte data must be written through GetBits.
    memset(lock.GetBits(), 0x5A, 8);
    lock.SetPixel(0, 0, 0xFFFFFFFF);
    EXPECT_EQ(static_cast<uint8_t*>(lock.GetBits())[0], 0x5A);
    EXPECT_EQ(lock.GetPixel(1, 0), 0u);
}

TEST_F(TextureTest, LockWithoutRecordOrObjects) {
    LogWatch log("_error.txt");
    G::Texture empty;
    {
        G::TextureLock lock(&empty, true, true);
        void* bits = reinterpret_cast<void*>(1);
        // The sentinel value 1 proves GetData writes null into bits on failure rather than leaving
        // it alone. The other out pointers may be null.
        EXPECT_FALSE(lock.GetData(&bits, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(bits, nullptr);
    }
    EXPECT_TRUE(Contains(log.Added(), "Error... attempt to lock a non-existant texture.\n  -call stack:\n"));

    G::Texture released;
    ASSERT_TRUE(released.Create(8, 8, G::TEXTYPE_RGBA, 1, false));
    // ReleaseAll drops device objects but keeps records. IsEmpty is therefore true for a released
    // texture, yet false for a handle that never had a record.
    G::Texture::ReleaseAll();
    EXPECT_TRUE(released.IsEmpty());
    EXPECT_FALSE(empty.IsEmpty());
    G::TextureLock lock(&released, true, true);
    EXPECT_EQ(lock.GetBits(), nullptr);
    EXPECT_TRUE(released.Recreate());
    EXPECT_FALSE(released.IsEmpty());
    // Recreate rebuilds a released texture once. A second call finds nothing to rebuild and
    // returns false.
    EXPECT_FALSE(released.Recreate());
}

TEST_F(TextureTest, ColourKeyMakesBlackTransparent) {
    // Left half opaque black, right half red.
    std::string path = imagefix::WriteBmp24("keyed.bmp", 16, 16,
                                            [](uint32_t x, uint32_t) { return x < 8 ? 0xFF000000u : 0xFFFF0000u; });
    G::Texture texture;
    // LoadCC must give clamped U and V, wrapped W and no mip levels. It also gives a 32-bit format
    // with alpha, so that keyed texels can become transparent.
    ASSERT_TRUE(texture.LoadCC(path));
    STex_API_Data* api = texture.GetData()->api;
    EXPECT_EQ(api->wrapU, 0);
    EXPECT_EQ(api->wrapV, 0);
    EXPECT_EQ(api->wrapW, 1);
    EXPECT_EQ(texture.GetData()->mipmapped, 0);
    D3DSURFACE_DESC desc;
    api->texture->GetLevelDesc(0, &desc);
    ASSERT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT rect;
    // Row 0 starts at pBits, so Pitch is not needed. Texel 2 lies in the black half and must be
    // fully zero, alpha included. Texel 12 lies in the red half and must keep full alpha.
    ASSERT_TRUE(SUCCEEDED(api->texture->LockRect(0, &rect, nullptr, D3DLOCK_READONLY)));
    const uint32_t* row = static_cast<const uint32_t*>(rect.pBits);
    EXPECT_EQ(row[2], 0x00000000u);
    EXPECT_EQ(row[12], 0xFFFF0000u);
    api->texture->UnlockRect(0);
}

// A loss releases no texture: the managed pool keeps them through the device's reset, so a loaded
// and a created (locked and written) texture draw as before once the restored callbacks have run.
TEST_F(TextureTest, TexturesSurviveDeviceLossAndReset) {
    G::Texture loaded, created;
    ASSERT_TRUE(loaded.Load(imagefix::WriteBmp24("lost.bmp", 16, 16, imagefix::Solid(0xFF00FF00)), G::TEXTYPE_FILE,
                            false, true));
    ASSERT_TRUE(created.Create(16, 16, G::TEXTYPE_RGBA, 1, false));
    {
        G::TextureLock lock(&created, false, true);
        ASSERT_NE(lock.GetBits(), nullptr);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) lock.SetPixel(x, y, 0xFFFF0000u);
    }
    // Marking the device lost must not empty either texture. Only default-pool resources would
    // block the reset below.
    G::SetDeviceLost(true);
    EXPECT_FALSE(loaded.IsEmpty());
    EXPECT_FALSE(created.IsEmpty());
    ASSERT_EQ(DXG::ResetDevice(), D3D_OK);
    // BeginFrame runs the restore step. Drawing in this frame shows that both textures still hold
    // their texels.
    ASSERT_TRUE(G::BeginFrame(0.01f, false, true));
    EXPECT_FALSE(G::IsDeviceLost());
    EXPECT_NE(loaded.GetData()->api->texture, nullptr);
    G::Clear(testutil::Packed(0xFF000000u), true, true, false, 0);
    G::Begin2DFullScreen();
    G::DrawTexture(10, 20, loaded, 1.0f);
    G::DrawTexture(60, 20, created, 1.0f);
    // Each 16x16 texture is drawn at its x and y, so (18,28) and (68,28) fall 8 texels inside the
    // loaded and the created texture. A tolerance of 4 allows for filtering.
    const uint32_t green = testutil::ReadBackBufferPixel(18, 28), red = testutil::ReadBackBufferPixel(68, 28);
    EXPECT_TRUE(testutil::ColorNear(green, 0xFF00FF00u, 4)) << std::hex << green;
    EXPECT_TRUE(testutil::ColorNear(red, 0xFFFF0000u, 4)) << std::hex << red;
    G::EndFrame0();
    G::EndFrame1();
}

// This test has no fixture, so no device exists. Every call must log and fail rather than reach
// Direct3D. Set and Unset are only required to return.
TEST(TextureNotStartedTest, CallsLogAndFailWithoutADevice) {
    ASSERT_FALSE(G::IsInitialized());
    LogWatch log("_error.txt");
    G::Texture texture;
    EXPECT_FALSE(texture.Load("texfix\\share.bmp", G::TEXTYPE_FILE, false, true));
    EXPECT_FALSE(texture.LoadCC("texfix\\share.bmp"));
    EXPECT_FALSE(texture.Create(8, 8, G::TEXTYPE_RGBA, 1, false));
    texture.Set(0);
    G::Texture::Unset(0);
    std::string added = log.Added();
    EXPECT_TRUE(Contains(added, "Bad: texture created, but graphics is not inited.\n  -call stack:\n"));
    EXPECT_TRUE(Contains(added,
                         "Error: DXG::Texture::Load used when graphics foundation is not initialized.\n"
                         "  -call stack:\n"));
    EXPECT_TRUE(Contains(added, "Error: DXG::Texture::LoadCC used when graphics foundation is not initialized.\n"));
    EXPECT_TRUE(Contains(added, "Error: DXG::Texture::Create used when graphics foundation is not initialized.\n"));
}

}  // namespace

// Textures through the neutral interface: shared records by name, load and create refusals, texel
// accessors, and a handle that outlives the foundation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "BackEndSupport.h"
#include "GBackEnd.h"
#include "GTexture.h"
#include "ImageFixtures.h"
#include "LogFile.h"
#include "TestFiles.h"
#include "TextureFixture.h"

using testfiles::LogWatch;

namespace {

class TextureTest : public TextureFixture {};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts records whose name matches ignoring case, as the shared lookup does. A count above one
// means the same file has two records.
size_t RecordsNamed(const std::string& name) {
    size_t count = 0;
    for (G::TextureData* record : G::Texture::Registry())
        if (_stricmp(record->fileName.c_str(), name.c_str()) == 0) ++count;
    return count;
}

TEST_F(TextureTest, HandlesShareOneRecordPerFileIgnoringCase) {
    std::string path = imagefix::WriteBmp24("share.bmp", 32, 16, imagefix::Solid(0xFF808080));
    G::Texture first, second;
    ASSERT_TRUE(first.Load(path, G::TEXTYPE_FILE, true, true));
    // The second load names the same file in another case and with other flags, yet it receives
    // the first handle's record, raising its count to 2.
    ASSERT_TRUE(second.Load("TEXFIX\\Share.BMP", G::TEXTYPE_FILE, false, false));
    EXPECT_EQ(first.GetData(), second.GetData());
    EXPECT_EQ(first.GetData()->refCount, 2u);
    EXPECT_EQ(RecordsNamed(path), 1u);
    EXPECT_EQ(second.GetWidth(), 32u);
    EXPECT_EQ(second.GetHeight(), 16u);

    // Reloading the same name in another case keeps the texture as it is.
    G::TextureData* before = first.GetData();
    EXPECT_TRUE(first.Load("texfix\\SHARE.bmp", G::TEXTYPE_FILE, true, true));
    EXPECT_EQ(first.GetData(), before);

    // Loading another file drops the old one even when the new load fails.
    EXPECT_FALSE(first.Load("texfix\\nothing-here.bmp", G::TEXTYPE_FILE, true, true));
    // The failed load still released first's reference, which leaves second as the only holder.
    EXPECT_EQ(first.GetData(), nullptr);
    EXPECT_EQ(second.GetData()->refCount, 1u);
}

TEST_F(TextureTest, LoadRefusals) {
    const std::string np2 = imagefix::WriteBmp24("p64x48.bmp", 64, 48, imagefix::Solid(0xFF112233));
    // Watching starts after the bitmap is written, so only the load's messages are checked. 48 is
    // not a power of two.
    LogWatch notPowerOfTwo("_error.txt");
    G::Texture texture;
    EXPECT_FALSE(texture.Load(np2, G::TEXTYPE_FILE, false, true));
    EXPECT_EQ(texture.GetData(), nullptr);
    EXPECT_TRUE(Contains(notPowerOfTwo.Added(),
                         "Unable to load image \"" + np2 + "\"\n  -dimensions must be powers of 2\n  -call stack:\n"))
        << notPowerOfTwo.Added();

    const std::string fine = imagefix::WriteBmp24("p512x64.bmp", 512, 64, imagefix::Solid(0xFF112233));
    LogWatch log("_error.txt");
    // 512 by 64 has power-of-two sides, so this refusal comes from the FREE type alone.
    EXPECT_FALSE(texture.Load(fine, G::TEXTYPE_FREE, false, true));
    EXPECT_TRUE(Contains(log.Added(), "Error: attempt to load texture of type FREE\n  -call stack:\n"));
}

TEST_F(TextureTest, CreateChecksSidesAndDepth) {
    struct Case {
        const char* name;
        uint32_t width, height;
        G::TextureType type;
        uint32_t depth;
        bool made;
        const char* expected;
    };
    // Only power-of-two sides and a nonzero depth are made. A made texture has no file name and
    // keeps the requested type and width.
    const Case cases[] = {
        {"square cube", 64, 64, G::TEXTYPE_CUBE, 1, true, nullptr},
        {"not a power of two", 48, 64, G::TEXTYPE_RGBA, 1, false,
         "Cannot create texture:\n  -dimensions must be powers of 2\n  -call stack:\n"},
        {"zero depth", 64, 64, G::TEXTYPE_RGBA, 0, false, "Cannot create texture:\n"},
        {"alpha", 32, 32, G::TEXTYPE_ALPHA, 1, true, nullptr},
        {"rgb", 32, 16, G::TEXTYPE_RGB, 1, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh watch for each case keeps one case's message from satisfying the next.
        LogWatch log("_error.txt");
        G::Texture texture;
        EXPECT_EQ(texture.Create(c.width, c.height, c.type, c.depth, true), c.made);
        EXPECT_EQ(texture.GetData() != nullptr, c.made);
        if (c.expected) {
            EXPECT_TRUE(Contains(log.Added(), c.expected)) << log.Added();
        }
        if (c.made) {
            EXPECT_EQ(texture.GetFileName(), "");
            EXPECT_EQ(texture.GetData()->type, c.type);
            EXPECT_EQ(texture.GetWidth(), c.width);
        }
    }
}

TEST_F(TextureTest, ColourAccessorsOn32BitLock) {
    G::Texture texture;
    ASSERT_TRUE(texture.Create(8, 8, G::TEXTYPE_RGBA, 1, false));
    G::TextureLock lock(&texture, true, true);
    ASSERT_NE(lock.GetBits(), nullptr);
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    // Floats pack into ARGB bytes, so 1, 0.5, 0, 1 become 0xFF, 0xFF, 0x7F, 0x00. Green therefore
    // reads back as 127/255 rather than exactly 0.5.
    lock.SetColor(2, 3, orange);
    EXPECT_EQ(lock.GetPixel(2, 3), 0xFFFF7F00u);
    float rgba[4];
    lock.GetColor(2, 3, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 1.0f);
    EXPECT_NEAR(rgba[1], 127.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);

    // Outside the texture: reads 0, writes nothing, no crash.
    lock.SetPixel(8, 0, 0x12345678);
    lock.SetPixel(-1, 0, 0x12345678);
    EXPECT_EQ(lock.GetPixel(8, 0), 0u);
    EXPECT_EQ(lock.GetPixel(0, -1), 0u);
    const float bad[4] = {NAN, 2.0f, -0.5f, 1.0f};
    lock.SetColor(0, 0, bad);  // must not be undefined; NaN packs as 0
    EXPECT_EQ(lock.GetPixel(0, 0) & 0x00FF0000u, 0u);

    uint32_t pitch = 0, slice = 0, bpp = 0, w = 0, h = 0, d = 0;
    void* bits = nullptr;
    ASSERT_TRUE(lock.GetData(&bits, &pitch, &slice, &bpp, &w, &h, &d));
    // Eight rows make one slice of pitch × 8 bytes, and the depth is 1.
    EXPECT_EQ(slice, pitch * 8);
    EXPECT_EQ(d, 1u);
}

TEST_F(TextureTest, HandleOutlivingTheFoundationIsReportedNotThrown) {
    std::unique_ptr<G::Texture> texture(new G::Texture);
    ASSERT_TRUE(texture->Create(8, 8, G::TEXTYPE_RGBA, 1, false));
    // Shutdown ends the foundation while the handle still holds a created texture. The watch
    // starts afterwards, so only the destructor's report is read.
    G::Shutdown();
    LogWatch log("_error.txt");
    EXPECT_NO_THROW(texture.reset());
    std::string added = log.Added();
    // Each program names its own platform objects: "d3d" (as the Direct3D program always has) or "GL".
    const std::string word = testutil::ExpectedResourceWord();
    EXPECT_EQ(G::BackEnd::ResourceWord(), word);
    EXPECT_TRUE(Contains(added, "Bad: texture being destructed, but graphics is not inited.\n"
                                "  -AND it still thinks it has " + word + " resources.\n  -call stack:\n"))
        << added;
}

}  // namespace

// Shape archives: QSH and QS2 layouts, slots and the slot base, the extension rule and the
// "patches\default\" fallback, refusals, and archives cut short.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "LogFile.h"
#include "LogRepeats.h"
#include "QuorFixtures.h"
#include "QuorShapes.h"
#include "TestFiles.h"

using quorfix::MakeShape;
using quorfix::Qs2;
using quorfix::Qsh;
using quorfix::Solid;
using quorfix::TestShape;
using testfiles::LogWatch;
using testfiles::RepeatSummary;
using testfiles::WholeRepeats;

namespace {

// Each test works in its own folder, so archive names can repeat across tests.
class ShapeSetTest : public ::testing::Test {
protected:
    ShapeSetTest() : m_folder("shapesets") {}

    // The value of every pixel of the slot's image, -1 for an empty slot, -2 for mixed values.
    static int SlotValue(const ShapeSet& set, int slot) {
        const ShapeImage* image = set.Get(slot);
        if (!image) return -1;
        // An image without pixels starts at -3 and has nothing to compare, so it returns -3.
        int value = image->Height() && image->Width() ? image->rows[0][0] : -3;
        for (const std::vector<uint8_t>& row : image->rows)
            for (uint8_t pixel : row)
                if (pixel != value) return -2;
        return value;
    }

    quorfix::WorkFolder m_folder;
};

TEST_F(ShapeSetTest, QshRowsComeLastRowFirstAndTheFirstPixelIsTransparent) {
    // Pixel (x, y) = 16 y + x; stored from the last row.
    quorfix::Write("one.qsh", Qsh({MakeShape(3, 2, [](int x, int y) { return 16 * y + x + 1; }), Solid(0, 5, 0)}));
    ShapeSet set;
    ASSERT_TRUE(set.LoadQSH("one.qsh"));
    ASSERT_EQ(set.SlotCount(), 2u);
    const ShapeImage* image = set.Get(0);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Width(), 3);
    ASSERT_EQ(image->Height(), 2);
    // Rows come back top first although the archive stores the last row first. The transparent
    // index is the first pixel's value, 1.
    EXPECT_EQ(image->rows[0], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(image->rows[1], (std::vector<uint8_t>{17, 18, 19}));
    EXPECT_EQ(image->transparent, 1);
    ASSERT_NE(set.Get(1), nullptr);
    EXPECT_EQ(set.Get(1)->transparent, 0);
    EXPECT_EQ(set.Get(1)->Height(), 5);

    ShapeImage copy;
    copy.CopyFrom(*image);
    EXPECT_EQ(copy.rows, image->rows);
    EXPECT_EQ(copy.transparent, 1);
    // A new size keeps the pixels both sizes share; only the new ones are 0.
    copy.SetSize(4, 3);
    EXPECT_EQ(copy.rows, (std::vector<std::vector<uint8_t>>{{1, 2, 3, 0}, {17, 18, 19, 0}, {0, 0, 0, 0}}));
    // Shrinking keeps the top-left part of the image.
    copy.SetSize(2, 1);
    EXPECT_EQ(copy.rows, (std::vector<std::vector<uint8_t>>{{1, 2}}));
    // Copying an empty image leaves the copy empty.
    copy.CopyFrom(ShapeImage());
    EXPECT_EQ(copy.Height(), 0);
}

TEST_F(ShapeSetTest, Qs2ImagesReplaceTheirSlotsOfTheQshArchive) {
    quorfix::Write("walls.qsh",
                   Qsh({Solid(2, 2, 10), Solid(2, 2, 11), Solid(2, 2, 12), Solid(2, 2, 13), Solid(2, 2, 14)}));
    quorfix::Write("walls.qs2", Qs2({{3, Solid(2, 2, 33)}, {1, Solid(2, 2, 31)}}));
    ShapeSet set;
    // Loading the QS2 name loads the QSH archive of the same name first. The QS2 images then
    // replace slots 1 and 3 and leave the others alone.
    ASSERT_TRUE(set.Load("walls.qs2"));
    ASSERT_EQ(set.SlotCount(), 5u);
    const int expected[] = {10, 31, 12, 33, 14};
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(SlotValue(set, slot), expected[slot]) << "slot " << slot;
    // A QSH image takes its first pixel as transparent, here 10. A QS2 image is given 0 even
    // though its pixels are 33.
    EXPECT_EQ(set.Get(0)->transparent, 10);
    EXPECT_EQ(set.Get(3)->transparent, 0);

    // A QS2 slot beyond the set grows it with empty slots.
    quorfix::Write("more.qs2", Qs2({{8, Solid(2, 2, 38)}}));
    // `LoadQS2` does not reload the QSH. Slot 8 grows the set to 9 slots, and the images number 5
    // + 1 = 6.
    ASSERT_TRUE(set.LoadQS2("more.qs2", 0));
    EXPECT_EQ(set.SlotCount(), 9u);
    EXPECT_EQ(SlotValue(set, 7), -1);
    EXPECT_EQ(SlotValue(set, 8), 38);
    EXPECT_EQ(set.ImageCount(), 6u);
}

TEST_F(ShapeSetTest, SlotBaseAndSaneSlots) {
    quorfix::Write("e.qs2",
                   Qs2({{523, Solid(2, 2, 1)}, {524, Solid(2, 2, 2)}, {-1, Solid(2, 2, 3)}, {0, Solid(2, 2, 4)}}));
    const std::string erp =
        "Erp... e.qs2... trying to load into an image index that's not a sane value... ignoring it.\n";
    {
        ShapeSet set;
        LogWatch log;
        // Each slot is the base plus the stored index: 523 goes to 1023, 524 to 1024 (refused), -1
        // to 499 and 0 to 500. The set grows to the highest slot plus one, 1024. Only 1024 draws
        // the message.
        ASSERT_TRUE(set.LoadQS2("e.qs2", 500));
        EXPECT_EQ(log.Added(), erp);
        EXPECT_EQ(set.SlotCount(), 1024u);
        EXPECT_EQ(SlotValue(set, 1023), 1);
        EXPECT_EQ(SlotValue(set, 499), 3);
        EXPECT_EQ(SlotValue(set, 500), 4);
        EXPECT_EQ(set.ImageCount(), 3u);
    }
    {
        ShapeSet set;
        LogWatch log;
        // With base 0 it is index -1 that is refused, while 523 and 524 are stored.
        ASSERT_TRUE(set.LoadQS2("e.qs2", 0));
        EXPECT_EQ(log.Added(), erp);
        EXPECT_EQ(SlotValue(set, 523), 1);
        EXPECT_EQ(SlotValue(set, 524), 2);
        EXPECT_EQ(SlotValue(set, 0), 4);
        EXPECT_EQ(set.ImageCount(), 3u);
    }
    {
        // The sum is taken in 16 bits: 32767 + 1 is -32768.
        quorfix::Write("wrap.qs2", Qs2({{32767, Solid(2, 2, 1)}}));
        ShapeSet set;
        LogWatch log;
        ASSERT_TRUE(set.LoadQS2("wrap.qs2", 1));
        // The wrapped slot, -32768, is refused, so nothing is stored.
        EXPECT_EQ(set.ImageCount(), 0u);
        EXPECT_EQ(log.Count("Erp... "), 1);
    }
}

TEST_F(ShapeSetTest, ImagesWithoutRowsOrWithoutColumnsAreStored) {
    quorfix::Write("flat.qs2", Qs2({{0, Solid(3, 0, 0)}, {1, Solid(0, 4, 0)}, {2, Solid(2, 2, 9)}}));
    ShapeSet set;
    LogWatch log;
    // Images with zero rows or zero columns are stored and counted, with nothing logged.
    ASSERT_TRUE(set.LoadQS2("flat.qs2", 0));
    EXPECT_EQ(log.Added(), "");
    ASSERT_EQ(set.ImageCount(), 3u);
    EXPECT_EQ(set.Get(0)->Height(), 0);
    EXPECT_EQ(set.Get(1)->Height(), 4);
    EXPECT_EQ(set.Get(1)->Width(), 0);
    EXPECT_EQ(SlotValue(set, 2), 9);
}

TEST_F(ShapeSetTest, ExtensionsAreTheFileNamesInAnyCase) {
    // The extension is taken from the end of the name, ignoring case. A folder named like an
    // archive does not count, and "qsh2" or "qs" are not archive extensions.
    quorfix::WorkFolder::MakeFolders("sub.qs2\\");
    const std::string qsh = Qsh({Solid(2, 2, 7)});
    for (const char* name : {"a.QSH", "b.Qsh", "sub.qs2\\c.qsh"}) quorfix::Write(name, qsh);
    quorfix::Write("D.QS2", Qs2({{0, Solid(2, 2, 8)}}));
    quorfix::Write("sub.qs2\\plain", qsh);
    for (const char* name : {"a.QSH", "b.Qsh", "sub.qs2\\c.qsh", "D.QS2"}) {
        ShapeSet set;
        EXPECT_TRUE(set.Load(name)) << name;
        EXPECT_EQ(set.ImageCount(), 1u) << name;
    }
    for (const char* name : {"sub.qs2\\plain", "a.txt", "a.qs", "a.qsh2"}) {
        ShapeSet set;
        // Two empty slots are put in first, to show that a refused name leaves the set as it was.
        set.AddEmptySlots(2);
        LogWatch log;
        EXPECT_FALSE(set.Load(name));
        EXPECT_EQ(log.Added(),
                  std::string("QSH/QS2 loader encountered an unknown extension to load, for file: ") + name + "\n");
        EXPECT_EQ(set.SlotCount(), 2u) << "the set is not touched";
    }
}

TEST_F(ShapeSetTest, Qs2FallsBackToTheDefaultPatchesQsh) {
    quorfix::WorkFolder::MakeFolders("patches\\default\\");
    quorfix::WorkFolder::MakeFolders("dream\\");
    quorfix::Write("patches\\default\\floors.qsh", Qsh({Solid(2, 2, 1), Solid(2, 2, 2)}));
    quorfix::Write("dream\\floors.qs2", Qs2({{1, Solid(2, 2, 21)}}));
    ShapeSet set;
    // There is no dream\floors.qsh, so the base images come from patches\default\floors.qsh and
    // the QS2 replaces slot 1.
    ASSERT_TRUE(set.Load("dream\\floors.qs2"));
    EXPECT_EQ(SlotValue(set, 0), 1);
    EXPECT_EQ(SlotValue(set, 1), 21);

    // The dream's own QSH archive comes first.
    quorfix::Write("dream\\floors.qsh", Qsh({Solid(2, 2, 5), Solid(2, 2, 6), Solid(2, 2, 7)}));
    // Once the dream has its own QSH, that archive is used, giving 3 slots. Each `Load` starts the
    // set afresh.
    ASSERT_TRUE(set.Load("dream\\floors.qs2"));
    EXPECT_EQ(set.SlotCount(), 3u);
    EXPECT_EQ(SlotValue(set, 0), 5);
    EXPECT_EQ(SlotValue(set, 1), 21);

    // No QSH anywhere: the QS2 images alone.
    quorfix::Write("dream\\walls.qs2", Qs2({{2, Solid(2, 2, 22)}}));
    ASSERT_TRUE(set.Load("dream\\walls.qs2"));
    // Only the single QS2 image is left, so nothing from the earlier load carries over.
    EXPECT_EQ(set.ImageCount(), 1u);
    EXPECT_EQ(SlotValue(set, 2), 22);

    // A QSH alone counts; nothing at all leaves an empty set, without a message.
    ASSERT_TRUE(set.Load("patches\\default\\floors.qs2"));
    EXPECT_EQ(set.ImageCount(), 2u);
    LogWatch log;
    EXPECT_FALSE(set.Load("dream\\none.qs2"));
    // A failed `Load` still empties the set.
    EXPECT_EQ(set.SlotCount(), 0u);
    quorfix::Write("empty.qsh", "");
    EXPECT_FALSE(set.Load("empty.qsh"));
    quorfix::Write("empty.qs2", "");
    EXPECT_FALSE(set.LoadQS2("empty.qs2", 0));
    EXPECT_EQ(log.Added(), "");
}

TEST_F(ShapeSetTest, UnknownMagicAndEncryptedArchivesAreRefused) {
    quorfix::Write("base.qsh", Qsh({Solid(2, 2, 1)}));
    const struct {
        std::string data;
        const char* message;
    } cases[] = {
        {Qs2({{0, Solid(2, 2, 9)}}, -1, "QSH2.003"), "QS2 format version for x.qs2 isn't recognized...\n"},
        {Qs2({{0, Solid(2, 2, 9)}}, -1, "qsh2.002"), "QS2 format version for x.qs2 isn't recognized...\n"},
        {"QSH2", "QS2 format version for x.qs2 isn't recognized...\n"},
        {Qs2({{0, Solid(2, 2, 9)}}, -1, "QSH2.002", 1), "x.qs2 is encrypted.  We cannot load that yet.\n"},
        {Qs2({{0, Solid(2, 2, 9)}}, -1, "QSH2.001", 0x80), "x.qs2 is encrypted.  We cannot load that yet.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        quorfix::Write("x.qs2", c.data);
        ShapeSet set;
        // The set holds an image before each refused load, so the check below shows that a refusal
        // changes nothing.
        ASSERT_TRUE(set.LoadQSH("base.qsh"));
        LogWatch log;
        EXPECT_FALSE(set.LoadQS2("x.qs2", 0));
        EXPECT_EQ(log.Added(), c.message);
        EXPECT_EQ(SlotValue(set, 0), 1) << "the set keeps what it had";
    }
    quorfix::Write("x.qs2", Qs2({{0, Solid(2, 2, 9)}}, -1, "QSH2.001"));
    ShapeSet set;
    EXPECT_TRUE(set.LoadQS2("x.qs2", 0));
    EXPECT_EQ(SlotValue(set, 0), 9);
}

TEST_F(ShapeSetTest, Qs2CutShortKeepsTheWholeImagesBeforeTheCut) {
    // The header claims 4 images of 4 x 3 but holds 3. With a 16-byte header and 6 + 12 bytes per
    // image, the cut lengths below fall on known places.
    const std::string whole = Qs2({{0, Solid(4, 3, 1)}, {1, Solid(4, 3, 2)}, {2, Solid(4, 3, 3)}}, 4);
    const size_t image = 6 + 12;
    const std::string cutRow = "Warning: EOF hit mid-pixel-data while reading cut.qs2.  Will discard this image...\n";
    const struct {
        size_t length;
        int stored;
        int cutRows;  // the first ones are written whole, the others counted
    } cases[] = {
        {16 + 3 * image, 3, 0},          // ends on an image boundary: 3 of 4
        {16 + 2 * image + 6 + 5, 2, 2},  // ends in the third image's second row
        {16 + 2 * image + 3, 2, 0},      // ends in the third image's header
        {16, 0, 0},
        {12, 0, 0},  // no flags: read as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        quorfix::Write("cut.qs2", whole.substr(0, c.length));
        ShapeSet set;
        LogWatch log;
        ASSERT_TRUE(set.LoadQS2("cut.qs2", 0));
        EXPECT_EQ(static_cast<int>(set.ImageCount()), c.stored);
        // Ending in a row logs the discard line as `cutRows` gives, while ending in a header or on
        // a boundary logs none. Every case ends with the summary of how many of the 4 were loaded.
        EXPECT_EQ(log.Count(cutRow), c.cutRows) << log.Added();
        EXPECT_FALSE(log.Has("Will discard this image... ... (and")) << log.Added();
        EXPECT_TRUE(log.Has("Warning: EOF hit, but only " + std::to_string(c.stored) +
                            " of the 4 images were loaded from cut.qs2.  Will use what we got...\n"))
            << log.Added();
        for (int slot = 0; slot < c.stored; ++slot) EXPECT_EQ(SlotValue(set, slot), slot + 1);
    }
}

// A message that would come once per image or row is written for the first ones, then counted.
TEST_F(ShapeSetTest, Qs2FloodsAreLoggedWithTheirCount) {
    const std::string erp =
        "Erp... x.qs2... trying to load into an image index that's not a sane value... ignoring it.";
    const std::string erpHead = "Erp... trying to load into an image index that's not a sane value";
    const std::string cutRow = "Warning: EOF hit mid-pixel-data while reading x.qs2.  Will discard this image...";
    const std::string cutHead = "Warning: EOF hit mid-pixel-data while reading";
    // Each appended 6-byte header gives a 0 x 0 image with slot bytes FF FF, read as -1. Every one
    // of the 65,535 is therefore refused.
    std::string emptyImages = Qs2({}, 65535);  // 393 KB: 65,535 images of 0 x 0 in slot -1
    for (int i = 0; i < 65535; ++i) emptyImages += std::string("\0\0\0\0\xFF\xFF", 6);
    const struct {
        const char* name;
        std::string data;
        std::string log;
        size_t stored;
    } cases[] = {
        {"65,535 images in slot -1", emptyImages,
         WholeRepeats(65535, [&](int) { return erp + "\n"; }) + RepeatSummary(erpHead, 65535), 0},
        {"an image of 255 x 255 cut in its first row",
         Qs2({{0, Solid(2, 2, 1)}, {1, Solid(255, 255, 2)}}).substr(0, 16 + 6 + 4 + 6 + 100),
         WholeRepeats(255, [&](int) { return cutRow + "\n"; }) + RepeatSummary(cutHead, 255), 1},
        {"one of each",
         Qs2({{-1, Solid(2, 2, 1)}, {1, Solid(2, 2, 2)}, {2000, Solid(2, 2, 3)}, {1, Solid(4, 4, 4)}})
             .substr(0, 16 + 3 * (6 + 4) + 6 + 8),
         erp + "\n" + erp + "\n" + cutRow + "\n" + cutRow + "\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorfix::Write("x.qs2", c.data);
        ShapeSet set;
        LogWatch log;
        ASSERT_TRUE(set.LoadQS2("x.qs2", 0));
        const std::string added = log.Added();
        // Only the first 2000 characters are compared, which covers the written lines and the
        // summary without holding the whole flood in the expectation.
        EXPECT_EQ(added.substr(0, 2000), c.log) << testfiles::CountOf(added, "\n") << " lines";
        EXPECT_EQ(set.ImageCount(), c.stored);
    }
}

// The archives that one caller loads under its limit (a dream that a server line named) share it:
// the kinds hold no path, so each archive does not write its own first lines, and the counts come
// when the caller sums up.
TEST_F(ShapeSetTest, ArchivesShareTheLimitTheyAreGiven) {
    const std::vector<std::pair<int, TestShape>> badSlots(12, {2000, Solid(2, 2, 1)});
    quorfix::Write("a.qs2", Qs2(badSlots));
    quorfix::Write("b.qs2", Qs2(badSlots));
    const std::string erpHead = "Erp... trying to load into an image index that's not a sane value";
    LogWatch log;
    {
        LogRepeats repeats(ErrorLog);
        ShapeSet set;
        // Each archive holds 12 slots at 2000, so both loads together give 24 refusals through the
        // one shared counter.
        ASSERT_TRUE(set.LoadQS2("a.qs2", 0, &repeats));
        ASSERT_TRUE(set.Load("b.qs2", &repeats));
        EXPECT_EQ(
            log.NewText(), WholeRepeats(24, [](int) {
                return "Erp... a.qs2... trying to load into an image index that's not a sane value... ignoring it.\n";
            }));
    }
    // The summary for all 24 appears only after the block, when `repeats` is destroyed.
    EXPECT_EQ(log.NewText(), RepeatSummary(erpHead, 24));
}

TEST_F(ShapeSetTest, QshCutShortStopsAtTheEndOfTheFile) {
    // 65,535 images claimed, one and a half given.
    std::string data = Qsh({Solid(2, 2, 5), MakeShape(4, 3, [](int, int) { return 6; })}, 65535);
    data.resize(data.size() - 6);  // the last row read (row 0) and half of row 1 are missing
    quorfix::Write("big.qsh", data);
    ShapeSet set;
    LogWatch log;
    ASSERT_TRUE(set.LoadQSH("big.qsh"));
    EXPECT_EQ(set.SlotCount(), 65535u);
    EXPECT_EQ(set.ImageCount(), 2u);
    EXPECT_EQ(SlotValue(set, 0), 5);
    const ShapeImage* cut = set.Get(1);
    ASSERT_NE(cut, nullptr);
    // Rows are stored last first, so the cut takes row 0 and the last two bytes of row 1. The kept
    // image has 0 in those places, while row 2 stays whole.
    EXPECT_EQ(cut->rows[2], (std::vector<uint8_t>{6, 6, 6, 6}));
    EXPECT_EQ(cut->rows[1], (std::vector<uint8_t>{6, 6, 0, 0}));
    EXPECT_EQ(cut->rows[0], (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(log.Added(),
              "Warning: EOF hit mid-pixel-data while reading big.qsh.  Will discard this image...\n"
              "Warning: EOF hit, but only 2 of the 65535 images were loaded from big.qsh.  Will use what we got...\n");

    // Ends on an image boundary; and a file of its count alone.
    quorfix::Write("short.qsh", Qsh({Solid(2, 2, 5)}, 3));
    LogWatch boundary;
    ASSERT_TRUE(set.LoadQSH("short.qsh"));
    EXPECT_EQ(set.ImageCount(), 1u);
    EXPECT_EQ(boundary.Added(),
              "Warning: EOF hit, but only 1 of the 3 images were loaded from short.qsh.  Will use what we got...\n");
    // A file holding only a two-byte little-endian count of 16 gives 16 empty slots and no images.
    quorfix::Write("count.qsh", std::string("\x10\x00", 2));
    ASSERT_TRUE(set.LoadQSH("count.qsh"));
    EXPECT_EQ(set.SlotCount(), 16u);
    EXPECT_EQ(set.ImageCount(), 0u);
}

}  // namespace

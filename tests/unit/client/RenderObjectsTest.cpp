// The item renderer's list: the highest object number and its clamp, each message of a bad line with
// its line number, texture replacement, and models that do not load.
#include <gtest/gtest.h>

#include <string>

#include "DeviceFixture.h"
#include "GBMesh.h"
#include "QuorFixtures.h"
#include "QuorRenderObjects.h"
#include "TestFiles.h"

using testfiles::LogWatch;
using testfiles::RepeatSummary;
using testfiles::WholeRepeats;

namespace {

class RenderObjectsTest : public DeviceFixture {
protected:
    RenderObjectsTest() : m_folder("renderobjects") {}

    void SetUp() override {
        DeviceFixture::SetUp();
        G::CreateBoneAllocator();
        quorfix::WorkFolder::MakeFolders("data\\items\\");
        const std::string model = testfiles::ReadBinary("..\\data\\items\\placeholder.mbm");
        const std::string image = testfiles::ReadBinary("..\\data\\items\\placeholder.bmp");
        ASSERT_FALSE(model.empty());
        quorfix::Write("data\\items\\box.mbm", model);  // its chunk names "placeholder.bmp"
        quorfix::Write("data\\items\\placeholder.mbm", model);
        quorfix::Write("data\\items\\placeholder.bmp", image);
        quorfix::Write("data\\items\\other.bmp", image);
    }

    void TearDown() override {
        G::ClearModelCache();
        G::DeleteBoneAllocator();  // every tree has gone back to it
        DeviceFixture::TearDown();
    }

    static const G::ModelData* Record(const QUOR::RenderObjects& items, size_t object) {
        return items.GetModels()[object].GetRecord();
    }

    static size_t Overrides(const QUOR::RenderObjects& items, size_t object) {
        const Bone* root = items.GetModels()[object].GetRoot();
        return root ? root->mesh.GetTextureOverrides().size() : 0;
    }

    quorfix::WorkFolder m_folder;
};

TEST_F(RenderObjectsTest, TheListOfTheHighestNumberTenWithEveryKindOfLine) {
    quorfix::Write("data\\items\\items.txt",
                   "10\r\n"
                   "1 box.mbm\r\n"
                   "11 box.mbm\r\n"
                   "0 box.mbm\r\n"
                   "\r\n"  // not counted: the next line is line 4
                   "3 box.mbm placeholder.bmp\r\n"
                   "4\tbox.mbm  placeholder.bmp other.bmp\r\n"
                   "5\r\n"
                   "6 box.mbm placeholder.bmp missing.bmp\r\n"
                   "7 box.mbm nosuch.bmp other.bmp\r\n"
                   "8 missing.mbm\r\n"
                   "   \r\n"  // no words: skipped, but counted
                   "10 box.mbm\r\n"
                   "-2 box.mbm\r\n");
    LogWatch log;
    QUOR::RenderObjects items;
    const std::string added = log.Added();
    ASSERT_EQ(items.GetModels().size(), 11u);
    EXPECT_EQ(Record(items, 0), nullptr);
    const char* expected[] = {
        "Error in line 2 of items.txt: an object number greater than the max number was specified.\n",
        "Error in line 3 of items.txt: object number must be >=1\n",
        "Error in line 4 of items.txt: mismatched texture replacement pair?\n",
        "Error in line 6 of items.txt: missing model name?\n",
        "Warning: Texture replacement failed to load, in loading an item: items.txt, line 7, name: "
        "data\\items\\missing.bmp\n",
        "Warning: Texture replacement operation failed, in loading an item: items.txt, line 8, name: nosuch.bmp\n",
        "Error in line 12 of items.txt: object number must be >=1\n",
    };
    for (const char* message : expected) EXPECT_EQ(testfiles::CountOf(added, message), 1) << message << added;

    // Named models are loads of their own; the others share the placeholder's record.
    const G::ModelData* placeholder = Record(items, 2);
    ASSERT_NE(placeholder, nullptr);
    for (size_t o : {3u, 5u, 8u, 9u}) EXPECT_EQ(Record(items, o), placeholder) << o;
    for (size_t o : {1u, 4u, 6u, 7u, 10u}) {
        EXPECT_NE(Record(items, o), placeholder) << o;
        EXPECT_NE(items.GetModels()[o].GetRoot(), nullptr) << o;
    }
    EXPECT_EQ(Overrides(items, 4), 1u);
    EXPECT_EQ(Overrides(items, 1), 0u);
    EXPECT_EQ(Overrides(items, 6), 0u);
    EXPECT_EQ(Overrides(items, 7), 0u);
    // The copies of one file keep their own overrides.
    EXPECT_EQ(Overrides(items, 10), 0u);
}

TEST_F(RenderObjectsTest, FloodsUnsafeNamesAndStrayBytes) {
    quorfix::WorkFolder::MakeFolders("data\\");
    quorfix::Write("data\\box.mbm", testfiles::ReadBinary("data\\items\\box.mbm"));
    quorfix::Write("data\\other.bmp", testfiles::ReadBinary("data\\items\\other.bmp"));
    std::string flood = "10\r\n";
    for (int i = 0; i < 50000; ++i) flood += "0 box.mbm\r\n99 box.mbm\r\n7\r\n7 box.mbm x\r\n";
    const struct {
        const char* name;
        std::string list;
        std::string log;
        size_t placeholders;  // entries 1 to 10 that kept the placeholder
        size_t overrides;     // texture replacements of entry 2
    } cases[] = {
        {"200,000 bad lines", flood,
         WholeRepeats(50000,
                      [](int i) {
                          const std::string at = "Error in line ";
                          return at + std::to_string(4 * i + 1) + " of items.txt: object number must be >=1\n" + at +
                                 std::to_string(4 * i + 2) +
                                 " of items.txt: an object number greater than the max number was specified.\n" + at +
                                 std::to_string(4 * i + 3) + " of items.txt: missing model name?\n" + at +
                                 std::to_string(4 * i + 4) + " of items.txt: mismatched texture replacement pair?\n";
                      }) +
             RepeatSummary("Error in items.txt: object number must be >=1", 50000) +
             RepeatSummary("Error in items.txt: an object number greater than the max number was specified.", 50000) +
             RepeatSummary("Error in items.txt: missing model name?", 50000) +
             RepeatSummary("Error in items.txt: mismatched texture replacement pair?", 50000),
         10, 0},
        // Read in binary: a 0x1A byte is a word of its line, not the end of the list.
        {"a 0x1A byte", "10\r\n\x1A\r\n2 box.mbm placeholder.bmp other.bmp\r\n",
         "Error in line 1 of items.txt: missing model name?\n", 9, 1},
        // Names that climb out of data\items\ are refused, also where a file would be found there.
        {"names that leave data\\items\\",
         "10\r\n1 ..\\box.mbm\r\n2 box.mbm placeholder.bmp ..\\other.bmp\r\n3 C:box.mbm\r\n"
         "4 box.mbm placeholder.bmp \\other.bmp\r\n",
         "Error in line 1 of items.txt: the file name \"..\\box.mbm\" leads out of data\\items\\\n"
         "Error in line 2 of items.txt: the file name \"..\\other.bmp\" leads out of data\\items\\\n"
         "Error in line 3 of items.txt: the file name \"C:box.mbm\" leads out of data\\items\\\n"
         "Error in line 4 of items.txt: the file name \"\\other.bmp\" leads out of data\\items\\\n",
         8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorfix::Write("data\\items\\items.txt", c.list);
        LogWatch log;
        QUOR::RenderObjects items;
        std::string added = log.Added();
        // This folder has no shaders; that line is not the list's.
        if (added.compare(0, 25, "Failed to compile shader:") == 0) added.erase(0, added.find('\n') + 1);
        EXPECT_EQ(added.substr(0, 3000), c.log) << testfiles::CountOf(added, "\n") << " lines";
        ASSERT_EQ(items.GetModels().size(), 11u);
        size_t placeholders = 0;
        for (size_t o = 1; o <= 10; ++o)
            if (Record(items, o) == Record(items, 10)) ++placeholders;
        EXPECT_EQ(placeholders, c.placeholders);
        EXPECT_EQ(Overrides(items, 2), c.overrides);
        EXPECT_EQ(GetFileAttributesA("gen\\data\\box.bmbm"), INVALID_FILE_ATTRIBUTES) << "a cache beside data\\items";
    }
}

TEST_F(RenderObjectsTest, TheHighestNumberIsClampedToSixteenBits) {
    struct Case {
        const char* first;
        size_t size;
        bool logged;
    };
    const Case cases[] = {{"70000", 65536, true}, {"65535", 65536, false}, {"-3", 1, true},
                          {"abc", 1, false},      {"  12x", 13, false},    {"99999999999999999999", 65536, true}};
    for (const Case& c : cases) {
        quorfix::Write("data\\items\\items.txt", std::string(c.first) + "\r\n2 box.mbm\r\n");
        LogWatch log;
        QUOR::RenderObjects items;
        EXPECT_EQ(items.GetModels().size(), c.size) << c.first;
        EXPECT_EQ(log.Has("Warning: the highest object number of items.txt"), c.logged) << c.first << log.Added();
    }
}

TEST_F(RenderObjectsTest, WithoutAPlaceholderOrAListNothingIsDrawable) {
    DeleteFileA("data\\items\\placeholder.mbm");
    quorfix::Write("data\\items\\items.txt", "3\r\n2 box.mbm\r\n");
    {
        QUOR::RenderObjects items;
        ASSERT_EQ(items.GetModels().size(), 4u);
        EXPECT_EQ(items.GetModels()[1].GetRoot(), nullptr);
        EXPECT_NE(items.GetModels()[2].GetRoot(), nullptr);
    }
    DeleteFileA("data\\items\\items.txt");
    QUOR::RenderObjects items;
    EXPECT_EQ(items.GetModels().size(), 1u);
    items.SetRange(0, 10, 0, 10);
    items.Render();  // no map: every object reads 0
}

}  // namespace

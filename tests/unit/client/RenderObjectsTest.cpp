// The item renderer's list: the highest object number and its clamp, each message of a bad line with
// its line number, texture replacement, and models that do not load.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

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

// The models and textures a list names are loads of the list: their failures come under its limit,
// the first ten of each kind whole (call stack and all) and a count of the rest, however long the list.
// A fault that many models share is one kind, whatever their paths: the lines do not grow with the list.
TEST_F(RenderObjectsTest, TheLoadsAListStartsComeUnderItsLimit) {
    // A hundred models show the limit; tests/bench/ItemListFailures.cpp times three thousand.
    std::string models = "100\r\n";
    for (int i = 1; i <= 100; ++i) models += std::to_string(i) + " gone" + std::to_string(i) + ".mbm\r\n";
    std::string textures = "10\r\n1 box.mbm";
    for (int i = 1; i <= 1000; ++i) textures += " placeholder.bmp gone" + std::to_string(i) + ".bmp";
    textures += "\r\n";
    const int whole = LogRepeats::kWholePerKind;
    auto numbered = [](int from, int to, const std::string& before, const std::string& after) {
        std::vector<std::string> texts;
        for (int i = from; i <= to; ++i) texts.push_back(before + std::to_string(i) + after);
        return texts;
    };
    auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    // The placeholder with its texture gone and a chunk that holds nothing, whose buffers the weld
    // (readable, then write-only), the position mesh and the cache each try to lock.
    std::string faulty = testfiles::ReadBinary("data\\items\\box.mbm");
    faulty.replace(faulty.find("placeholder.bmp"), 15, "gone.bmp");
    faulty.insert(faulty.find("Chunk"), "Chunk { }\n  ");
    for (int i = 1; i <= 300; ++i) quorfix::Write("data\\items\\faulty" + std::to_string(i) + ".mbm", faulty);
    auto faultyList = [](int count, const std::function<std::string(int)>& name) {
        std::string list = std::to_string(count) + "\r\n";
        for (int i = 1; i <= count; ++i) list += std::to_string(i) + " " + name(i) + "\r\n";
        return list;
    };
    auto distinct = [](int i) { return "faulty" + std::to_string(i) + ".mbm"; };
    // One file under many names, each a model of its own to the cache: ".\" or "./" nine times over.
    auto spelled = [](int i) {
        std::string name;
        for (int bit = 0; bit < 9; ++bit) name += (i >> bit) & 1 ? "./" : ".\\";
        return name + "faulty1.mbm";
    };
    // What the first models write whole: each its own path (the texture is named beside the model).
    auto notes = [&](const std::function<std::string(int)>& name) {
        std::vector<std::string> texts;
        for (int i = 1; i <= whole; ++i) {
            const std::string path = "data\\items\\" + name(i);
            texts.push_back("Note: mesh(" + path + ") failed to load texture: " + path.substr(0, path.rfind('\\') + 1) +
                            "gone.bmp\n");
        }
        return texts;
    };
    auto faultSummaries = [](int models) {
        return std::vector<std::string>{
            RepeatSummary("Failed to load image", models),
            RepeatSummary("Note: mesh() failed to load texture:", models),
            RepeatSummary("Warning: attempt to lock a non-allocated vertex buffer.", 4 * models),
            RepeatSummary("Warning: attempt to lock a non-allocated index buffer.", 3 * models),
            RepeatSummary("Lock on VB/IB failed... skipping chunk opt.", 2 * models),
            RepeatSummary("RebuildPositionsMesh: lock IB failed??", models),
            RepeatSummary("RebuildPositionsMesh: lock VB failed??", models),
            RepeatSummary("Could not lock VB in BinarySave.", models),
            RepeatSummary("An error occured trying to save", models)};
    };
    const struct {
        const char* name;
        std::string list;
        std::vector<std::string> whole;      // each text written whole, and once
        std::vector<std::string> counted;    // never written whole
        std::vector<std::string> summaries;  // the only "(and N more)" lines
        const char* asManyLinesAs;           // an earlier case that writes as many lines, or null
    } cases[] = {
        {"two bad lines of each kind",
         "10\r\n0 box.mbm\r\n5\r\n-1 box.mbm\r\n7\r\n2 gone1.mbm\r\n3 gone2.mbm\r\n",
         {"Error in line 1 of items.txt: object number must be >=1\n",
          "Error in line 2 of items.txt: missing model name?\n",
          "Error in line 3 of items.txt: object number must be >=1\n",
          "Error in line 4 of items.txt: missing model name?\n", "Failed to open file: data\\items\\gone1.mbm\n",
          "Failed to load mesh: data\\items\\gone1.mbm\n  -call stack:\n",
          "Failed to open file: data\\items\\gone2.mbm\n",
          "Failed to load mesh: data\\items\\gone2.mbm\n  -call stack:\n"},
         {},
         {},
         nullptr},
        {"100 missing models",
         models,
         joined(numbered(1, whole, "Failed to open file: data\\items\\gone", ".mbm\n"),
                numbered(1, whole, "Failed to load mesh: data\\items\\gone", ".mbm\n  -call stack:\n")),
         {"gone" + std::to_string(whole + 1) + ".mbm", "gone100.mbm"},
         {RepeatSummary("Failed to open file:", 100), RepeatSummary("Failed to load mesh:", 100)},
         nullptr},
        {"1,000 missing textures on one line",
         textures,
         joined(numbered(1, whole, "Failed to load image \"data\\items\\gone", ".bmp\"\n  -call stack:\n"),
                numbered(1, whole,
                         "Warning: Texture replacement failed to load, in loading an item: items.txt, line 1, name: "
                         "data\\items\\gone",
                         ".bmp\n")),
         {"gone" + std::to_string(whole + 1) + ".bmp", "gone1000.bmp"},
         {RepeatSummary("Failed to load image", 1000),
          RepeatSummary("Warning: Texture replacement failed to load, in loading an item: items.txt", 1000)},
         nullptr},
        {"30 faulty models",
         faultyList(30, distinct),
         notes(distinct),
         {"faulty" + std::to_string(whole + 1) + ".", "faulty30."},
         faultSummaries(30),
         nullptr},
        {"300 faulty models",
         faultyList(300, distinct),
         notes(distinct),
         {"faulty" + std::to_string(whole + 1) + ".", "faulty300."},
         faultSummaries(300),
         "30 faulty models"},
        {"one faulty model in 300 spellings",
         faultyList(300, spelled),
         notes(spelled),
         {spelled(whole + 1), spelled(300)},
         faultSummaries(300),
         "30 faulty models"},
    };
    std::map<std::string, int> linesOf;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        G::ClearModelCache();  // a model that an earlier case loaded would be a copy that reports nothing
        quorfix::Write("data\\items\\items.txt", c.list);
        LogWatch log;
        QUOR::RenderObjects items;
        const std::string added = log.Added();
        const int lines = testfiles::CountOf(added, "\n");
        linesOf[c.name] = lines;
        for (const std::string& text : c.whole)
            EXPECT_EQ(testfiles::CountOf(added, text), 1) << text << added.substr(0, 3000);
        for (const std::string& text : c.counted) EXPECT_EQ(testfiles::CountOf(added, text), 0) << text;
        for (const std::string& text : c.summaries) EXPECT_EQ(testfiles::CountOf(added, text), 1) << text;
        EXPECT_EQ(testfiles::CountOf(added, " more)\n"), int(c.summaries.size())) << lines << " lines";
        if (c.asManyLinesAs) {
            EXPECT_EQ(lines, linesOf[c.asManyLinesAs]) << "lines, as many as " << c.asManyLinesAs;
        }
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

// Text models, the model cache and the binary cache with meshes, on a real device.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CProfiler.h"
#include "DeviceFixture.h"
#include "GBColor.h"
#include "GBMesh.h"
#include "GDraw.h"
#include "GDraw2D.h"
#include "GRenderState.h"
#include "GTransform.h"
#include "HangWatch.h"
#include "ModelTestUtil.h"
#include "TestFiles.h"
#include "Utilities.h"

namespace {

using testfiles::LogWatch;

// Each test gets the bone pool, an "mt" folder under the working folder and a count of the bones
// alive at the start. TearDown checks that the count comes back to it.
class ModelTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        modeltest::EnsureBonePool();
        CreateDirectoryA("mt", nullptr);
        // The count is taken after EnsureBonePool, so setting up the pool is not counted as a
        // leak.
        m_liveBefore = LiveBoneCount();
    }
    void TearDown() override {
        // The model cache is emptied first because cached masters keep their bone trees alive.
        // Those bones would otherwise show up as bones left behind.
        G::ClearModelCache();
        EXPECT_EQ(LiveBoneCount(), m_liveBefore) << "bones left behind";
        DeviceFixture::TearDown();
    }
    uint32_t m_liveBefore = 0;
};

// side x side 24-bit BMP of one colour (8 x 8 by default).
void WriteBmp(const std::string& path, uint8_t r, uint8_t g, uint8_t b, uint32_t side = 8) {
    // Example: side 6 gives 18 bytes, padded to 20. Side 8 gives 24, already whole.
    const size_t row = (side * 3 + 3) / 4 * 4;  // rows are padded to whole 32-bit words
    // The 54 bytes are the 14-byte file header plus the 40-byte info header. Pixel rows start
    // right after them.
    std::vector<uint8_t> file(54 + row * side);
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&file[at], &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    // The header fields are filled in order: total size at 2, pixel data offset at 10, info header
    // size at 14, then width and height, planes at 26 and bits per pixel at 28. Compression and
    // the other fields stay zero from the vector's initialisation.
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, side);
    put32(22, side);
    file[26] = 1;
    file[28] = 24;
    for (size_t y = 0; y < side; ++y) {
        for (size_t x = 0; x < side; ++x) {
            // BMP stores each pixel as blue, green, red.
            uint8_t* pixel = &file[54 + y * row + x * 3];
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
        }
    }
    testfiles::WriteBinary(path, file.data(), file.size());
}

// A two-bone model: "root" carries mesh "quad" (4 distinct corners written as 6 vertices), "tip" none.
std::string QuadModel(const char* randomId, const char* colour = "1 0 0 1") {
    // A null randomId leaves out the RandomID line, so the loader warns and never writes a binary
    // cache for the file.
    std::string text;
    if (randomId) text += std::string("RandomID { ") + randomId + " }\n";
    std::string c = colour;
    text +=
        "Mesh {\n Name { quad }\n Chunk {\n  Indices { 6 0 1 2 3 4 5 }\n  Vertices { PNC 6\n"
        "   -1 -1 0.5  0 0 1  " +
        c + "\n   -1 1 0.5  0 0 1  " + c + "\n   1 1 0.5  0 0 1  " + c +
        "\n"
        "   -1 -1 0.5  0 0 1  " +
        c + "\n   1 1 0.5  0 0 1  " + c + "\n   1 -1 0.5  0 0 1  " + c +
        "\n  }\n }\n}\n"
        "Bone { Name { root } Mesh { quad } Child { tip } }\n"
        "Bone { Name { tip } ConnectPos { 0 0 2 } }\n";
    // The six vertices repeat two corners, so welding must leave 4 graphic vertices, and the
    // position mesh also has 4.
    return text;
}

// The first load parses the text, writes full statistics and writes the binary cache. The second
// load must read that cache, log only bone totals and leave the cache file byte for byte and time
// for time unchanged.
TEST_F(ModelTest, TextLoadWritesStatsAndCacheSecondLoadUsesCache) {
    // The stale cache is deleted first, so the first load has to take the text path.
    DeleteFileA("gen\\mt\\quad.bmbm");
    testfiles::WriteBinary("mt\\quad.mbm", QuadModel("0.5"));
    LogWatch stats("_meshStats.txt");
    {
        G::Model model;
        // The third argument asks for readable meshes; a write-only load elsewhere passes false
        // there.
        ASSERT_TRUE(model.Load("mt\\quad.mbm", false, true, true));
        Bone* root = model.GetRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->name, "root");
        const G::MeshData* mesh = root->mesh.GetRecord();
        ASSERT_EQ(mesh->chunks.size(), 1u);
        // 6 written vertices with two exact duplicates weld to 4, while the index count stays 6.
        EXPECT_EQ(mesh->chunks[0].vertexBuffer.GetVertexCount(), 4u) << "duplicates welded";
        EXPECT_EQ(mesh->chunks[0].indexBuffer.GetIndexCount(), 6);
        EXPECT_EQ(mesh->positions.size(), 4u);
        EXPECT_EQ(mesh->positionIndices.size(), 6u);
    }
    // Only the text load reports vertex counts: POSITION had 4 to start with, GRAPHIC went from 6
    // to 4. "Wasted Bones: 1" here matches tip, the one bone without a mesh.
    EXPECT_EQ(stats.Added(),
              "Model: mt\\quad.mbm\n >Total:\n    -POSITION, original verts: 4\n    -POSITION, optimized verts: 4\n"
              "    -GRAPHIC, original verts: 6\n    -GRAPHIC, optimized verts: 4\n    -Triangle Count: 2\n"
              "    -Total Bones: 2\n    -Wasted Bones: 1\n\n");
    // The cache sits under "gen\" with the model's path and the extension ".bmbm".
    std::vector<uint8_t> cache = testfiles::ReadBytes("gen\\mt\\quad.bmbm");
    // A cache needs more than 9 bytes. Nine are a bare version, RandomID and record byte, which
    // CorruptCacheIsIgnoredAndRewritten treats as broken.
    ASSERT_GT(cache.size(), 9u);
    // red, packed with red in bits 16-23 whatever the program's own order
    const uint8_t red[4] = {0x00, 0x00, 0xFF, 0xFF};
    // Colour "1 0 0 1" is packed as ARGB, so little-endian bytes run B G R A: 00 00 FF FF.
    EXPECT_EQ(std::search(cache.begin(), cache.end(), red, red + 4) != cache.end(), true);

    // A second run finds the cache: only the bone lines, and the file is not rewritten.
    G::ClearModelCache();
    // The write time is taken before the second load, so a rewrite with identical bytes would
    // still be caught.
    FILETIME before;
    HANDLE h = CreateFileA("gen\\mt\\quad.bmbm", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    GetFileTime(h, nullptr, nullptr, &before);
    CloseHandle(h);
    // The pause makes a rewrite show a later time even with a coarse file clock.
    Sleep(20);
    LogWatch second("_meshStats.txt");
    {
        G::Model model;
        ASSERT_TRUE(model.Load("mt\\quad.mbm", false, true, true));
        EXPECT_EQ(model.GetRoot()->mesh.GetRecord()->chunks[0].vertexBuffer.GetVertexCount(), 4u);
        // The tip's ConnectPos z of 2 survives the trip through the cache.
        EXPECT_EQ(model.GetRoot()->GetChildren().front()->GetPosition().z, 2);
    }
    // A cache hit logs only the bone totals, no vertex or triangle counts.
    EXPECT_EQ(second.Added(), "Model: mt\\quad.mbm\n >Total:\n    -Total Bones: 2\n    -Wasted Bones: 1\n\n");
    EXPECT_EQ(testfiles::ReadBytes("gen\\mt\\quad.bmbm"), cache);
    FILETIME after;
    h = CreateFileA("gen\\mt\\quad.bmbm", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    GetFileTime(h, nullptr, nullptr, &after);
    CloseHandle(h);
    EXPECT_EQ(CompareFileTime(&before, &after), 0);
}

// The cache is used only when its stored RandomID equals the one leading the text. A different id,
// a missing id or a broken cache all send the load back to the text.
TEST_F(ModelTest, RandomIdRules) {
    DeleteFileA("gen\\mt\\rid.bmbm");
    testfiles::WriteBinary("mt\\rid.mbm", QuadModel("0.25"));
    ModelLoadResult first;
    // LoadMBM hands back a bare tree in result.root, which the caller frees with FreeTree.
    ASSERT_TRUE(LoadMBM("mt\\rid.mbm", true, &first, true));
    modeltest::FreeTree(first.root);
    // ReadBMBMRandomID reads the id from the cache header alone.
    EXPECT_FLOAT_EQ(ReadBMBMRandomID("gen\\mt\\rid.bmbm"), 0.25f);

    // Same id, broken text after it: the cache is used and nothing else is parsed.
    testfiles::WriteBinary("mt\\rid.mbm", "RandomID { 0.25 }\n Mesh { } } } garbage");
    LogWatch log;
    ModelLoadResult hit;
    ASSERT_TRUE(LoadMBM("mt\\rid.mbm", true, &hit, true));
    ASSERT_NE(hit.root, nullptr);
    // An empty log shows the garbage after the id was never parsed, since parsing it would have
    // logged errors.
    EXPECT_EQ(log.Added(), "");
    modeltest::FreeTree(hit.root);

    // Another id: the text is parsed and the cache rewritten.
    testfiles::WriteBinary("mt\\rid.mbm", QuadModel("0.75"));
    ModelLoadResult miss;
    ASSERT_TRUE(LoadMBM("mt\\rid.mbm", true, &miss, true));
    modeltest::FreeTree(miss.root);
    // A different id is a miss: the text is parsed and the cache rewritten with the new id.
    EXPECT_FLOAT_EQ(ReadBMBMRandomID("gen\\mt\\rid.bmbm"), 0.75f);

    // No RandomID: warned, parsed every time, never cached.
    DeleteFileA("gen\\mt\\norid.bmbm");
    testfiles::WriteBinary("mt\\norid.mbm", QuadModel(nullptr));
    LogWatch warn;
    ModelLoadResult plain;
    ASSERT_TRUE(LoadMBM("mt\\norid.mbm", true, &plain, true));
    modeltest::FreeTree(plain.root);
    EXPECT_TRUE(
        warn.Has("Warning: .mbm file (mt\\norid.mbm), first construct is not RandomID.  Binary version will "
                 "not be cached.  Quit being lazy if you want the game to load faster...\n"));
    // Without a leading RandomID no cache file is created at all.
    EXPECT_EQ(GetFileAttributesA("gen\\mt\\norid.bmbm"), INVALID_FILE_ATTRIBUTES);

    // A broken cache file falls back to the text and is rewritten.
    testfiles::WriteBinary("mt\\rid.mbm", QuadModel("0.75"));
    // The good cache is kept so the rewrite can be compared against it.
    std::vector<uint8_t> good = testfiles::ReadBytes("gen\\mt\\rid.bmbm");
    // Dropping the last 20 bytes leaves a cache whose header still matches the id but whose
    // records cannot be read.
    testfiles::WriteBinary("gen\\mt\\rid.bmbm", good.data(), good.size() - 20);
    ModelLoadResult repaired;
    ASSERT_TRUE(LoadMBM("mt\\rid.mbm", true, &repaired, true));
    EXPECT_NE(repaired.root, nullptr);
    modeltest::FreeTree(repaired.root);
    // The text load rewrites exactly the same bytes it wrote before.
    EXPECT_EQ(testfiles::ReadBytes("gen\\mt\\rid.bmbm"), good);
}

// loads is what LoadMBM must return; each entry of messages must appear somewhere in the error log
// of that load.
struct TextCase {
    const char* what;
    std::string text;
    bool loads;
    std::vector<std::string> messages;
};

TEST_F(ModelTest, TextModelMessages) {
    // A PNC vertex is 10 numbers: position 3, normal 3, colour 4.
    const std::string vertices3 = "Vertices { PNC 3 0 0 0 0 0 1 1 1 1 1  1 0 0 0 0 1 1 1 1 1  0 1 0 0 0 1 1 1 1 1 }";
    const std::string mesh = "Mesh { Name { m } Chunk { Indices { 3 0 1 2 } " + vertices3 + " } }\n";
    // An index above 65535 is reported and then wrapped to 16 bits: 70000 - 65536 = 4464. That
    // value is past the 3 vertices, so it is reported again and becomes 0, and the model still
    // loads. An index count out of range, a negative vertex count or a bone fault fails the whole
    // load.
    TextCase cases[] = {
        {"unsupported vertex type",
         "Mesh { Name { m } Chunk { Vertices { PNX 2 1 2 3 } } }\nBone { Name { b } Mesh { m } }",
         true,
         {"Unsupported vertex type in Mesh.Chunk.Vertices: PNX\n"}},
        {"index out of 16 bits",
         "Mesh { Name { m } Chunk { Indices { 3 0 1 70000 } " + vertices3 + " } }\nBone { Name { b } Mesh { m } }",
         true,
         {"Bad.. loading index list from mesh.. an index is out of range (must be 0 to 65535).\n  -index value: 70000\n"
          "  -curMesh name: m\n",
          "  -index value: 4464\n"}},
        {"index past the vertices",
         "Mesh { Name { m } Chunk { Indices { 3 0 1 3 } " + vertices3 + " } }\nBone { Name { b } Mesh { m } }",
         true,
         {"Warning: an index is not below the vertex count of its chunk; it becomes 0.\n  -index value: 3\n"}},
        {"index count out of range",
         mesh + "Mesh { Name { n } Chunk { Indices { 70000 1 } } }\nBone { Name { b } }",
         false,
         {"Indices count out of range (must be 0 to 65535): 70000", "Errors occured parsing the file"}},
        {"vertex count negative",
         "Mesh { Name { n } Chunk { Vertices { PNC -1 } } }\nBone { Name { b } }",
         false,
         {"Vertices count out of range (must be 0 to 65535): -1"}},
        {"child named twice",
         "Bone { Name { a } Child { c } }\nBone { Name { b } Child { c } }\nBone { Name { c } }",
         false,
         {"Bone(b) asked for child \"c\", but that child already has a parent(a)\n",
          "Errors in bones of model file: mt\\case.mbm\n"}},
        {"missing child",
         "Bone { Name { a } Child { ghost } }",
         false,
         {"Bone(a) asked for child \"ghost\" that doesn't exist.\n"}},
        {"two top bones",
         "Bone { Name { a } }\nBone { Name { b } }",
         false,
         {"Error arranging bones: more than one bone with no parent was found.\n  -previosly found top-bone name: a\n"
          "  -other top bone found: b\n"}},
        {"bones in a cycle",
         "Bone { Name { a } Child { b } }\nBone { Name { b } Child { a } }",
         false,
         {"cycle", "Errors in bones of model file"}},
        {"unknown mesh",
         mesh + "Bone { Name { a } Mesh { nothing } }",
         false,
         {"Error attaching meshes to bones: Bone(a) asked for Mesh(nothing) that couldn't be found.\n"}},
        {"mesh without name",
         "Mesh { Chunk { } }\nBone { Name { a } }",
         false,
         {"Error: A Mesh has no name (and hence no way for a bone to use it) in model: mt\\case.mbm\n"}},
        {"scaled rotation",
         "Bone { Name { a } ConnectRot { 1 0 0 0 1 0 0 0 1.01 } }",
         true,
         {"Warning: Bone \"a\" in model \"mt\\case.mbm\" has a scale component in its rotation.\n"}},
        {"brace for a float",
         "Bone { Name { a } ConnectPos { 1 } } }",
         false,
         {"Error parsing mesh: unexpected }\nError parsing mesh: expected float... but found: }\n"}},
        {"late RandomID",
         "Bone { Name { a } }\nRandomID { 0.5 }",
         true,
         {"Warning: .mbm file (mt\\case.mbm), RandomID is only valid as first construct in the file.\n"}},
        {"unknown constructs",
         "Thing { x }\nBone { Name { a } Wobble { 1 } }",
         true,
         {"Warning parsing mesh(mt\\case.mbm): unrecognized base construct: Thing\n",
          "Warning parsing mesh: unknown Bone sub-construct: Wobble\n"}},
    };
    // Every case reuses one path and compares the live bone count around the load. A failed load
    // must free any partial tree it built and return a null root.
    for (const TextCase& c : cases) {
        testfiles::WriteBinary("mt\\case.mbm", c.text);
        uint32_t live = LiveBoneCount();
        LogWatch log;
        ModelLoadResult result;
        bool loaded = LoadMBM("mt\\case.mbm", true, &result, true);
        EXPECT_EQ(loaded, c.loads) << c.what << "\n" << log.Added();
        for (const std::string& message : c.messages)
            EXPECT_TRUE(log.Has(message)) << c.what << ": missing\n" << message << "\nin\n" << log.Added();
        if (!loaded) {
            EXPECT_EQ(result.root, nullptr) << c.what;
        }
        modeltest::FreeTree(result.root);
        EXPECT_EQ(LiveBoneCount(), live) << c.what;
    }
}

// A message about single elements of a hostile file is written for the first ones of a load, with the count of
// the others.
TEST_F(ModelTest, RepeatedMessagesAreCountedPastTheFirstOnesOfALoad) {
    // kWholePerKind is the number of messages of one kind written whole before the rest are only
    // counted. The summary counts show it is 10: 20000 unknown blocks give "and 19990 more".
    const int whole = LogRepeats::kWholePerKind;
    using testfiles::Repeat;
    const std::string vertices3 = "Vertices { PNC 3 0 0 0 0 0 1 1 1 1 1  1 0 0 0 0 1 1 1 1 1  0 1 0 0 0 1 1 1 1 1 }";
    const struct {
        const char* what;
        std::string text;
        bool loads;
        // With 3000 bones, 2999 extra top bones are found, so 2999 - 10 = 2989 are counted. PNT2
        // 100 needs 800 floats, so each of the 800 braces is reported twice, as two kinds, with
        // 790 counted each. "indices without vertices" fails once per chunk, so it is written
        // once.
        std::vector<std::pair<std::string, int>> lines;  // and how many times each appears
    } cases[] = {
        {"unknown blocks",
         Repeat("Foo { }\n", 20000) + "Bone { Name { a } }",
         true,
         {{"Warning parsing mesh(mt\\flood.mbm): unrecognized base construct: Foo\n", whole},
          {"Warning parsing mesh(): unrecognized base construct: ... (and 19990 more)\n", 1}}},
        {"indices without vertices",
         "Mesh { Name { m } Chunk { Indices { 65535 " + Repeat("7 ", 65535) + "} } }\nBone { Name { a } Mesh { m } }",
         false,
         {{"Error parsing mesh: a chunk has indices but no vertices.\n  -curMesh name: m\n", 1},
          {"Errors occured parsing the file mt\\flood.mbm\n", 1}}},
        {"indices past the vertices",
         "Mesh { Name { m } Chunk { Indices { 3000 " + Repeat("5 ", 3000) + "} " + vertices3 +
             " } }\nBone { Name { a } Mesh { m } }",
         true,
         {{"Warning: an index is not below the vertex count of its chunk; it becomes 0.\n  -index value: 5\n", whole},
          {"Warning: an index is not below the vertex count of its chunk; it becomes 0. ... (and 2990 more)\n", 1}}},
        {"unknown bone sub-constructs",
         "Bone { Name { a } " + Repeat("Wobble { 1 } ", 5000) + "}",
         true,
         {{"Warning parsing mesh: unknown Bone sub-construct: Wobble\n", whole},
          {"Warning parsing mesh: unknown Bone sub-construct: ... (and 4990 more)\n", 1}}},
        {"many top bones",
         Repeat("Bone { Name { x } }\n", 3000),
         false,
         {{"Error arranging bones: more than one bone with no parent was found.\n", whole},
          {"Error arranging bones: more than one bone with no parent was found. ... (and 2989 more)\n", 1}}},
        {"words in an index list",
         "Mesh { Name { m } Chunk { Indices { 3000 " + Repeat("x ", 3000) + "} " + vertices3 +
             " } }\nBone { Name { a } Mesh { m } }",
         false,
         {{"Error parsing mesh: expected integer... but found: x\n", whole},
          {"Error parsing mesh: expected integer... but found: ... (and 2990 more)\n", 1},
          {"Errors occured parsing the file mt\\flood.mbm\n", 1}}},
        {"words in a vertex list",
         "Mesh { Name { m } Chunk { Vertices { PNC 300 " + Repeat("y ", 3000) + "} } }\nBone { Name { a } Mesh { m } }",
         false,
         {{"Error parsing mesh: expected float... but found: y\n", whole},
          {"Error parsing mesh: expected float... but found: ... (and 2990 more)\n", 1}}},
        {"braces in a vertex list",
         "Mesh { Name { m } Chunk { Vertices { PNT2 100 " + Repeat("{ ", 800) + "} } }\nBone { Name { a } Mesh { m } }",
         false,
         {{"Error parsing mesh: unexpected {\n", whole},
          {"Error parsing mesh: unexpected { ... (and 790 more)\n", 1},
          {"Error parsing mesh: expected float... but found: {\n", whole},
          {"Error parsing mesh: expected float... but found: ... (and 790 more)\n", 1}}},
    };
    // Each case checks every expected line's exact count. It also caps the whole log under 4000
    // bytes, which holds only if the flood is summed up rather than written out.
    for (const auto& c : cases) {
        testfiles::WriteBinary("mt\\flood.mbm", c.text);
        LogWatch log;
        ModelLoadResult result;
        EXPECT_EQ(LoadMBM("mt\\flood.mbm", true, &result, true), c.loads) << c.what;
        modeltest::FreeTree(result.root);
        const std::string added = log.Added();
        for (const auto& line : c.lines)
            EXPECT_EQ(testfiles::CountOf(added, line.first), line.second) << c.what << ": " << line.first << "\nin\n"
                                                                          << added.substr(0, 3000);
        EXPECT_LT(added.size(), 4000u) << c.what << "\n" << added.substr(0, 3000);
    }
}

// Call stacks walked so far by this program, as the profiler counts them (each walk is a scope of its own).
int CallStacksWalked() {
    // The profiler's report is written to a file and parsed back for the sample count of its
    // call-stack entry.
    const char* path = "mt\\profile.txt";
    FILE* file = fopen(path, "wt");
    if (!file) return -1;
    g_profiler.Report(file, 1.0);
    fclose(file);
    const std::string report = testfiles::ReadLog(path);
    const size_t entry = report.find("\nCall stack - ");
    // No entry yet means no stack has been walked, so 0. A file that cannot be opened or an entry
    // without a count gives -1.
    if (entry == std::string::npos) return 0;
    const size_t samples = report.find(" Samples taken: ", entry);
    // 16 is the length of " Samples taken: ", so atoi starts at the number.
    return samples == std::string::npos ? -1 : atoi(report.c_str() + samples + 16);
}

// Call stacks that a log text holds, under either of the labels the loads give them.
int CallStacksIn(const std::string& text) {
    // Each stack written to the log carries one of these two headings, so their sum is the number
    // of stacks logged.
    return testfiles::CountOf(text, "  -call stack:\n") + testfiles::CountOf(text, "  -call made from:\n");
}

// A list of models loads each under the list's limit: the same fault in many models is one kind, whose
// first messages name their models and whose others are counted. The path is in the text, never in
// the kind, a call stack is walked only for a message written whole, and once every kind has had its
// whole messages, further models write nothing until the limit sums up: however long the list, its
// lines stay the same.
TEST_F(ModelTest, ModelsUnderOneLimitShareTheKindsOfTheirFaults) {
    // The stack comparison relies on the profiler counting walks. With it off, walks would read as
    // 0 and stop matching the stacks in the log.
    ASSERT_TRUE(g_profiler.IsEnabled());
    CreateDirectoryA("mt\\kinds", nullptr);
    const int models = 25;
    const int settled = 20;  // every kind of every case has had its whole messages by then
    const int whole = LogRepeats::kWholePerKind;
    // With 25 models and 10 whole messages per kind, a kind met once per model is summed up as
    // "and 15 more".
    const int more = models - whole;
    // Zero-size buffers fail differently on the two back ends, so one case expects a different set
    // of summaries for each.
    const bool d3d = std::string(testutil::ExpectedResourceWord()) == "d3d";
    // The summary is built the way the log writes it: the head with no path, then the count of
    // messages not written whole.
    auto summary = [](const std::string& head, int count) {
        return head + " ... (and " + std::to_string(count) + " more)\n";
    };
    // A one-layer list of a 6 x 6 image: the layer is read, and the texture of its size cannot be made.
    WriteBmp("mt\\kinds\\six.bmp", 90, 90, 90, 6);
    // The .t3d text lists its layer images one per line.
    testfiles::WriteBinary("mt\\kinds\\six.t3d", "six.bmp\r\n");
    // A cache of the text's RandomID (0.75) whose records break at once: read, refused, parsed anew.
    std::string brokenCache(8, '\0');
    const int32_t version = 1335;
    const float randomId = 0.75f;
    memcpy(&brokenCache[0], &version, 4);
    memcpy(&brokenCache[4], &randomId, 4);
    brokenCache += '\x07';
    const std::string triangle =
        "Vertices { PNT2 3 0 0 0 0 0 1 0 0  1 0 0 0 0 1 1 0  0 1 0 0 0 1 0 1 } Indices { 3 0 1 2 }";
    // Each model without a leading RandomID says so, in a kind of its own.
    const std::string uncached = summary("Warning: .mbm file, first construct is not RandomID.", more);
    const struct {
        const char* what;
        std::string text;
        std::string whole;  // what each of the first models writes, "@" standing for its path without ".mbm"
        // Each summary must appear exactly once. Its count is the kind's total minus the 10 whole
        // ones. For the empty chunk, 4 vertex-buffer locks per model give 4 x 25 - 10 = 90.
        std::vector<std::string> summaries;
        std::string cache = {};  // written as each model's cache file first, when not empty
    } cases[] = {
        {"RandomID late",
         "Bone { Name { a } }\nRandomID { 0.5 }",
         "Warning: .mbm file (@.mbm), RandomID is only valid as first construct in the file.\n",
         {uncached, summary("Warning: .mbm file, RandomID is only valid as first construct in the file.", more)}},
        {"an unknown construct",
         "Thing { x }\nBone { Name { a } }",
         "Warning parsing mesh(@.mbm): unrecognized base construct: Thing\n",
         {uncached, summary("Warning parsing mesh(): unrecognized base construct:", more)}},
        {"a missing texture",
         "Mesh { Name { m } Chunk { TextureC { 0 gone.bmp } " + triangle + " } }\nBone { Name { a } Mesh { m } }",
         "Note: mesh(@.mbm) failed to load texture: mt\\kinds\\gone.bmp\n",
         {uncached, summary("Failed to load image", more), summary("Note: mesh() failed to load texture:", more)}},
        {"a normal near 0",
         "Mesh { Name { m } Chunk { Vertices { PNT2 1 0 0 0 0 0 0 0 0 } Indices { 3 0 0 0 } } }\n"
         "Bone { Name { a } Mesh { m } }",
         "loading mbm mesh problem found: Mesh @.mbm has a normal of magnitude near 0\n",
         {uncached, summary("loading mbm mesh problem found: Mesh has a normal of magnitude near 0", more)}},
        {"a scaled rotation",
         "Bone { Name { a } ConnectRot { 1 0 0 0 1 0 0 0 1.01 } }",
         "Warning: Bone \"a\" in model \"@.mbm\" has a scale component in its rotation.\n",
         {uncached, summary("Warning: a bone in a model has a scale component in its rotation.", more)}},
        {"a mesh without a name",
         "Mesh { Chunk { } }\nBone { Name { a } }",
         "Error: A Mesh has no name (and hence no way for a bone to use it) in model: @.mbm\n",
         {uncached, summary("Error: A Mesh has no name (and hence no way for a bone to use it) in model:", more),
          summary("Errors in meshes of model file:", more), summary("Failed to load mesh:", more)}},
        // The weld (twice: readable, then write-only), the position mesh and the cache each lock the
        // buffers of a chunk that holds none.
        {"an empty chunk",
         "RandomID { 0.5 }\nMesh { Name { m } Chunk { } }\nBone { Name { a } Mesh { m } }",
         "An error occured trying to save gen\\@.bmbm\n",
         {summary("Warning: attempt to lock a non-allocated vertex buffer.", 4 * models - whole),
          summary("Warning: attempt to lock a non-allocated index buffer.", 3 * models - whole),
          summary("Lock on VB/IB failed... skipping chunk opt.", 2 * models - whole),
          summary("RebuildPositionsMesh: lock IB failed??", more),
          summary("RebuildPositionsMesh: lock VB failed??", more), summary("Could not lock VB in BinarySave.", more),
          summary("An error occured trying to save", more)}},
        // Buffers of no vertex and no index: Direct3D makes neither, so every lock finds its handle
        // empty; OpenGL makes both and maps neither (the parse, the weld twice and the position mesh).
        {"a chunk of no vertex and no index",
         "Mesh { Name { m } Chunk { TextureC { 0 gone.bmp } Vertices { PNT2 0 } Indices { 0 } } }\n"
         "Bone { Name { a } Mesh { m } }",
         "Note: mesh(@.mbm) failed to load texture: mt\\kinds\\gone.bmp\n",
         d3d ? std::vector<std::string>{uncached, summary("Failed to load image", more),
                                        summary("Note: mesh() failed to load texture:", more),
                                        summary("Failed to create vertex buffer", more),
                                        summary("Failed to create index buffer.", more),
                                        summary("Warning: attempt to lock a non-allocated vertex buffer.",
                                                3 * models - whole),
                                        summary("Warning: attempt to lock a non-allocated index buffer.",
                                                3 * models - whole),
                                        summary("Lock on VB/IB failed... skipping chunk opt.", 2 * models - whole),
                                        summary("RebuildPositionsMesh: lock IB failed??", more),
                                        summary("RebuildPositionsMesh: lock VB failed??", more)}
             : std::vector<std::string>{uncached, summary("Failed to load image", more),
                                        summary("Note: mesh() failed to load texture:", more),
                                        summary("Lock VB: Operation not allowed in the current state.",
                                                4 * models - whole),
                                        summary("could not lock VB, trying to load mesh.", more),
                                        summary("Lock IB: Operation not allowed in the current state.",
                                                4 * models - whole),
                                        summary("could not lock IB, trying to load mesh.", more),
                                        summary("Lock on VB/IB failed... skipping chunk opt.", 2 * models - whole),
                                        summary("RebuildPositionsMesh: lock IB failed??", more),
                                        summary("RebuildPositionsMesh: lock VB failed??", more)}},
        {"a texture that cannot be made",
         "Mesh { Name { m } Chunk { TextureC { 0 six.t3d 0 } " + triangle + " } }\nBone { Name { a } Mesh { m } }",
         "Note: mesh(@.mbm) failed to load texture: mt\\kinds\\six.t3d\n",
         {uncached, summary("Cannot create texture: dimensions must be powers of 2", more),
          summary("Note: mesh() failed to load texture:", more)}},
        {"a bone the cache cannot hold",
         "RandomID { 0.5 }\nBone { Name { " + std::string(300, 'b') + " } }",
         "An error occured trying to save gen\\@.bmbm\n",
         {summary("Bone() cannot be saved to the binary cache: a name over 255 bytes or over 255 children", more),
          summary("An error occured trying to save", more)}},
        {"a cache whose records are broken",
         "RandomID { 0.75 }\nBone { Name { a } }",
         "Failed to load gen\\@.bmbm\n",
         {summary("Bad TYPE byte in DoLoadBMBMHierarchy.", more), summary("Failed to load", more)},
         brokenCache},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The path of the model without its extension, which the cache's path shares.
        auto stem = [](int i) { return std::string("mt\\kinds\\f") + (i < 10 ? "0" : "") + std::to_string(i); };
        for (int i = 1; i <= models; ++i) {
            testfiles::WriteBinary(stem(i) + ".mbm", c.text);
            // Only the broken-cache case writes a cache beside each model, creating its folders
            // first.
            if (c.cache.empty()) continue;
            CreateDirectories(BMBMCachePath(stem(i) + ".mbm"));
            testfiles::WriteBinary(BMBMCachePath(stem(i) + ".mbm"), c.cache);
        }
        G::ClearModelCache();  // the models of the case before share the paths
        LogWatch log;
        const int walked = CallStacksWalked();
        std::string afterSettled, beforeSummaries;
        {
            // The summaries appear only once repeats goes out of scope. Everything before that is
            // the whole messages and nothing else.
            LogRepeats repeats(ErrorLog);
            for (int i = 1; i <= models; ++i) {
                G::Model model;
                model.Load(stem(i) + ".mbm", true, false, true, &repeats);
                // This snapshot is taken after model 20, by which point every kind has had its 10
                // whole messages.
                if (i == settled) afterSettled = log.Added();
            }
            beforeSummaries = log.Added();
        }
        // Equal sizes prove models 21 to 25 wrote nothing until the limit summed up.
        EXPECT_EQ(beforeSummaries.size(), afterSettled.size()) << "the last models wrote:\n"
                                                               << beforeSummaries.substr(afterSettled.size(), 3000);
        const std::string added = log.Added();
        // Every stack walked must show up in the log, so a counted message must never walk one.
        EXPECT_EQ(CallStacksWalked() - walked, CallStacksIn(added)) << "stacks walked for counted messages";
        for (int i = 1; i <= models; ++i) {
            std::string text = c.whole;
            // '@' is replaced by the model's stem to get that model's exact whole line.
            text.replace(text.find('@'), 1, stem(i));
            // Models 1 to 10 write their whole line once; later ones never write it.
            EXPECT_EQ(testfiles::CountOf(added, text), i <= whole ? 1 : 0) << text << added.substr(0, 3000);
            if (i > whole) {
                // The path never enters a kind, so a counted model's stem appears nowhere in the
                // log.
                EXPECT_EQ(testfiles::CountOf(added, stem(i)), 0) << stem(i) << " is named";
            }
        }
        for (const std::string& line : c.summaries)
            EXPECT_EQ(testfiles::CountOf(added, line), 1) << line << added.substr(0, 3000);
        // The count of " more)\n" must equal the list's size, so no unexpected kind was summed up.
        EXPECT_EQ(testfiles::CountOf(added, " more)\n"), int(c.summaries.size())) << added.substr(0, 3000);
    }
}

// A lock of a buffer that holds nothing, asked for under a repeat limit: the first ten of each kind are
// written whole with their call stacks, the others only counted, with no stack walked for them.
TEST_F(ModelTest, LocksOfEmptyBuffersUnderALimitWalkStacksOnlyForWholeLines) {
    // The check on walked stacks depends on the profiler counting them, as in the test above.
    ASSERT_TRUE(g_profiler.IsEnabled());
    const int locks = 25;
    G::VertexBuffer vertices;
    G::IndexBuffer indices;
    LogWatch log;
    const int walked = CallStacksWalked();
    {
        LogRepeats repeats(ErrorLog);
        for (int i = 0; i < locks; ++i) {
            // Both buffers were never created, so every lock under the limit must fail.
            G::VertexBufferLock vertexLock(&vertices, false, &repeats);
            G::IndexBufferLock indexLock(&indices, false, &repeats);
            // The pointer starts non-null, so the checks rest on GetData's return value alone.
            void* data = reinterpret_cast<void*>(1);
            EXPECT_FALSE(vertexLock.GetData(&data));
            EXPECT_FALSE(indexLock.GetData(&data));
        }
    }
    const std::string added = log.Added();
    const int whole = LogRepeats::kWholePerKind;
    for (const std::string warning : {"Warning: attempt to lock a non-allocated vertex buffer.",
                                      "Warning: attempt to lock a non-allocated index buffer."}) {
        // Only the first 10 of each warning come with "-call stack:".
        EXPECT_EQ(testfiles::CountOf(added, warning + "\n  -call stack:\n"), whole) << added;
        // One summary per warning covers the other locks.
        EXPECT_EQ(testfiles::CountOf(added, testfiles::RepeatSummary(warning, locks)), 1) << added;
    }
    // Two kinds with 10 whole lines each means exactly 20 stacks walked.
    EXPECT_EQ(CallStacksWalked() - walked, 2 * whole) << added;
}

// A device name opens the device wherever its folder, and reading a port blocks for good: the model
// reader and the texture loader refuse it with their own failures before they open anything. Each
// load is watched, so that a load that blocks fails the run instead of stopping it.
TEST_F(ModelTest, DeviceNamesAreRefusedBeforeAnythingIsOpened) {
    testfiles::WriteBinary("mt\\devtex.mbm",
                           "Mesh { Name { m } Chunk { TextureC { 0 COM1 } } }\nBone { Name { b } Mesh { m } }\n");
    // A model in the working folder names its textures as written: "C:COM1" is the port, from the
    // current folder of drive C.
    testfiles::WriteBinary("devdrive.mbm",
                           "Mesh { Name { m } Chunk { TextureC { 0 C:COM1 } } }\nBone { Name { b } Mesh { m } }\n");
    // Each refusal of a reserved name adds this line right after its failure line.
    const std::string device = "  -its name is reserved for a device\n";
    const struct {
        const char* what;
        const char* path;
        bool loads;
        std::vector<std::string> logged;
    } cases[] = {
        // The texture fails, the model loads without it.
        {"a texture named COM1 in a model",
         "mt\\devtex.mbm",
         true,
         {"mt\\COM1", device, "Note: mesh(mt\\devtex.mbm) failed to load texture: mt\\COM1\n"}},
        {"a model named as a device",
         "mt\\COM1.mbm",
         false,
         {"Failed to open file: mt\\COM1.mbm\n" + device, "Failed to load mesh: mt\\COM1.mbm\n"}},
        {"a model in a folder named as a device",
         "aux\\box.mbm",
         false,
         {"Failed to open file: aux\\box.mbm\n" + device}},
        {"a texture named as a device after a drive",
         "devdrive.mbm",
         true,
         {device, "Note: mesh(devdrive.mbm) failed to load texture: C:COM1\n"}},
        {"a model named as a device after a drive",
         "C:AUX.mbm",
         false,
         {"Failed to open file: C:AUX.mbm\n" + device, "Failed to load mesh: C:AUX.mbm\n"}},
        {"a model named as a device in other letters",
         "mt\\Lpt1.Mbm",
         false,
         {"Failed to open file: mt\\Lpt1.Mbm\n" + device, "Failed to load mesh: mt\\Lpt1.Mbm\n"}},
        // A file that is not there is no device: its failure is followed at once by the load's.
        {"a missing model", "mt\\absent.mbm", false, {"Failed to open file: mt\\absent.mbm\nFailed to load mesh:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogWatch log;
        G::Model model;
        // Each load runs under a watch with a limit of 20000, so a load that blocks on a port
        // fails the run instead of hanging it.
        const bool loaded = testutil::Watched(std::string("a load of ") + c.what, 20000,
                                              [&] { return model.Load(c.path, false, true, true); });
        // A device texture only drops that texture, and the model still loads. A device in the
        // model's own path fails the load.
        EXPECT_EQ(loaded, c.loads) << log.Added();
        for (const std::string& text : c.logged)
            EXPECT_NE(log.Added().find(text), std::string::npos) << text << "\nin\n" << log.Added();
    }
}

// A model without bones fails and caches nothing: a text cut after its meshes must not leave a cache
// that stands for the whole file (same RandomID) once it is back.
TEST_F(ModelTest, NoBonesFailsAndWritesNoCache) {
    // A stale cache is removed first, so the absence checked below comes from this load.
    DeleteFileA("gen\\mt\\nobone.bmbm");
    const std::string meshes =
        "RandomID { 0.125 }\nMesh { Name { m } Chunk { Indices { 3 0 1 2 } Vertices { PNC 3 "
        "0 0 0 0 0 1 1 1 1 1  1 0 0 0 0 1 1 1 1 1  0 1 0 0 0 1 1 1 1 1 } } }\n";
    testfiles::WriteBinary("mt\\nobone.mbm", meshes);
    LogWatch log;
    G::Model model;
    EXPECT_FALSE(model.Load("mt\\nobone.mbm", false, true, true));
    // The failure names the missing bones and includes a call stack.
    EXPECT_TRUE(log.Has("Failed to load mesh: mt\\nobone.mbm\n  -No bones found...\n  -call stack:\n")) << log.Added();
    EXPECT_EQ(GetFileAttributesA("gen\\mt\\nobone.bmbm"), INVALID_FILE_ATTRIBUTES);
    // A failed load leaves the handle with no record.
    EXPECT_EQ(model.GetRecord(), nullptr);

    // Once a bone is added back, the same text loads and is cached under its RandomID 0.125.
    testfiles::WriteBinary("mt\\nobone.mbm", meshes + "Bone { Name { a } Mesh { m } }\n");
    EXPECT_TRUE(model.Load("mt\\nobone.mbm", false, true, true));
    EXPECT_NE(model.GetRoot(), nullptr);
    EXPECT_FLOAT_EQ(ReadBMBMRandomID("gen\\mt\\nobone.bmbm"), 0.125f);
}

// A cache that matches the RandomID but is corrupt (here the 9 bytes of an empty tree that an older
// build wrote) is ignored: the text is parsed and the cache rewritten.
TEST_F(ModelTest, CorruptCacheIsIgnoredAndRewritten) {
    testfiles::WriteBinary("mt\\poisoned.mbm", QuadModel("0.625"));
    std::vector<uint8_t> nineBytes;
    // These 9 bytes are a version, a RandomID and a single 0 byte with no records after them.
    modeltest::PutU32(nineBytes, 1335);
    modeltest::PutF32(nineBytes, 0.625f);
    modeltest::PutU8(nineBytes, 0);
    CreateDirectoryA("gen", nullptr);
    CreateDirectoryA("gen\\mt", nullptr);
    testfiles::WriteBinary("gen\\mt\\poisoned.bmbm", nineBytes.data(), nineBytes.size());
    // The header alone passes, so only reading the records can reject this cache.
    ASSERT_FLOAT_EQ(ReadBMBMRandomID("gen\\mt\\poisoned.bmbm"), 0.625f);
    LogWatch log;
    G::Model model;
    ASSERT_TRUE(model.Load("mt\\poisoned.mbm", false, true, true));
    EXPECT_EQ(model.GetRoot()->name, "root");
    EXPECT_EQ(model.GetRoot()->GetChildren().size(), 1u);
    // An empty tree is refused as "No bones", and the load falls back to the text.
    EXPECT_TRUE(log.Has("No bones in DoLoadBMBMHierarchy.\nFailed to load gen\\mt\\poisoned.bmbm\n")) << log.Added();
    // Over 100 bytes shows a real tree was written over the 9 bytes.
    EXPECT_GT(testfiles::ReadBytes("gen\\mt\\poisoned.bmbm").size(), 100u) << "the cache was rewritten";

    // The rewritten cache now serves the next load.
    G::ClearModelCache();
    G::Model again;
    LogWatch second;
    ASSERT_TRUE(again.Load("mt\\poisoned.mbm", false, true, true));
    EXPECT_EQ(again.GetRoot()->GetChildren().size(), 1u);
    // The next load reads the rewritten cache silently.
    EXPECT_EQ(second.Added(), "");
}

TEST_F(ModelTest, CacheSharesMeshesAndKeysOnPathCaseAndReadable) {
    testfiles::WriteBinary("mt\\share.mbm", QuadModel("0.3"));
    G::Model a, b, c, d;
    ASSERT_TRUE(a.Load("mt\\share.mbm", false, true, true));
    // The number of masters after one readable load is the baseline for the checks below.
    size_t masters = G::ModelCacheSize();
    LogWatch stats("_meshStats.txt");
    // A path in other letters finds the same master: no new cache entry and no statistics.
    ASSERT_TRUE(b.Load("MT\\SHARE.MBM", false, true, true));
    EXPECT_EQ(stats.Added(), "") << "a cached master writes no statistics";
    EXPECT_EQ(G::ModelCacheSize(), masters);
    EXPECT_NE(a.GetRoot(), b.GetRoot()) << "separate trees";
    // Each handle gets its own bone tree and record, but they share mesh records with the master.
    EXPECT_NE(a.GetRecord(), b.GetRecord());
    EXPECT_EQ(a.GetRoot()->mesh.GetRecord(), b.GetRoot()->mesh.GetRecord()) << "shared mesh records";
    // The handle's record is marked as an instance, which the cache key never matches. So copies
    // are never handed out as masters.
    EXPECT_EQ(a.GetRecord()->instance, 1);

    // A write-only load needs its own master, because the readable flag is part of the key.
    ASSERT_TRUE(c.Load("mt\\share.mbm", false, false, true));
    EXPECT_EQ(G::ModelCacheSize(), masters + 1) << "readable and write-only masters live side by side";
    EXPECT_NE(c.GetRoot()->mesh.GetRecord(), a.GetRoot()->mesh.GetRecord());
    EXPECT_TRUE(c.GetRoot()->mesh.GetRecord()->chunks[0].vertexBuffer.IsWriteOnly());
    EXPECT_FALSE(a.GetRoot()->mesh.GetRecord()->chunks[0].vertexBuffer.IsWriteOnly());

    // Moving one copy's root leaves the other's world matrices alone.
    a.GetRoot()->SetPosition(Vector3(4, 0, 0), false);
    // Moving a's root does not change the element of b's world matrix checked here, since each
    // copy has its own bones.
    EXPECT_FLOAT_EQ(b.GetRoot()->GetWorldMatrix().m[3], 0);

    LogWatch log;
    G::ModelData* kept = c.GetRecord();
    // Turning off both readable meshes and the last flag is refused before anything is released.
    EXPECT_FALSE(c.Load("mt\\share.mbm", false, false, false));
    EXPECT_TRUE(log.Has("No.  If optimize is false, then readableMeshes must be true."));
    EXPECT_EQ(c.GetRecord(), kept) << "the refusal keeps the previous model";

    // Assigning a handle copies the reference, not the tree.
    d = a;
    EXPECT_EQ(d.GetRoot(), a.GetRoot()) << "a handle copy shares the tree";

    LogWatch bad;
    // An unknown extension is refused, and unlike the refusal above it leaves the handle empty.
    EXPECT_FALSE(d.Load("mt\\share.obj", false, true, true));
    EXPECT_TRUE(bad.Has("Cannot load mesh (mt\\share.obj).  Unrecognized file extension.\n"));
    EXPECT_EQ(d.GetRecord(), nullptr);
}

TEST_F(ModelTest, OverridesBelongToOneHandle) {
    WriteBmp("mt\\wood.bmp", 200, 100, 0);
    WriteBmp("mt\\steel.bmp", 90, 90, 90);
    WriteBmp("mt\\gold.bmp", 250, 200, 0);
    const std::string tri = "Vertices { PNT2 3 0 0 0 0 0 1 0 0  1 0 0 0 0 1 1 0  0 1 0 0 0 1 0 1 } Indices { 3 0 1 2 }";
    // The wood chunk's TextureC has no third value and comes out mipmapped. The steel chunk gives
    // 0 and does not.
    testfiles::WriteBinary("mt\\tex.mbm", "Mesh { Name { m } Chunk { TextureC { 0 wood.bmp } " + tri +
                                              " } Chunk { TextureC { 0 steel.bmp 0 } " + tri +
                                              " } }\nBone { Name { r } Mesh { m } }");
    G::Model one, two;
    ASSERT_TRUE(one.Load("mt\\tex.mbm", false, true, true));
    ASSERT_TRUE(two.Load("mt\\tex.mbm", false, true, true));
    const G::MeshData* data = one.GetRoot()->mesh.GetRecord();
    ASSERT_EQ(data->chunks.size(), 2u);
    EXPECT_EQ(data->chunks[0].texture0.GetFileName(), "mt\\wood.bmp");
    EXPECT_EQ(data->chunks[0].texture0.GetData()->mipmapped, 1);
    EXPECT_EQ(data->chunks[1].texture0.GetData()->mipmapped, 0);

    G::Texture gold, none;
    ASSERT_TRUE(gold.Load("mt\\gold.bmp", G::TEXTYPE_FILE, true, true));
    // A name that no chunk uses adds no override and returns false.
    EXPECT_FALSE(one.ReplaceTexture("nothing.bmp", gold, none, nullptr));
    EXPECT_TRUE(one.GetRoot()->mesh.GetTextureOverrides().empty());
    EXPECT_TRUE(one.ReplaceTexture("steel.bmp", gold, none, nullptr));
    EXPECT_TRUE(one.ReplaceTexture("steel.bmp", gold, none, nullptr));
    // A second override for the same name replaces the first instead of stacking.
    ASSERT_EQ(one.GetRoot()->mesh.GetTextureOverrides().size(), 1u) << "the second override replaces the first";
    EXPECT_TRUE(two.GetRoot()->mesh.GetTextureOverrides().empty()) << "other copies keep their textures";

    std::vector<G::MeshChunk> chunks;
    // GetChunks gives the chunks as this handle draws them, with its overrides applied. The other
    // handle still sees steel.
    one.GetRoot()->mesh.GetChunks(chunks);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].texture0.GetFileName(), "mt\\wood.bmp");
    EXPECT_EQ(chunks[1].texture0.GetFileName(), "mt\\gold.bmp");
    two.GetRoot()->mesh.GetChunks(chunks);
    EXPECT_EQ(chunks[1].texture0.GetFileName(), "mt\\steel.bmp");

    Bone::ClearTextureOverrides(nullptr);
    // Clearing the mesh's overrides empties this handle's list.
    one.GetRoot()->mesh.ClearTextureOverrides();
    EXPECT_TRUE(one.GetRoot()->mesh.GetTextureOverrides().empty());
}

TEST_F(ModelTest, DuplicateAndWriteOnlyBuffers) {
    // The model has no RandomID, so both loads parse the text and nothing is cached.
    testfiles::WriteBinary("mt\\dup.mbm", QuadModel(nullptr, "0 1 0 1"));
    G::Model readable, writeOnly;
    ASSERT_TRUE(readable.Load("mt\\dup.mbm", false, true, true));
    ASSERT_TRUE(writeOnly.Load("mt\\dup.mbm", false, false, true));

    G::Mesh* copy = readable.GetRoot()->mesh.Duplicate(true);
    ASSERT_NE(copy, nullptr);
    G::MeshChunk& source = readable.GetRoot()->mesh.GetRecord()->chunks[0];
    G::MeshChunk& dup = copy->GetRecord()->chunks[0];
    // The readable duplicate gets a buffer of its own.
    EXPECT_NE(dup.vertexBuffer.GetData(), source.vertexBuffer.GetData());
    EXPECT_EQ(dup.vertexBuffer.GetVertexCount(), 4u);
    {
        G::VertexBufferLock a(&source.vertexBuffer, false), b(&dup.vertexBuffer, false);
        void *pa = nullptr, *pb = nullptr;
        ASSERT_TRUE(a.GetData(&pa) && b.GetData(&pb));
        // 4 welded vertices of 28 bytes each: a PNC vertex holds 3 position floats, 3 normal
        // floats and one packed colour.
        EXPECT_EQ(memcmp(pa, pb, 4 * 28), 0);
    }
    // The copy carries no mesh name and no position mesh.
    EXPECT_TRUE(copy->GetRecord()->name.empty());
    EXPECT_TRUE(copy->GetRecord()->positions.empty());
    G::Mesh* writeOnlyCopy = readable.GetRoot()->mesh.Duplicate(false);
    ASSERT_NE(writeOnlyCopy, nullptr);
    EXPECT_TRUE(writeOnlyCopy->GetRecord()->chunks[0].vertexBuffer.IsWriteOnly());
    LogWatch log;
    // A write-only mesh cannot be read, so duplicating it fails with null.
    EXPECT_EQ(writeOnlyCopy->Duplicate(true), nullptr);
    EXPECT_TRUE(log.Has("Attempt to duplicate a mesh, but it is write-only so can't.\n"));

    // The position mesh of a write-only mesh stays as it was.
    G::Mesh& shared = writeOnly.GetRoot()->mesh;
    size_t positions = shared.GetRecord()->positions.size();
    EXPECT_EQ(positions, 4u);
    LogWatch rebuild;
    // Rebuilding the position mesh needs readable buffers. On a write-only mesh it logs and keeps
    // the 4 positions it had.
    shared.RebuildPositionsMesh();
    EXPECT_TRUE(rebuild.Has("RebuildPositionsMesh failing... some ib/vb are write-only.\n"));
    EXPECT_EQ(shared.GetRecord()->positions.size(), positions);
    std::vector<uint8_t> out;
    LogWatch save;
    // Saving also needs readable buffers, so it fails on the write-only mesh.
    EXPECT_FALSE(shared.BinarySave(out));
    EXPECT_TRUE(save.Has("Bad: VB is write only... not readable... but attempt to save it.\n"));
    // Both duplicates belong to the test and are freed here.
    delete2(copy);
    delete2(writeOnlyCopy);
}

TEST_F(ModelTest, CacheFileWithMeshesRoundTripsAndSurvivesTruncation) {
    DeleteFileA("gen\\mt\\tree.bmbm");
    const std::string tri =
        "Chunk { Indices { 3 0 1 2 } Vertices { PNC 3 0 0 0 0 0 1 1 0 0 1  1 0 0 0 0 1 0 1 0 1  "
        "0 1 0 0 0 1 0 0 1 1 } }";
    testfiles::WriteBinary("mt\\tree.mbm", "RandomID { 0.875 }\nMesh { Name { m1 } " + tri + " }\nMesh { Name { m2 } " +
                                               tri + " " + tri +
                                               " }\nBone { Name { root } Child { one } Child { two } }\n"
                                               "Bone { Name { one } Mesh { m1 } ConnectPos { 1 0 0 } }\n"
                                               "Bone { Name { two } Mesh { m2 } }\n");
    ModelLoadResult text;
    ASSERT_TRUE(LoadMBM("mt\\tree.mbm", true, &text, true));
    modeltest::FreeTree(text.root);
    std::vector<uint8_t> bytes = testfiles::ReadBytes("gen\\mt\\tree.bmbm");
    ASSERT_GT(bytes.size(), 100u);
    // Byte 8 follows the 4-byte version and the 4-byte RandomID and is the first record's type.
    EXPECT_EQ(bytes[8], 1) << "the first child's mesh record comes first";

    ModelLoadResult back;
    ASSERT_TRUE(LoadMeshBMBM("gen\\mt\\tree.bmbm", true, &back));
    ASSERT_NE(back.root, nullptr);
    ASSERT_EQ(back.root->GetChildren().size(), 2u);
    Bone* one = back.root->GetChildren().front();
    Bone* two = back.root->GetChildren().back();
    EXPECT_EQ(one->name, "one");
    EXPECT_EQ(one->mesh.GetRecord()->name, "m1");
    EXPECT_EQ(two->mesh.GetRecord()->chunks.size(), 2u);
    EXPECT_EQ(two->mesh.GetRecord()->positions.size(), 3u);
    // The root carries no mesh, so its mesh comes back empty.
    EXPECT_TRUE(back.root->mesh.IsEmpty());
    // Written again, the tree gives the same bytes.
    EXPECT_TRUE(SaveMeshBMBM("gen\\mt\\tree2.bmbm", ModelLoadResult{back.root, 0.875f}));
    EXPECT_EQ(testfiles::ReadBytes("gen\\mt\\tree2.bmbm"), bytes);
    modeltest::FreeTree(back.root);

    uint32_t live = LiveBoneCount();
    // Every proper prefix, from empty to one byte short, must fail with a null root and leave no
    // bones alive.
    for (size_t size = 0; size < bytes.size(); ++size) {
        testfiles::WriteBinary("gen\\mt\\cut.bmbm", bytes.data(), size);
        ModelLoadResult cut;
        EXPECT_FALSE(LoadMeshBMBM("gen\\mt\\cut.bmbm", true, &cut)) << "truncated at " << size;
        EXPECT_EQ(cut.root, nullptr);
        EXPECT_EQ(LiveBoneCount(), live) << "truncated at " << size;
    }
}

TEST_F(ModelTest, UnusedMeshRecordIsNoted) {
    DeleteFileA("gen\\mt\\pend.bmbm");
    testfiles::WriteBinary(
        "mt\\pend.mbm",
        "RandomID { 0.5 }\nMesh { Name { m } Chunk { Indices { 3 0 1 2 } Vertices { PNC 3 0 0 0 0 0 1 "
        "1 0 0 1  1 0 0 0 0 1 0 1 0 1  0 1 0 0 0 1 0 0 1 1 } } }\nBone { Name { a } Mesh { m } }\n");
    ModelLoadResult text;
    ASSERT_TRUE(LoadMBM("mt\\pend.mbm", true, &text, true));
    modeltest::FreeTree(text.root);
    std::vector<uint8_t> bytes = testfiles::ReadBytes("gen\\mt\\pend.bmbm");
    // Rename the bone's mesh (the byte after the bone's own name) so the mesh record stays pending,
    // and repeat the mesh record after the bone.
    size_t boneAt = bytes.size() - 1 - (4 + 2 + 2 + 1 + 48);
    ASSERT_EQ(bytes[boneAt - 1], 2);
    // The mesh record's body runs from just after its type byte at 8 up to the bone's type byte.
    std::vector<uint8_t> mesh(bytes.begin() + 9, bytes.begin() + boneAt - 1);
    // Changing the first byte of the mesh name that follows the bone's own name makes the bone ask
    // for a mesh that does not exist, so the mesh record stays pending.
    bytes[boneAt + 4 + 2 + 1] = 'x';
    for (int copy = 0; copy < 3; ++copy) {
        // Each copy is a type byte 1 followed by the mesh body, placed before the final byte.
        bytes.insert(bytes.end() - 1, 1);
        bytes.insert(bytes.end() - 1, mesh.begin(), mesh.end());
    }
    testfiles::WriteBinary("gen\\mt\\pend.bmbm", bytes.data(), bytes.size());
    LogWatch log;
    ModelLoadResult result;
    EXPECT_TRUE(LoadMeshBMBM("gen\\mt\\pend.bmbm", true, &result));
    // Three records replaced a pending mesh: a note for each.
    EXPECT_EQ(log.Added(),
              "Note: a mesh went unused in DoLoadBMBMHierarchy.\n"
              "Note: a mesh went unused in DoLoadBMBMHierarchy.\n"
              "Note: a mesh went unused in DoLoadBMBMHierarchy.\n");
    ASSERT_NE(result.root, nullptr);
    // The bone found no mesh of its name, so its mesh is empty.
    EXPECT_TRUE(result.root->mesh.IsEmpty());
    modeltest::FreeTree(result.root);
}

TEST_F(ModelTest, DrawsTheModelWithItsVertexColours) {
    testfiles::WriteBinary("mt\\draw.mbm", QuadModel(nullptr, "1 0 0 1"));
    G::Model model;
    ASSERT_TRUE(model.Load("mt\\draw.mbm", false, false, true));
    // With identity view and projection, the quad's corners at -1 to 1 cover all of clip space at
    // depth 0.5, so the centre pixel lies inside it.
    Mat4 identity = Mat4Identity();
    Mat4 projection = Mat4Identity();
    G::SetViewMatrix(&identity);
    G::SetProjectionMatrix(&projection);
    G::SetState(G::STATE_LIGHTING, false);
    G::SetCullMode(G::CULL_NONE);
    ASSERT_TRUE(G::BeginFrame(0.01f, false, false));
    G::Clear(0xFF000000u, true, true, false, 0);
    LogWatch log;
    model.Draw(false);
    uint32_t centre = testutil::ReadBackBufferPixel(kWidth / 2, kHeight / 2);
    G::EndFrame0();
    G::EndFrame1();
    // Lighting is off, so the red vertex colour comes through untouched.
    EXPECT_TRUE(testutil::ColorNear(centre, 0xFFFF0000u, 8)) << std::hex << centre;
    // A mesh drawn with no texture set warns on this first draw.
    EXPECT_EQ(log.Count("Warning: Mesh being drawn without an explicitely set texture.\n"), 1);

    // The model is drawn every frame, a copy of it too: the warning came once for its mesh.
    G::Model copy = model;
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(G::BeginFrame(0.01f, false, false));
        model.Draw(false);
        copy.Draw(false);
        G::EndFrame0();
        G::EndFrame1();
    }
    // Three more frames, drawing the model and a copy sharing its mesh, add no warning: it is
    // given once per mesh.
    EXPECT_EQ(log.Count("Warning: Mesh being drawn without an explicitely set texture.\n"), 1);

    // A hidden root draws nothing unless forced.
    model.GetRoot()->SetVisible(false);
    ASSERT_TRUE(G::BeginFrame(0.01f, false, false));
    G::Clear(0xFF000000u, true, true, false, 0);
    model.Draw(false);
    uint32_t hidden = testutil::ReadBackBufferPixel(kWidth / 2, kHeight / 2);
    // A forced draw renders even a hidden root.
    model.Draw(true);
    uint32_t forced = testutil::ReadBackBufferPixel(kWidth / 2, kHeight / 2);
    G::EndFrame0();
    G::EndFrame1();
    EXPECT_FALSE(testutil::ColorNear(hidden, 0xFFFF0000u, 8)) << std::hex << hidden;
    EXPECT_TRUE(testutil::ColorNear(forced, 0xFFFF0000u, 8)) << std::hex << forced;
}

// A chunk's second texture (a normal map) is there for shaders: the fixed-function pipeline draws
// with stage 0 alone, neither the chunk itself nor anything drawn after it is tinted by it.
TEST_F(ModelTest, ASecondTextureTintsNeitherItsChunkNorLaterDrawing) {
    WriteBmp("mt\\white.bmp", 255, 255, 255);
    WriteBmp("mt\\dark.bmp", 60, 60, 60);
    const std::string quad =
        "Vertices { PNT2 4  -1 -1 0.5 0 0 1 0 0  1 -1 0.5 0 0 1 1 0  1 1 0.5 0 0 1 1 1  -1 1 0.5 0 0 1 0 1 } "
        "Indices { 6 0 1 2 0 2 3 }";
    testfiles::WriteBinary("mt\\stages.mbm", "Mesh { Name { m } Chunk { TextureC { 0 white.bmp 0 } "
                                             "TextureC { 1 dark.bmp 0 } " +
                                                 quad + " } }\nBone { Name { r } Mesh { m } }");
    G::Model model;
    ASSERT_TRUE(model.Load("mt\\stages.mbm", false, false, true));
    // The second texture did load, so a tint would be possible if stage 1 were used.
    ASSERT_NE(model.GetRoot()->mesh.GetRecord()->chunks[0].texture1.GetData(), nullptr);
    G::Texture white;
    ASSERT_TRUE(white.Load("mt\\white.bmp", G::TEXTYPE_FILE, false, true));
    Mat4 identity = Mat4Identity();
    G::SetViewMatrix(&identity);
    G::SetProjectionMatrix(&identity);
    G::SetState(G::STATE_LIGHTING, false);
    G::SetCullMode(G::CULL_NONE);
    G::Shader::UseFixedFunction();
    ASSERT_TRUE(G::BeginFrame(0.01f, false, false));
    G::Clear(0xFF000000u, true, true, false, 0);
    model.Draw(false);
    // Under white with the dark texture modulated in, this pixel would be about 60 grey instead of
    // white.
    const uint32_t chunk = testutil::ReadBackBufferPixel(kWidth / 2, kHeight / 2);
    G::Clear(0xFF000000u, true, true, false, 0);
    // A 2D draw right after the chunk would also come out dark if stage 1 were still bound.
    G::Begin2DFullScreen();
    G::DrawTexture(0, 0, white, 1.0f);
    const uint32_t later = testutil::ReadBackBufferPixel(4, 4);
    G::EndFrame0();
    G::EndFrame1();
    EXPECT_TRUE(testutil::ColorNear(chunk, 0xFFFFFFFFu, 4)) << std::hex << chunk;
    EXPECT_TRUE(testutil::ColorNear(later, 0xFFFFFFFFu, 4)) << std::hex << later;
}

}  // namespace

namespace {

TEST_F(ModelTest, ShippedPlaceholderLoadsAsTheItemRendererAsksForIt) {
    LogWatch log;
    G::Model model;
    // This loads write-only, like the item renderer, so no readable buffer is expected.
    ASSERT_TRUE(model.Load("data\\items\\placeholder.mbm", true, false, true));
    EXPECT_EQ(log.Added(), "") << "the placeholder loads without a warning";
    Bone* root = model.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "root");
    const G::MeshData* mesh = root->mesh.GetRecord();
    ASSERT_EQ(mesh->chunks.size(), 1u);
    // 24 vertices and 36 indices fit a box with 4 corners and 2 triangles per face. The position
    // mesh keeps its 8 shared corners.
    EXPECT_EQ(mesh->chunks[0].vertexBuffer.GetVertexCount(), 24u);
    EXPECT_EQ(mesh->chunks[0].indexBuffer.GetIndexCount(), 36);
    EXPECT_TRUE(mesh->chunks[0].vertexBuffer.IsWriteOnly());
    EXPECT_EQ(mesh->chunks[0].texture0.GetFileName(), "data\\items\\placeholder.bmp");
    EXPECT_EQ(mesh->positions.size(), 8u) << "the corners of the box";
    // A RandomID above 0 in the cache shows the placeholder's cache was written.
    EXPECT_GT(ReadBMBMRandomID("gen\\data\\items\\placeholder.bmbm"), 0.0f);
}

}  // namespace

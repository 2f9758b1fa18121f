// Bones without a device: world matrices, tree operations, the live-bone count and bone-only cache files.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "GBColor.h"
#include "GBMesh.h"
#include "ModelTestUtil.h"
#include "TestFiles.h"

namespace {

using testfiles::LogWatch;

// The pool goes at the end of the program, after every test: the memory manager reports what is left.
class BonePoolEnvironment : public ::testing::Environment {
public:
    // Frees the bone allocator once, after all tests have run; each test's SetUp only makes sure
    // the pool exists.
    void TearDown() override { G::DeleteBoneAllocator(); }
};
::testing::Environment* const g_bonePoolEnvironment = ::testing::AddGlobalTestEnvironment(new BonePoolEnvironment);

// Every test must free all bones it makes: TearDown compares the live-bone count with the count
// taken in SetUp.
class BoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pool must exist before LiveBoneCount is read for the baseline.
        modeltest::EnsureBonePool();
        m_liveBefore = LiveBoneCount();
    }
    void TearDown() override { EXPECT_EQ(LiveBoneCount(), m_liveBefore) << "a bone leaked or was freed twice"; }

    // With a parent, AddChild links the new bone, so freeing the parent also frees it (as
    // OwnedChildrenGoWithTheParentUnownedOnesStay shows).
    Bone* Make(const char* name, Bone* parent = nullptr) {
        Bone* bone = G::AllocBone();
        bone->name = name;
        if (parent) parent->AddChild(bone);
        return bone;
    }

    uint32_t m_liveBefore = 0;
};

// Row-major rotation of 90 degrees about z: (1,0,0) maps to (0,1,0).
Mat3 RotationZ90() { return Mat3(0, -1, 0, 1, 0, 0, 0, 0, 1); }

std::vector<std::string> Names(const std::list<Bone*>& bones) {
    std::vector<std::string> names;
    for (const Bone* bone : bones) names.push_back(bone->name);
    return names;
}

TEST_F(BoneTest, WorldMatrixIsParentTimesLocalAndCached) {
    Bone* root = Make("root");
    Bone* child = Make("child", root);
    root->SetPosition(Vector3(1, 0, 0), false);
    root->SetRotation(RotationZ90(), false);
    child->SetPosition(Vector3(1, 0, 0), true);

    // Worked numbers: the child's local (1,0,0), rotated by the root, becomes (0,1,0); adding the
    // root's (1,0,0) gives the world translation (1,1,0) in m[3], m[7] and m[11].
    const Mat4& world = child->GetWorldMatrix();
    EXPECT_FLOAT_EQ(world.m[3], 1);
    EXPECT_FLOAT_EQ(world.m[7], 1);
    EXPECT_FLOAT_EQ(world.m[11], 0);
    EXPECT_FLOAT_EQ(world.m[4], 1) << "the child's x axis turns into y";
    EXPECT_FLOAT_EQ(world.m[15], 1);
    EXPECT_FALSE(child->IsDirty());
    EXPECT_FALSE(root->IsDirty());
    // The same address shows that the matrix is cached in the bone and returned by reference.
    EXPECT_EQ(&child->GetWorldMatrix(), &world);

    // Moving the root dirties the whole subtree, never the ancestors of a moved bone.
    root->SetPosition(Vector3(5, 0, 0), false);
    EXPECT_TRUE(child->IsDirty());
    // With the root at (5,0,0), the child's rotated (0,1,0) gives a world x of 5 + 0 = 5.
    EXPECT_FLOAT_EQ(child->GetWorldMatrix().m[3], 5);
    child->SetPosition(Vector3(2, 0, 0), false);
    EXPECT_TRUE(child->IsDirty());
    EXPECT_FALSE(root->IsDirty());
    // The local (2,0,0) rotates to (0,2,0), so world y is 0 + 2 = 2.
    EXPECT_FLOAT_EQ(child->GetWorldMatrix().m[7], 2);
    EXPECT_FLOAT_EQ(child->GetBindPosition().x, 1) << "alsoBind false keeps the bind pose";

    Mat4 m = Mat4Identity();
    m.m[3] = 7;
    // With true, SetMatrix takes the translation from m[3] into both the current and the bind
    // position.
    child->SetMatrix(m, true);
    EXPECT_FLOAT_EQ(child->GetPosition().x, 7);
    EXPECT_FLOAT_EQ(child->GetBindPosition().x, 7);
    // Freeing the root also frees the child, which AddChild linked to it.
    G::FreeBone(root);
}

TEST_F(BoneTest, FindBoneIsDepthFirstAndCollectAllIsPostOrder) {
    // The model owns its root; the bones added under it go when the model does at the end of the
    // scope, which TearDown's count confirms.
    G::Model model;
    model.CreateEmpty(false);
    Bone* root = model.GetRoot();
    ASSERT_NE(root, nullptr);
    root->name = "root";
    Bone* a = Make("a", root);
    Bone* ac = Make("c", a);
    Make("a2", a);
    Bone* c = Make("c", root);

    EXPECT_EQ(model.FindBone("root"), root);
    EXPECT_EQ(model.FindBone("c"), ac) << "a child's subtree is searched before the next child";
    EXPECT_EQ(model.FindBone("a2")->GetParent(), a);
    EXPECT_EQ(model.FindBone("none"), nullptr);
    (void)c;

    std::list<Bone*> all;
    root->CollectAll(all);
    // CollectAll lists only descendants, each child before its parent and the root left out: a's
    // children c and a2, then a, then the root's second child c.
    EXPECT_EQ(Names(all), (std::vector<std::string>{"c", "a2", "a", "c"}));

    g_modelLoadStats = ModelLoadStats();
    Bone::CountForStats(root);
    // CountForStats includes the root, so 5 bones, and counts all 5 as wasted in this tree.
    EXPECT_EQ(g_modelLoadStats.bones, 5);
    EXPECT_EQ(g_modelLoadStats.wastedBones, 5);
}

TEST_F(BoneTest, OwnedChildrenGoWithTheParentUnownedOnesStay) {
    Bone* root = Make("root");
    Make("owned", root);
    Bone* loose = Make("loose");
    // AttachTo with these flags links the bone without ownership: the parent lists it but does not
    // free it.
    ASSERT_TRUE(loose->AttachTo(root, false, false, false));
    EXPECT_EQ(loose->GetParent(), root);
    EXPECT_EQ(root->GetChildren().size(), 2u);

    uint32_t live = LiveBoneCount();
    G::FreeBone(root);
    // Only the root and its owned child go (2); the loose bone is unlinked and left live with no
    // parent.
    EXPECT_EQ(LiveBoneCount(), live - 2);
    EXPECT_EQ(loose->GetParent(), nullptr);
    G::FreeBone(loose);
}

TEST_F(BoneTest, DetachKeepsTheWorldPose) {
    Bone* root = Make("root");
    Bone* child = Make("child", root);
    root->SetPosition(Vector3(3, 0, 0), false);
    child->SetPosition(Vector3(0, 4, 0), false);
    // Detach(true) folds the parent's transform into the bone: local (0,4,0) plus the root's
    // (3,0,0) becomes a world position of (3,4,0).
    child->Detach(true);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_TRUE(root->GetChildren().empty());
    EXPECT_FLOAT_EQ(child->GetWorldMatrix().m[3], 3);
    EXPECT_FLOAT_EQ(child->GetWorldMatrix().m[7], 4);
    // Attaching with the world pose kept turns (3,4,0) back into a local (0,4,0) under the root at
    // (3,0,0).
    ASSERT_TRUE(child->AttachTo(root, true, true, false));
    EXPECT_FLOAT_EQ(child->GetPosition().x, 0);
    EXPECT_FLOAT_EQ(child->GetPosition().y, 4);
    G::FreeBone(root);
}

TEST_F(BoneTest, CycleRefusals) {
    Bone* root = Make("root");
    Bone* mid = Make("mid", root);
    Bone* leaf = Make("leaf", mid);
    LogWatch log;
    EXPECT_FALSE(root->AddChild(root));
    EXPECT_FALSE(leaf->AddChild(root)) << "an ancestor cannot become a child";
    EXPECT_FALSE(root->AttachTo(leaf, true, false, false)) << "a bone cannot hang below its own descendant";
    EXPECT_FALSE(root->AttachTo(root, true, false, false));
    // Each refusal is logged; one search for "cycle" in the combined text checks them together.
    EXPECT_NE(log.Added().find("cycle"), std::string::npos) << log.Added();
    // The refused calls leave every link as it was.
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(leaf->GetParent(), mid);

    // Adding a bone that has a parent moves it.
    Bone* other = Make("other");
    EXPECT_TRUE(other->AddChild(leaf));
    EXPECT_TRUE(mid->GetChildren().empty());
    EXPECT_EQ(leaf->GetParent(), other);

    // Copying onto itself does nothing; copying from its own subtree is refused.
    root->CopyFrom(*root);
    // Copying onto itself keeps the one child, mid.
    EXPECT_EQ(root->GetChildren().size(), 1u);
    LogWatch copyLog;
    root->CopyFrom(*mid);
    // mid lies in root's own subtree, so the copy is refused and root keeps mid as its child.
    EXPECT_EQ(root->GetChildren().front(), mid);
    EXPECT_TRUE(copyLog.Has("from its own subtree"));
    G::FreeBone(root);
    G::FreeBone(other);
}

TEST_F(BoneTest, CopyFromCopiesOwnedSubtreeOnly) {
    Bone* source = Make("src");
    source->tag = 9;
    Bone* kid = Make("kid", source);
    kid->SetPosition(Vector3(1, 2, 3), true);
    Make("grandkid", kid);
    Bone* loose = Make("loose");
    loose->AttachTo(source, false, false, false);

    Bone* copy = Make("old");
    Make("oldkid", copy);
    // CopyFrom frees the target's old children (TearDown's count covers oldkid) and makes new
    // bones for the owned children only; the loose, unowned child is not copied.
    copy->CopyFrom(*source);
    EXPECT_EQ(copy->name, "src");
    EXPECT_EQ(copy->tag, 9u);
    ASSERT_EQ(copy->GetChildren().size(), 1u);
    Bone* copiedKid = copy->GetChildren().front();
    EXPECT_NE(copiedKid, kid);
    EXPECT_EQ(copiedKid->name, "kid");
    EXPECT_EQ(copiedKid->GetParent(), copy);
    EXPECT_FLOAT_EQ(copiedKid->GetPosition().z, 3);
    EXPECT_EQ(copiedKid->mesh.GetRecord(), kid->mesh.GetRecord()) << "copies share mesh records";
    // The copy reaches below the first level: the copied kid has its own copy of grandkid.
    ASSERT_EQ(copiedKid->GetChildren().size(), 1u);
    G::FreeBone(copy);
    G::FreeBone(source);
    G::FreeBone(loose);
}

TEST_F(BoneTest, LastBoneFreedReportsThePeakOnce) {
    // The report comes when the last live bone goes: bones that an earlier test left alive would hold it back.
    ASSERT_EQ(LiveBoneCount(), 0u) << "bones of earlier tests are alive";
    Bone* a = Make("a");
    Bone* b = Make("b", a);
    Make("c", b);
    LogWatch stat("_stat.txt");
    G::FreeBone(a);
    // The peak is 3, from a, b and c alive together; the text is compared exactly as the log
    // writes it.
    EXPECT_EQ(stat.Added(), "Last bone freed.  Peek bone count: 3\n\n");
    Bone* d = Make("d");
    LogWatch again("_stat.txt");
    G::FreeBone(d);
    EXPECT_EQ(again.Added(), "Last bone freed.  Peek bone count: 1\n\n") << "the peak starts again after the report";
}

// ---- Bone-only cache files ----

std::vector<uint8_t> OneBoneFile() {
    // The exact bytes SaveMeshBMBM writes for a lone root named "root" with randomId 0.25: 20
    // leading bytes, 12 zero bytes, nine 4-byte values and a final 0 end byte, which is 20 + 12 +
    // 36 + 1 = 69 bytes.
    std::vector<uint8_t> expected = {0x37, 0x05, 0, 0, 0, 0, 0x80, 0x3e, 2, 0, 0, 0, 0, 4, 'r', 'o', 'o', 't', 0, 0};
    expected.insert(expected.end(), 12, 0);
    for (int i = 0; i < 9; ++i) {
        const uint8_t one[4] = {0, 0, 0x80, 0x3f};
        const uint8_t zero[4] = {0, 0, 0, 0};
        // i = 0, 4 and 8 take the `one` pattern; the other six values are zero.
        const uint8_t* value = (i % 4 == 0) ? one : zero;
        expected.insert(expected.end(), value, value + 4);
    }
    expected.push_back(0);
    return expected;
}

TEST_F(BoneTest, GoldenOneBoneFile) {
    ModelLoadResult result;
    result.root = Make("root");
    result.randomId = 0.25f;
    ASSERT_TRUE(SaveMeshBMBM("gen\\bonetest\\one.bmbm", result));
    std::vector<uint8_t> bytes = testfiles::ReadBytes("gen\\bonetest\\one.bmbm");
    EXPECT_EQ(bytes.size(), 69u);
    EXPECT_EQ(bytes, OneBoneFile());
    // ReadBMBMRandomID reads back only the value from the header, without loading the bones.
    EXPECT_FLOAT_EQ(ReadBMBMRandomID("gen\\bonetest\\one.bmbm"), 0.25f);
    modeltest::FreeTree(result.root);
}

TEST_F(BoneTest, TwoChildTreeRoundTripAndTruncation) {
    ModelLoadResult saved;
    saved.root = Make("root");
    Bone* first = Make("first", saved.root);
    Bone* second = Make("second", saved.root);
    first->SetPosition(Vector3(1, 2, 3), true);
    first->tag = 7;
    second->SetRotation(RotationZ90(), true);
    Make("inner", second);
    saved.randomId = 0.5f;
    const char* path = "gen\\bonetest\\two.bmbm";
    ASSERT_TRUE(SaveMeshBMBM(path, saved));
    // The saved tree is freed before loading, so every loaded bone is new.
    modeltest::FreeTree(saved.root);

    ModelLoadResult loaded;
    ASSERT_TRUE(LoadMeshBMBM(path, false, &loaded));
    ASSERT_NE(loaded.root, nullptr);
    EXPECT_EQ(loaded.root->name, "root");
    std::list<Bone*> all;
    loaded.root->CollectAll(all);
    // Children come back in the order they were saved, listed with each child before its parent.
    EXPECT_EQ(Names(all), (std::vector<std::string>{"first", "inner", "second"}));
    Bone* firstBack = loaded.root->GetChildren().front();
    EXPECT_EQ(firstBack->tag, 7u);
    EXPECT_FLOAT_EQ(firstBack->GetPosition().y, 2);
    // Loading sets the bind position to the saved position.
    EXPECT_FLOAT_EQ(firstBack->GetBindPosition().y, 2);
    Bone* secondBack = loaded.root->GetChildren().back();
    // m[1] is -1, matching the first row of RotationZ90.
    EXPECT_FLOAT_EQ(secondBack->GetRotation().m[1], -1);
    EXPECT_TRUE(secondBack->IsVisible());
    modeltest::FreeTree(loaded.root);

    std::vector<uint8_t> bytes = testfiles::ReadBytes(path);
    ASSERT_GT(bytes.size(), 8u);
    uint32_t live = LiveBoneCount();
    // Every prefix, from 0 bytes up to one byte short of the whole file, must fail, leave no root
    // and free every bone it had read.
    for (size_t size = 0; size < bytes.size(); ++size) {
        testfiles::WriteBinary("gen\\bonetest\\cut.bmbm", bytes.data(), size);
        ModelLoadResult cut;
        EXPECT_FALSE(LoadMeshBMBM("gen\\bonetest\\cut.bmbm", false, &cut)) << "truncated at " << size;
        EXPECT_EQ(cut.root, nullptr) << "truncated at " << size;
        EXPECT_EQ(LiveBoneCount(), live) << "truncated at " << size;
        // Files shorter than the 8-byte header give a negative ID.
        if (size < 8) {
            EXPECT_LT(ReadBMBMRandomID("gen\\bonetest\\cut.bmbm"), 0.0f);
        }
    }
}

TEST_F(BoneTest, BrokenRecordsFailCleanly) {
    std::vector<uint8_t> good = OneBoneFile();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"old version",
         {},
         "old version of: gen\\bonetest\\bad.bmbm so not loadable.  delete the cached mesh please.\n"},
        {"bad type byte", {}, "Bad TYPE byte in DoLoadBMBMHierarchy.\n"},
        {"unknown child", {}, "Bone root asked for child ghost but it wasn't found...\n"},
        {"two parentless bones", {}, "Too many parent bones after DoLoadBMBMHierarchy finished.\n"},
    };
    // Two cases start from the good file: one changes its first byte, the other sets byte 8, the
    // record type byte right after the header, to 7.
    cases[0].bytes = good;
    cases[0].bytes[0] = 0x36;
    cases[1].bytes = good;
    cases[1].bytes[8] = 7;
    // root with one child name "ghost" that no earlier record holds
    cases[2].bytes = {0x37, 5,   0,   0,   0,   0, 0x80, 0x3e, 2,   0,   0,   0,   0,
                      4,    'r', 'o', 'o', 't', 0, 1,    5,    'g', 'h', 'o', 's', 't'};
    // 48 zero bytes follow the child name, then the end byte.
    cases[2].bytes.insert(cases[2].bytes.end(), 48, 0);
    cases[2].bytes.push_back(0);
    cases[3].bytes = good;
    // Removing the end byte and appending the record and end byte again gives two bones with no
    // parent.
    cases[3].bytes.pop_back();
    cases[3].bytes.insert(cases[3].bytes.end(), good.begin() + 8, good.end());
    for (const Case& c : cases) {
        testfiles::WriteBinary("gen\\bonetest\\bad.bmbm", c.bytes.data(), c.bytes.size());
        LogWatch log;
        ModelLoadResult result;
        EXPECT_FALSE(LoadMeshBMBM("gen\\bonetest\\bad.bmbm", false, &result)) << c.what;
        EXPECT_EQ(result.root, nullptr) << c.what;
        EXPECT_TRUE(log.Has(c.message)) << c.what << "\n" << log.Added();
    }
    // The file still holds the last case, whose header comes from the good file, so its ID reads
    // back without a full load.
    EXPECT_LT(ReadBMBMRandomID("gen\\bonetest\\bad.bmbm"), 1.0f);
    testfiles::WriteBinary("gen\\bonetest\\bad.bmbm", cases[0].bytes.data(), cases[0].bytes.size());
    EXPECT_LT(ReadBMBMRandomID("gen\\bonetest\\bad.bmbm"), 0.0f) << "an old version never matches";
    EXPECT_LT(ReadBMBMRandomID("gen\\bonetest\\missing.bmbm"), 0.0f);
}

}  // namespace

namespace {

// A name or child count above 255 cannot be written: the save fails, logs the message checked
// below and leaves the earlier file byte for byte.
TEST_F(BoneTest, WriterRefusesWhatTheCountsCannotHoldAndKeepsTheOldFile) {
    ModelLoadResult kept;
    kept.root = Make("root");
    kept.randomId = 0.25f;
    const char* path = "gen\\bonetest\\limit.bmbm";
    ASSERT_TRUE(SaveMeshBMBM(path, kept));
    std::vector<uint8_t> before = testfiles::ReadBytes(path);

    struct Case {
        const char* what;
        std::string rootName;
        int children;
    } cases[] = {
        {"name of 256 bytes", std::string(256, 'n'), 0},
        {"256 children", "root", 256},
    };
    for (const Case& c : cases) {
        ModelLoadResult big;
        big.root = Make("x");
        big.root->name = c.rootName;
        for (int i = 0; i < c.children; ++i) Make("kid", big.root);
        LogWatch log;
        EXPECT_FALSE(SaveMeshBMBM(path, big)) << c.what;
        EXPECT_TRUE(log.Has(std::string("An error occured trying to save ") + path + "\n")) << c.what << "\n"
                                                                                            << log.Added();
        EXPECT_EQ(testfiles::ReadBytes(path), before) << c.what;
        modeltest::FreeTree(big.root);
    }
    // 255 is still fine.
    ModelLoadResult edge;
    edge.root = Make("x");
    edge.root->name = std::string(255, 'n');
    for (int i = 0; i < 255; ++i) Make("kid", edge.root);
    // A 255-byte name and 255 children are still written.
    EXPECT_TRUE(SaveMeshBMBM(path, edge));
    modeltest::FreeTree(edge.root);
    modeltest::FreeTree(kept.root);
}

TEST(PackedColours, SwapExchangesRedAndBlueOfColourElementsOnly) {
    // Two 8-byte vertices: a float, then a packed colour at offset 4.
    uint8_t vertices[16] = {1, 2, 3, 4, 0x11, 0x22, 0x33, 0x44, 5, 6, 7, 8, 0xAA, 0xBB, 0xCC, 0xDD};
    // With 2 vertices, a stride of 8 and a colour at offset 4, bytes 0 and 2 of each colour swap
    // (0x11 with 0x33, 0xAA with 0xCC); the float bytes and the other colour bytes stay as they
    // are.
    SwapColorElements(vertices, 2, 8, {4});
    const uint8_t expected[16] = {1, 2, 3, 4, 0x33, 0x22, 0x11, 0x44, 5, 6, 7, 8, 0xCC, 0xBB, 0xAA, 0xDD};
    EXPECT_EQ(memcmp(vertices, expected, 16), 0);
    // The cache keeps the Direct3D programs' order; a program that packs red low swaps.
    EXPECT_EQ(PackedColorsNeedSwap(), !G::PackedColorRedHigh());
}

}  // namespace

namespace {

TEST_F(BoneTest, TextBonesTakeColumnsForRotationAndChildrenInFileOrder) {
    // The children are listed second, then first, and the tree keeps that order. ConnectRot is
    // read as columns, so its second number, 1, lands in m[3] and its fourth, -1, in m[1].
    testfiles::WriteBinary("bonetest_pose.mbm",
                           "Bone { Name { top } Child { second } Child { first } }\n"
                           "Bone { Name { first } ConnectRot { 0 1 0 -1 0 0 0 0 1 } ConnectPos { 1 2 3 } }\n"
                           "Bone { Name { second } }\n");
    ModelLoadResult result;
    ASSERT_TRUE(LoadMBM("bonetest_pose.mbm", true, &result, true));
    ASSERT_NE(result.root, nullptr);
    EXPECT_EQ(result.root->name, "top");
    std::list<Bone*> all;
    result.root->CollectAll(all);
    EXPECT_EQ(Names(all), (std::vector<std::string>{"second", "first"}));
    const Bone* first = all.back();
    EXPECT_FLOAT_EQ(first->GetRotation().m[1], -1) << "the file lists columns";
    EXPECT_FLOAT_EQ(first->GetRotation().m[3], 1);
    EXPECT_FLOAT_EQ(first->GetBindRotation().m[3], 1);
    EXPECT_FLOAT_EQ(first->GetBindPosition().z, 3);
    // A bone with no tag in the text gets tag 0.
    EXPECT_EQ(first->tag, 0u);
    modeltest::FreeTree(result.root);
}

}  // namespace

namespace {

using modeltest::ChainCache;
using modeltest::ChainText;

TEST_F(BoneTest, FreeingADeepTreeDoesNotRecurse) {
    // Far deeper than the stack would allow one frame per bone.
    Bone* top = Make("b0");
    Bone* last = top;
    for (int i = 1; i < 40000; ++i) {
        Bone* next = G::AllocBone();
        // LinkLoadedChild links the chain the way the loaders do, so FreeBone of the top must free
        // all 40000 bones, which TearDown's count checks.
        last->LinkLoadedChild(next);
        last = next;
    }
    EXPECT_EQ(LiveBoneCount(), m_liveBefore + 40000);
    G::FreeBone(top);
}

// Runs work on a thread of its own (a 1 MB stack reserved; Wine gives at least that) and waits for
// it; true when the work returned. A stack overflow there ends that thread, not the test program.
bool RunOnThread(const std::function<void()>& work) {
    struct Call {
        const std::function<void()>* work;
        bool returned;
        static DWORD WINAPI Run(void* call) {
            Call* self = static_cast<Call*>(call);
            (*self->work)();
            // returned is set only after the work has finished, so a thread ended by a stack
            // overflow leaves it false.
            self->returned = true;
            return 0;
        }
    } call{&work, false};
    // 1 << 20 bytes is 1 MB, reserved rather than committed, as the flag asks.
    HANDLE thread = CreateThread(nullptr, 1 << 20, Call::Run, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return false;
    // The wait lasts at most 120 seconds; a timeout counts as a failure.
    const bool ended = WaitForSingleObject(thread, 120000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended && call.returned;
}

// Trees built by code have no depth limit: every walk of a chain far deeper than a stack of a frame
// per level would hold (100,000 bones, each 1 up from its parent) goes from a list.
TEST_F(BoneTest, WalksOfADeepChainBuiltByCodeDoNotRecurse) {
    const int kBones = 100000;
    Bone* top = Make("b0");
    Bone* deepest = top;
    for (int i = 1; i < kBones; ++i) {
        Bone* next = G::AllocBone();
        next->name = "b" + std::to_string(i);
        // Each bone sits one unit up z from its parent, so the deepest bone's world z is kBones -
        // 1 = 99999.
        next->SetPosition(Vector3(0, 0, 1), true);
        // Linked as the loaders link (AddChild's cycle check walks up the whole chain for each link).
        deepest->LinkLoadedChild(next);
        deepest = next;
    }
    const std::string deepestName = deepest->name;
    const struct {
        const char* what;
        std::function<void()> walk;
    } cases[] = {
        {"copy",
         [&] {
             Bone* copy = G::AllocBone();
             copy->CopyFrom(*top);
             std::list<Bone*> all;
             copy->CollectAll(all);
             // CollectAll leaves out the copy's own root, which gives 99999 entries with the
             // deepest bone first.
             EXPECT_EQ(all.size(), size_t(kBones - 1));
             EXPECT_EQ(all.front()->name, deepestName);
             EXPECT_EQ(all.front()->GetParent()->name, "b" + std::to_string(kBones - 2));
             G::FreeBone(copy);
         }},
        {"draw", [&] { top->Draw(true, true); }},
        {"world matrix of the deepest bone after the top moved",
         [&] {
             // Moving the top dirties the whole chain; the deepest bone's world x becomes 2 and
             // its z stays 99999.
             top->SetPosition(Vector3(2, 0, 0), false);
             const Mat4& world = deepest->GetWorldMatrix();
             EXPECT_FLOAT_EQ(world.m[3], 2);
             EXPECT_FLOAT_EQ(world.m[11], float(kBones - 1));
         }},
        {"visibility",
         [&] {
             top->SetVisible(false);
             EXPECT_FALSE(deepest->IsVisible());
             top->SetVisible(true);
         }},
        {"find and collect",
         [&] {
             EXPECT_EQ(Bone::FindChild(top, deepestName), deepest);
             std::list<Bone*> all;
             top->CollectAll(all);
             EXPECT_EQ(all.size(), size_t(kBones - 1));
         }},
        {"statistics and texture overrides",
         [&] {
             g_modelLoadStats = ModelLoadStats();
             Bone::CountForStats(top);
             // CountForStats includes the top bone, so all 100000 are counted.
             EXPECT_EQ(g_modelLoadStats.bones, kBones);
             Bone::ClearTextureOverrides(top);
             G::Model model;
             EXPECT_FALSE(model.ReplaceTexture("none.png", G::Texture(), G::Texture(), top));
             MeshChunkPool pool;
             pool.Add(top);
             EXPECT_EQ(pool.BoneCount(), 0u);
         }},
        {"cache records",
         [&] {
             std::vector<uint8_t> records;
             EXPECT_TRUE(SaveBMBMHierarchy(records, top));
             // The first record starts with type byte 2, as in the hand-built records below.
             EXPECT_EQ(records[0], 2);
         }},
    };
    // Each walk runs on its own thread with a 1 MB stack; a walk that recursed once per level
    // would overflow there and make RunOnThread return false.
    for (const auto& c : cases) EXPECT_TRUE(RunOnThread(c.walk)) << c.what;
    G::FreeBone(top);
}

TEST_F(BoneTest, LoadersRefuseTreesDeeperThanTheLimitAndFreeWhatTheyRead) {
    CreateDirectoryA("gen", nullptr);
    CreateDirectoryA("gen\\bonetest", nullptr);
    const struct {
        int bones;
        bool loads;
    } cases[] = {{1024, true}, {1025, false}, {13000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bones);
        testfiles::WriteBinary("gen\\bonetest\\chain.mbm", ChainText(c.bones));
        LogWatch log;
        ModelLoadResult text;
        EXPECT_EQ(LoadMBM("gen\\bonetest\\chain.mbm", true, &text, true), c.loads);
        EXPECT_EQ(text.root != nullptr, c.loads);
        if (!c.loads) {
            // The chain has no RandomID construct, so that warning comes first; the error then
            // names the bone at level 1025, b1024, with the top bone b0 at level 1.
            EXPECT_EQ(log.NewText(),
                      "Warning: .mbm file (gen\\bonetest\\chain.mbm), first construct is not RandomID.  Binary "
                      "version will not be cached.  Quit being lazy if you want the game to load faster...\n"
                      "Error arranging bones: the bone tree is deeper than 1024 levels.\n"
                      "  -bone at level 1025: b1024\n"
                      "Errors in bones of model file: gen\\bonetest\\chain.mbm\n");
        }
        modeltest::FreeTree(text.root);
        // A refused text load must still free every bone it had read.
        EXPECT_EQ(LiveBoneCount(), m_liveBefore);

        std::vector<uint8_t> cache = ChainCache(c.bones);
        testfiles::WriteBinary("gen\\bonetest\\chain.bmbm", cache.data(), cache.size());
        ModelLoadResult binary;
        EXPECT_EQ(LoadMeshBMBM("gen\\bonetest\\chain.bmbm", false, &binary), c.loads);
        EXPECT_EQ(binary.root != nullptr, c.loads);
        if (!c.loads) {
            // The cache loader names a different bone: for 1025 bones it is b0, for 13000 it is
            // b11975.
            EXPECT_EQ(log.NewText(), "Bone b" + std::to_string(c.bones - 1025) +
                                         " makes the bone tree deeper than 1024 levels in DoLoadBMBMHierarchy.\n"
                                         "Failed to load gen\\bonetest\\chain.bmbm\n");
        }
        modeltest::FreeTree(binary.root);
        EXPECT_EQ(LiveBoneCount(), m_liveBefore);
    }
    // The deepest tree accepted is copied, handed out and freed as a model.
    testfiles::WriteBinary("gen\\bonetest\\chain.mbm", ChainText(1024));
    {
        G::Model model;
        // Load hands the tree to a model; b1023 is still under b1022 at the full accepted depth.
        ASSERT_TRUE(model.Load("gen\\bonetest\\chain.mbm", false, true, true));
        EXPECT_EQ(model.FindBone("b1023")->GetParent()->name, "b1022");
    }
    // The model cache holds its own copy of the tree; clearing it lets TearDown's count return to
    // the baseline.
    G::ClearModelCache();
}

// A child name takes the first bone of that name still without a parent, in the order read.
TEST_F(BoneTest, CacheChildNamesTakeParentlessBonesInTheOrderRead) {
    using modeltest::PutF32;
    using modeltest::PutShortString;
    using modeltest::PutU32;
    using modeltest::PutU8;
    std::vector<uint8_t> bytes;
    // The 8-byte header; DoLoadBMBMHierarchy below is given the bytes after it.
    PutU32(bytes, 1335);
    PutF32(bytes, 0.5f);
    // One record: type byte 2, the tag, the name, a zero byte, the child count and child names,
    // then twelve floats with 1.0 at 0, 4 and 8.
    auto bone = [&bytes](uint32_t tag, const std::string& name, std::vector<std::string> children) {
        PutU8(bytes, 2);
        PutU32(bytes, tag);
        PutShortString(bytes, name);
        PutU8(bytes, 0);
        PutU8(bytes, uint8_t(children.size()));
        for (const std::string& child : children) PutShortString(bytes, child);
        for (int f = 0; f < 12; ++f) PutF32(bytes, f % 4 == 0 ? 1.0f : 0.0f);
    };
    bone(1, "x", {});
    bone(2, "x", {});
    bone(3, "x", {});
    // Trace: three parentless "x" bones (tags 1, 2 and 3); p takes tag 1, q takes 2 and 3, and r
    // takes q and then p. Listing r's tree gives 2, 3, 5, 1, 4.
    bone(4, "p", {"x"});
    bone(5, "q", {"x", "x"});
    bone(6, "r", {"q", "p"});
    PutU8(bytes, 0);
    ModelLoadResult result;
    // The range covers the records and the end byte.
    ASSERT_TRUE(DoLoadBMBMHierarchy(bytes.data() + 8, bytes.data() + bytes.size(), false, &result));
    std::list<Bone*> all;
    result.root->CollectAll(all);
    std::vector<uint32_t> tags;
    for (const Bone* b : all) tags.push_back(b->tag);
    EXPECT_EQ(tags, (std::vector<uint32_t>{2, 3, 5, 1, 4}));
    modeltest::FreeTree(result.root);
}

// Text models are read whole: a 0x1A byte is an ordinary byte of a word, CR LF is white space.
TEST_F(BoneTest, TextModelsAreReadInBinaryMode) {
    CreateDirectoryA("gen", nullptr);
    CreateDirectoryA("gen\\bonetest", nullptr);
    // The 0x1A byte is part of both the child name and the bone's own name, and they must match;
    // CR LF only separates words.
    testfiles::WriteBinary("gen\\bonetest\\ctrlz.mbm",
                           std::string("Bone { Name { a } Child { b\x1a } }\r\nBone {\r\nName { b\x1a }\r\n"
                                       "ConnectPos { 1 2 3 } }\r\n"));
    ModelLoadResult result;
    ASSERT_TRUE(LoadMBM("gen\\bonetest\\ctrlz.mbm", true, &result, true));
    ASSERT_NE(result.root, nullptr);
    ASSERT_EQ(result.root->GetChildren().size(), 1u);
    const Bone* child = result.root->GetChildren().front();
    EXPECT_EQ(child->name, std::string("b\x1a"));
    EXPECT_FLOAT_EQ(child->GetPosition().z, 3);
    modeltest::FreeTree(result.root);
}

// A copy of bytes with every byte from `from` on set to 0. Built by copying the kept part, not by
// filling from an offset: g++ 12 cannot see that the offset lies inside the vector and warns of a
// fill of 2^64 - 8 bytes (-Wstringop-overflow), depending on what it inlines around it.
std::vector<uint8_t> ZeroedFrom(const std::vector<uint8_t>& bytes, size_t from) {
    std::vector<uint8_t> zeroed(bytes.size(), 0);
    // The min keeps the copy inside the vector when `from` is past its size.
    std::copy_n(bytes.begin(), std::min(from, bytes.size()), zeroed.begin());
    return zeroed;
}

// A cache is read exactly to its end byte and must hold a bone; anything else is corrupt and leaves no bone.
TEST_F(BoneTest, CachesThatAreEmptyZeroedOrPaddedAreCorrupt) {
    ModelLoadResult saved;
    saved.root = Make("root");
    // The chain is root, then a, then b, then c.
    Make("c", Make("b", Make("a", saved.root)));
    saved.randomId = 0.5f;
    ASSERT_TRUE(SaveMeshBMBM("gen\\bonetest\\four.bmbm", saved));
    modeltest::FreeTree(saved.root);
    const std::vector<uint8_t> four = testfiles::ReadBytes("gen\\bonetest\\four.bmbm");
    ASSERT_GT(four.size(), 100u);

    // The 8-byte header plus the end byte makes 9 bytes with no bone.
    std::vector<uint8_t> headerOnly(four.begin(), four.begin() + 8);
    headerOnly.push_back(0);
    // The byte right after the header is read as the end byte, so the message counts the size - 9
    // zero bytes that follow it.
    const std::vector<uint8_t> zeroedAfterHeader = ZeroedFrom(four, 8);
    // Only the end of the message is checked, since where the zeros first end a record depends on
    // the saved bytes.
    const std::vector<uint8_t> zeroedTail = ZeroedFrom(four, four.size() / 2);
    std::vector<uint8_t> padded = four;
    padded.push_back(0);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"header and end byte only (9 bytes)", headerOnly, "No bones in DoLoadBMBMHierarchy.\n"},
        {"zeroed after the header", zeroedAfterHeader,
         "Bmbm data goes on for " + std::to_string(four.size() - 9) + " bytes after its end byte"},
        {"zeroed tail", zeroedTail, "after its end byte in DoLoadBMBMHierarchy.\n"},
        {"a byte after the end byte", padded, "Bmbm data goes on for 1 bytes after its end byte"},
    };
    for (const auto& c : cases) {
        testfiles::WriteBinary("gen\\bonetest\\bad.bmbm", c.bytes.data(), c.bytes.size());
        LogWatch log;
        ModelLoadResult result;
        EXPECT_FALSE(LoadMeshBMBM("gen\\bonetest\\bad.bmbm", false, &result)) << c.what;
        EXPECT_EQ(result.root, nullptr) << c.what;
        EXPECT_TRUE(log.Has(c.message)) << c.what << "\n" << log.Added();
        // Every case also logs the general load failure.
        EXPECT_TRUE(log.Has("Failed to load gen\\bonetest\\bad.bmbm\n")) << c.what;
        EXPECT_EQ(LiveBoneCount(), m_liveBefore) << c.what;
    }
    ModelLoadResult whole;
    EXPECT_TRUE(LoadMeshBMBM("gen\\bonetest\\four.bmbm", false, &whole));
    std::list<Bone*> all;
    whole.root->CollectAll(all);
    // The whole file still loads: a, b and c under the root.
    EXPECT_EQ(all.size(), 3u);
    modeltest::FreeTree(whole.root);
}

}  // namespace

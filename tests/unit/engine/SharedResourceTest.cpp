// Shared records: counting, self-assignment, release order and registry lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SharedResource_TCPP.h"
#include "TestFiles.h"

namespace {

int g_freeDataCalls = 0;
int g_recordsAlive = 0;

struct TestRecord {
    uint32_t refCount = 0;
    std::string name;
    TestRecord() { ++g_recordsAlive; }
    ~TestRecord() { --g_recordsAlive; }
    bool Matches(const std::string& key) const { return SharedResourceNameMatches(name, key); }
};

class TestHandle : public SharedResource<TestRecord> {
public:
    TestHandle() {}
    TestHandle(const TestHandle& other) : SharedResource<TestRecord>(other) {}
    TestHandle& operator=(const TestHandle&) = default;
    ~TestHandle() override { SRFree(); }
    void SRFreeData() override { ++g_freeDataCalls; }
    TestRecord* Record() const { return m_data; }
};

// A handle class that forgets SRFree in its destructor.
class ForgetfulHandle : public SharedResource<TestRecord> {
public:
    void SRFreeData() override {}
};

class SharedResourceTest : public testing::Test {
protected:
    void SetUp() override {
        g_freeDataCalls = 0;
        g_recordsAlive = 0;
    }
};

TEST_F(SharedResourceTest, SharingAndRelease) {
    {
        TestHandle a;
        a.SRAlloc();
        EXPECT_EQ(a.Record()->refCount, 1u);
        EXPECT_EQ(SharedResource<TestRecord>::Registry().back(), a.Record());
        TestHandle b(a);
        TestHandle c;
        c = b;
        EXPECT_EQ(a.Record()->refCount, 3u);
        b.SRFree();
        c.SRFree();
        EXPECT_EQ(a.Record()->refCount, 1u);
        EXPECT_EQ(g_freeDataCalls, 0);
        EXPECT_EQ(g_recordsAlive, 1);
    }
    EXPECT_EQ(g_freeDataCalls, 1);
    EXPECT_EQ(g_recordsAlive, 0);
    EXPECT_TRUE(SharedResource<TestRecord>::Registry().empty());
}

// Leak reports quote the declaration a record was made under: the type name as written.
TEST_F(SharedResourceTest, RecordsAreDeclaredByTheTypeName) {
    TestHandle a;
    a.SRAlloc();
    const char* declaration = CMemMan::Global().DeclarationOf(a.Record());
    ASSERT_NE(declaration, nullptr);
    EXPECT_STREQ(declaration, "ResType");
}

TEST_F(SharedResourceTest, SelfAndEmptyAssignment) {
    TestHandle a;
    a.SRAlloc();
    TestRecord* record = a.Record();
    a = a;
    EXPECT_EQ(a.Record(), record);
    EXPECT_EQ(record->refCount, 1u);
    // The only holder assigning its own record must not free it.
    a.Assign(record);
    EXPECT_EQ(a.Record(), record);
    EXPECT_EQ(record->refCount, 1u);
    EXPECT_EQ(g_freeDataCalls, 0);

    TestHandle empty;
    a = empty;
    EXPECT_EQ(a.Record(), nullptr);
    EXPECT_EQ(g_freeDataCalls, 1);
    EXPECT_EQ(g_recordsAlive, 0);

    // SRAlloc on a holder of a shared record leaves the other holder alone.
    TestHandle b, c;
    b.SRAlloc();
    c = b;
    b.SRAlloc();
    EXPECT_NE(b.Record(), c.Record());
    EXPECT_EQ(c.Record()->refCount, 1u);
    EXPECT_EQ(g_recordsAlive, 2);
}

TEST_F(SharedResourceTest, FindByNameIgnoringCaseOldestFirst) {
    TestHandle unnamed, first, second;
    unnamed.SRAlloc();
    first.SRAlloc();
    first.Record()->name = "Data\\Walls\\Stone1.BMP";
    second.SRAlloc();
    second.Record()->name = "data\\walls\\stone1.bmp";
    EXPECT_EQ(SharedResource<TestRecord>::Find(std::string("data\\walls\\STONE1.bmp")), first.Record());
    EXPECT_EQ(SharedResource<TestRecord>::Find(std::string("")), nullptr);
    EXPECT_EQ(SharedResource<TestRecord>::Find(std::string("data\\walls\\stone2.bmp")), nullptr);
    first.SRFree();
    EXPECT_EQ(SharedResource<TestRecord>::Find(std::string("DATA\\WALLS\\STONE1.BMP")), second.Record());
}

// Records go in any order; the others stay in creation order, which lookups and device-loss walks rely on.
TEST_F(SharedResourceTest, RegistryKeepsCreationOrderWhicheverRecordGoes) {
    TestHandle handles[6];
    std::vector<TestRecord*> records;
    for (TestHandle& handle : handles) {
        handle.SRAlloc();
        records.push_back(handle.Record());
    }
    handles[3].SRFree();
    handles[0].SRFree();
    handles[5].SRFree();
    std::vector<TestRecord*> left(SharedResource<TestRecord>::Registry().begin(),
                                  SharedResource<TestRecord>::Registry().end());
    EXPECT_EQ(left, (std::vector<TestRecord*>{records[1], records[2], records[4]}));
    TestHandle late;
    late.SRAlloc();
    EXPECT_EQ(SharedResource<TestRecord>::Registry().back(), late.Record());
    EXPECT_EQ(SharedResource<TestRecord>::Registry().size(), 4u);
}

TEST_F(SharedResourceTest, ReportsForgottenReleaseAndLostRecord) {
    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    TestRecord* leaked;
    {
        ForgetfulHandle h;
        h.SRAlloc();
        leaked = h.GetData();
    }
    EXPECT_TRUE(log.Has("Warning: Base (SharedResource) being destructed, but resource still allocated."));
    EXPECT_EQ(g_recordsAlive, 1);

    // A record the registry has lost is reported and still freed.
    SharedResource<TestRecord>::Registry().remove(leaked);
    TestHandle h;
    h.Assign(leaked);  // count 2 now: the forgotten reference and this one
    leaked->refCount = 1;
    h.SRFree();
    EXPECT_TRUE(log.Has("Internal error in SharedResource, SRFree()...  -call stack:\r\n"));
    EXPECT_EQ(g_freeDataCalls, 1);
    EXPECT_EQ(g_recordsAlive, 0);
}

}  // namespace

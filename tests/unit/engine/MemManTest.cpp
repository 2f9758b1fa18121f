// Memory manager: delete errors, guard damage, type-name check, leak report, exit boxes, concurrent use.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CMemMan.h"
#include "LogFile.h"
#include "TestFiles.h"

// new2 and new2_array on a private manager, the way the macros build them.
#define NEW2_IN(manager, Type, ...)               \
    (CMemMan::CheckTypeName(#__VA_ARGS__, #Type), \
     (manager).TrackObject(::new (CMemManBlock()) __VA_ARGS__, #__VA_ARGS__, "memtest.cpp", __LINE__))
// Passes the stringified Type as the declaration, so leak reports read Array of "unsigned char".
// Both macros record __LINE__ at the point of use, so each test recomputes the expected line as
// __LINE__ - 1.
#define NEW2_ARRAY_IN(manager, Type, count) ((manager).AllocArray<Type>((count), "memtest.cpp", __LINE__, #Type))

namespace {

// Counts destructor runs of Widget and Derived. SetUp resets this together with g_destroyOrder,
// but tests outside the fixture reset it themselves.
int g_destroyed = 0;
// Collects Widget values in the order their destructors ran, so array and object teardown order
// can be compared.
std::vector<int> g_destroyOrder;

// The destructor's side effects show whether the manager ran a destructor, and in which order.
struct Widget {
    int value;
    explicit Widget(int v = 0) : value(v) {}
    ~Widget() {
        ++g_destroyed;
        g_destroyOrder.push_back(value);
    }
};

// Made and freed by many threads at once.
struct Token {
    // Has no destructor, so the threaded test measures only allocation and record keeping.
    int value;
    explicit Token(int v) : value(v) {}
};

// Releasing through a Base pointer must reach ~Derived, which only the virtual destructor makes
// possible.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {
    ~Derived() override { ++g_destroyed; }
};

// A private manager whose reports and boxes are collected.
class MemMan : public testing::Test {
protected:
    // Each test gets a fresh manager. Its report callback appends to reports and its box callback
    // stores "title|text", so tests compare exact output without reading files or showing windows.
    void SetUp() override {
        g_destroyed = 0;
        g_destroyOrder.clear();
        manager = new CMemMan(
            [this](const std::string& text) { reports += text; },
            [this](const char* text, const char* title) { boxes.push_back(std::string(title) + "|" + text); });
    }
    // Deleting the manager is what produces the exit report and any boxes. EndProcess does this
    // early and sets manager to nullptr, so TearDown's delete then does nothing.
    void TearDown() override { delete manager; }
    void EndProcess() {
        delete manager;
        manager = nullptr;
    }

    CMemMan* manager = nullptr;
    std::string reports;
    std::vector<std::string> boxes;
};

// Releasing null must write the TEST_POINTER probe line first and the null-delete error after it.
// No destructor may run. The error flag alone later makes exit show exactly one "Critical Memory
// Error" box, even with no leaks.
TEST_F(MemMan, NullDeleteReportsTestPointerThenNull) {
    manager->Release(static_cast<Widget*>(nullptr), CMemMan::KindObject, "caller.cpp", 12);
    const size_t probe = reports.find("TEST_POINTER: bad pointer tested: addr\n  -call stack:\n");
    const size_t null = reports.find(
        "Error: delete being used on a null pointer.\n  -delete call made in caller.cpp line 12.\n  -call stack:\n");
    ASSERT_NE(probe, std::string::npos) << reports;
    ASSERT_NE(null, std::string::npos) << reports;
    EXPECT_LT(probe, null);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_TRUE(manager->ErrorsSeen());
    EndProcess();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Critical Memory Error|Critical memory management errors occured.\nCheck _error.txt for details.\n");
}

TEST_F(MemMan, DoubleDeleteDestroysOnceAndReports) {
    Widget* w = NEW2_IN(*manager, Widget, Widget(5));
    EXPECT_EQ(w->value, 5);
    manager->Release(w, CMemMan::KindObject, "a.cpp", 1);
    EXPECT_EQ(reports, "");
    EXPECT_FALSE(manager->ErrorsSeen());
    manager->Release(w, CMemMan::KindObject, "a.cpp", 2);
    EXPECT_NE(reports.find("Error: delete used on memory that doesn't exist.\n  -delete call made in a.cpp line 2\n"
                           "  -call stack:\n"),
              std::string::npos)
        << reports;
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(manager->LiveCount(), 0u);
    EXPECT_TRUE(manager->ErrorsSeen());
}

// The wrong release kind is reported with both the delete site and the allocation site, yet
// destruction follows how the block was made. The single Widget gets one destructor call and the
// array gets three, so g_destroyOrder ends as {1, 10, 11, 12}.
TEST_F(MemMan, WrongFormIsReportedAndDestroysAsCreated) {
    Widget* one = NEW2_IN(*manager, Widget, Widget(1));
    const int oneLine = __LINE__ - 1;
    manager->Release(one, CMemMan::KindArray, "del.cpp", 7);
    EXPECT_NE(reports.find("Error: Wrong delete operator used when freeing memory.\n"
                           "  -Delete array used on memory allocated with new (non-array).\n"
                           "  -delete call made in del.cpp line 7.\n"
                           "  -call made on memory that was allocated in memtest.cpp line " +
                           std::to_string(oneLine) + ".\n  -call stack:\n"),
              std::string::npos)
        << reports;
    EXPECT_EQ(g_destroyed, 1);

    reports.clear();
    g_destroyed = 0;
    Widget* three = NEW2_ARRAY_IN(*manager, Widget, 3);
    for (int i = 0; i < 3; ++i) three[i].value = 10 + i;
    manager->Release(three, CMemMan::KindObject, "del.cpp", 8);
    EXPECT_NE(reports.find("  -Delete (non-array) used on memory allocated with new array.\n"
                           "  -delete call made in del.cpp line 8.\n"),
              std::string::npos)
        << reports;
    EXPECT_EQ(g_destroyOrder, (std::vector<int>{1, 10, 11, 12}));
    EXPECT_EQ(manager->LiveCount(), 0u);
}

// An empty report shows that releasing a Derived through its Base pointer counts as a correct
// release.
TEST_F(MemMan, VirtualDestructorRunsThroughBase) {
    Base* b = NEW2_IN(*manager, Derived, Derived());
    manager->Release(b, CMemMan::KindObject, "v.cpp", 1);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(reports, "");
}

// Offset -1 hits the leading guard, and offset 10 hits the first byte past a 10-byte array. The
// 0xA5 reads at bytes[-8] and bytes[17] show the guard pattern spans 8 bytes on each side. The
// damage warning must be the very first text (find == 0), followed by the object, the allocation
// site and both call stacks.
TEST_F(MemMan, GuardDamageBeforeAndAfterIsReportedAtDelete) {
    struct Case {
        int offset;
        const char* warning;
    } cases[] = {{-1, "WARNING: Damage to memory BEFORE an allocation.\n"},
                 {10, "WARNING: Damage to memory AFTER an allocation.\n"}};
    for (const Case& c : cases) {
        reports.clear();
        unsigned char* bytes = NEW2_ARRAY_IN(*manager, unsigned char, 10);
        const int line = __LINE__ - 1;
        EXPECT_EQ(bytes[-8], 0xA5);
        EXPECT_EQ(bytes[17], 0xA5);
        bytes[c.offset] = 0;
        manager->Release(bytes, CMemMan::KindArray, "del.cpp", 3);
        EXPECT_EQ(reports.find(c.warning), 0u) << reports;
        EXPECT_NE(
            reports.find(std::string("  -object: unsigned char\n  -Allocated in memtest.cpp line ") +
                         std::to_string(line) + ".\n  -Call stack for allocation:\n  -Call stack for this delete:\n"),
            std::string::npos)
            << reports;
    }
    EXPECT_TRUE(manager->ErrorsSeen());
    EXPECT_EQ(manager->LiveCount(), 0u);
}

TEST_F(MemMan, UnreadableGuardsAreReportedNotTouched) {
    // Two blocks whose guards end up on a page that can no longer be read: one with its trailing guard there,
    // one lying wholly on it.
    char* pages = static_cast<char*>(VirtualAlloc(nullptr, 8192, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    // Each block is 8 guard bytes, 16 user bytes at raw + 8, then 8 guard bytes. The first block
    // starts 24 bytes before the page boundary, so only its trailing guard lies on the second
    // page. The second block lies wholly on that page, so both guards are unreadable once the page
    // is protected.
    struct Case {
        char* raw;
        const char* expected;
    } cases[] = {
        {pages + 4096 - 8 - 16, "WARNING: CRASH trying to verify the padding AFTER an allocation.\n  -object: tail\n"},
        {pages + 4096,
         "WARNING: CRASH trying to verify the padding BEFORE an allocation.\n"
         "WARNING: CRASH trying to verify the padding AFTER an allocation.\n  -object: tail\n"},
    };
    // Track registers hand-made records: user pointer raw + 8, raw pointer, size 16 and object
    // name "tail". No real allocation is involved, which is why the test frees the pages itself.
    for (const Case& c : cases) manager->Track(CMemMan::KindObject, c.raw + 8, c.raw, 16, "tail", "t.cpp", 1, 1);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages + 4096, 4096, PAGE_NOACCESS, &old));
    for (const Case& c : cases) {
        reports.clear();
        void* raw = nullptr;
        // Remove must still drop the record (returns 1) and hand back the raw pointer. An
        // unreadable guard is reported as a crash warning instead of being read, which would
        // fault.
        EXPECT_EQ(manager->Remove(CMemMan::KindObject, c.raw + 8, "t.cpp", 2, &raw, nullptr), 1u);
        EXPECT_EQ(raw, c.raw);
        EXPECT_EQ(reports.find(c.expected), 0u) << reports;
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

// Writing at sizeof(Widget) + 7 hits the last trailing guard byte. CheckAll reports the damage
// without freeing anything, naming the object by its declaration text "Widget(3)". The later
// Release reports again, this time with the delete's own call stack.
TEST_F(MemMan, CheckAllNamesTheDamagedObject) {
    Widget* w = NEW2_IN(*manager, Widget, Widget(3));
    reinterpret_cast<unsigned char*>(w)[sizeof(Widget) + 7] = 1;
    manager->CheckAll();
    EXPECT_NE(reports.find("WARNING: Damage to memory AFTER an allocation.\n  -object: Widget(3)\n"), std::string::npos)
        << reports;
    EXPECT_NE(reports.find("  -Call stack for this check:\n"), std::string::npos);
    reports.clear();
    manager->Release(w, CMemMan::KindObject, "del.cpp", 4);
    EXPECT_NE(reports.find("  -Call stack for this delete:\n"), std::string::npos);
}

// A readable static address that was never tracked is reported as missing, with no TEST_POINTER
// line and no destructor call. The small address 16, like null, gets the probe line first, placed
// before the missing-block error.
TEST_F(MemMan, UnknownPointerIsNotFreed) {
    static Widget notOurs;
    manager->Release(&notOurs, CMemMan::KindObject, "u.cpp", 9);
    EXPECT_EQ(reports.find("TEST_POINTER"), std::string::npos);
    EXPECT_NE(reports.find("Error: delete used on memory that doesn't exist.\n  -delete call made in u.cpp line 9\n"),
              std::string::npos);
    EXPECT_EQ(g_destroyed, 0);

    reports.clear();
    manager->Release(reinterpret_cast<Widget*>(16), CMemMan::KindObject, "u.cpp", 10);
    const size_t probe = reports.find("TEST_POINTER: bad pointer tested: addr\n");
    const size_t missing = reports.find("Error: delete used on memory that doesn't exist.\n");
    ASSERT_NE(probe, std::string::npos) << reports;
    EXPECT_LT(probe, missing) << reports;
    EXPECT_EQ(g_destroyed, 0);
}

// CheckTypeName is static and reports to the global _error.txt. A declaration matches when it
// begins with the type name, so "G::TextWindow(40,...)" matches. "G::Text" is shorter than the
// type, "Widgex(1)" differs and "" is empty, so all three fail. A failure report must start the
// added text.
TEST(MemManTypeName, DeclarationMustBeginWithTypeName) {
    struct Case {
        const char* declaration;
        const char* typeName;
        bool matches;
    } cases[] = {
        {"G::TextWindow(40,300,700,250,60)", "G::TextWindow", true},
        {"G::Text", "G::TextWindow", false},
        {"CMain", "CMain", true},
        {"FIRST_SCENE", "FIRST_SCENE", true},
        {"ResType", "ResType", true},
        {"", "Widget", false},
        {"Widgex(1)", "Widget", false},
    };
    for (const Case& c : cases) {
        testfiles::LogWatch errors("_error.txt");
        EXPECT_EQ(CMemMan::CheckTypeName(c.declaration, c.typeName), c.matches) << c.declaration;
        const std::string added = errors.Added();
        if (c.matches) {
            EXPECT_EQ(added, "") << c.declaration;
        } else {
            EXPECT_EQ(added.find(std::string("object declaration doesn't match type name provided to new2.\n"
                                             "  -type name: ") +
                                 c.typeName + "\n  -object dec: " + c.declaration + "\n  -call stack:\n"),
                      0u)
                << added;
        }
    }
}

// LiveBytes counts user bytes only, 10 here, not the guards. The leak text is compared whole,
// including its surrounding blank lines, and the box states both the bytes and the allocation
// count.
TEST_F(MemMan, LeakReportIsByteExact) {
    NEW2_ARRAY_IN(*manager, unsigned char, 10);
    const int line = __LINE__ - 1;
    EXPECT_EQ(manager->LiveBytes(), 10u);
    EndProcess();
    EXPECT_EQ(reports,
              "\nTotal memory leaks: 10 bytes in 1 allocation(s).\n\n -- List of memory leaks --\n"
              "Array of \"unsigned char\" (10 bytes total):\n  -Allocated in memtest.cpp line " +
                  std::to_string(line) + ".\n  -call stack of allocation:\n\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Memory Leaks|Memory was allocated and never freed.\n10 byte(s) leaked.\n"
              "1 total unfreed allocations.\nSee _error.txt for details.\n");
}

// Two unsigned ints make 8 bytes, so the total is 8 + sizeof(Widget). The array, made later, must
// be listed first. Exit reports leaks but does not free them, so the test frees each raw block
// itself at 8 bytes before the user pointer.
TEST_F(MemMan, LeaksAreListedNewestFirstAndStayAllocated) {
    Widget* older = NEW2_IN(*manager, Widget, Widget(1));
    unsigned int* newer = manager->AllocArray<unsigned int>(2, "img.cpp", 5);  // declaration from the type
    EndProcess();
    const size_t arrayAt =
        reports.find("Array of \"unsigned int\" (8 bytes total):\n  -Allocated in img.cpp line 5.\n");
    const size_t objectAt = reports.find("Object \"Widget(1)\" (" + std::to_string(sizeof(Widget)) + " bytes total):");
    EXPECT_NE(reports.find("Total memory leaks: " + std::to_string(8 + sizeof(Widget)) + " bytes in 2 allocation(s)."),
              std::string::npos)
        << reports;
    ASSERT_NE(arrayAt, std::string::npos) << reports;
    ASSERT_NE(objectAt, std::string::npos) << reports;
    EXPECT_LT(arrayAt, objectAt);
    EXPECT_EQ(older->value, 1);  // reported, not freed
    ::operator delete(reinterpret_cast<char*>(older) - 8);
    ::operator delete(reinterpret_cast<char*>(newer) - 8);
}

// Once every block has been released with the matching kind, exit writes no text and shows no box.
TEST_F(MemMan, CleanExitHasNoBoxAndNoText) {
    Widget* w = NEW2_IN(*manager, Widget, Widget(2));
    Widget* a = NEW2_ARRAY_IN(*manager, Widget, 4);
    manager->Release(a, CMemMan::KindArray, "x.cpp", 1);
    manager->Release(w, CMemMan::KindObject, "x.cpp", 2);
    EndProcess();
    EXPECT_EQ(reports, "");
    EXPECT_TRUE(boxes.empty());
}

// After ExitCheck, Release ignores the pointer completely: no destructor and no report. The test
// then frees the raw block directly.
TEST_F(MemMan, AfterExitCheckDeleteDoesNothing) {
    Widget* w = NEW2_IN(*manager, Widget, Widget(4));
    manager->ExitCheck();
    reports.clear();
    manager->Release(w, CMemMan::KindObject, "late.cpp", 1);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(reports, "");
    ::operator delete(reinterpret_cast<char*>(w) - 8);
}

// 20000 records are freed in an order shuffled with fixed seed 7, so the run repeats. Every lookup
// must succeed without a report.
TEST_F(MemMan, ManyBlocksFreedInAnyOrder) {
    std::vector<Widget*> live;
    for (int i = 0; i < 20000; ++i) live.push_back(NEW2_IN(*manager, Widget, Widget(i)));
    EXPECT_EQ(manager->LiveCount(), 20000u);
    std::shuffle(live.begin(), live.end(), std::mt19937(7));
    for (Widget* w : live) manager->Release(w, CMemMan::KindObject, "m.cpp", 1);
    EXPECT_EQ(manager->LiveCount(), 0u);
    EXPECT_EQ(g_destroyed, 20000);
    EXPECT_EQ(reports, "");
}

// Uses the process-wide manager through the real macros, so counts are measured relative to the
// live count at the start. The byte just before w and the byte just past a's third element must
// read 0xA5. Four destructor calls means one object plus three array elements.
TEST(MemManGlobal, MacrosTrackConstructAndDestroy) {
    CMemMan& global = CMemMan::Global();
    const size_t live = global.LiveCount();
    g_destroyed = 0;
    Widget* w = new2(Widget, Widget(42));
    Widget* a = new2_array(Widget, 3);
    EXPECT_EQ(w->value, 42);
    EXPECT_EQ(global.LiveCount(), live + 2);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(w)[-1], 0xA5);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(a + 3)[0], 0xA5);
    delete2(w);
    delete2_array(a);
    EXPECT_EQ(g_destroyed, 4);
    EXPECT_EQ(global.LiveCount(), live);
    EXPECT_FALSE(global.ErrorsSeen());
}

// 8 threads make and free blocks and write log lines at once.
TEST(MemManConcurrency, EightThreadsKeepEveryRecordAndLine) {
    CMemMan& global = CMemMan::Global();
    const size_t live = global.LiveCount();
    // Each of 8 threads keeps 2000 Tokens and allocates and frees one 16-byte array per iteration.
    // It writes a log line every kBlocks / kLines = 10 iterations, which is 200 lines per thread
    // and 1600 in all.
    const int kThreads = 8, kBlocks = 2000, kLines = 200;
    LogFile log("concurrent_log.txt", false);
    std::vector<std::vector<Token*>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &made, &log] {
            for (int i = 0; i < kBlocks; ++i) {
                made[t].push_back(new2(Token, Token(i)));
                unsigned char* pair = new2_array(unsigned char, 16);
                delete2_array(pair);
                if (i % (kBlocks / kLines) == 0)
                    log.Write(("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                               std::string(60, char('a' + t)) + "\n")
                                  .c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // After the first join every Token is still live, giving live + 16000. The second round frees
    // each thread's own vector on a separate thread, and the count must return to its start.
    EXPECT_EQ(global.LiveCount(), live + kThreads * kBlocks);
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &made] {
            for (Token* token : made[t]) delete2(token);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(global.LiveCount(), live);
    EXPECT_FALSE(global.ErrorsSeen());

    // Every expected line is rebuilt and both lists are sorted, because the interleaving of
    // threads is not fixed. A torn or merged line would match nothing.
    std::vector<std::string> expected, lines;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kBlocks; i += kBlocks / kLines)
            expected.push_back("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                               std::string(60, char('a' + t)));
    const std::string text = testfiles::ReadLog("concurrent_log.txt");
    // The ASSERT inside the loop requires every line, including the last, to end with '\n'.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(expected.begin(), expected.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
}

}  // namespace

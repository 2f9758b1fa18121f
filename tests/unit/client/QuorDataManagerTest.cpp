// World-state store: the player file table, status lines, avatars, markers, transfers, view centre.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "QuorDataManager.h"
#include "TestFiles.h"

namespace {

using testfiles::LogWatch;

const char kVersionWarning[] = "Warning: player ini file \"pf_case.ini\" not a recognized version.\n";
const char kFieldsError[] = "Error: Could not load all vital data fields from player .ini: pf_case.ini\n";

std::string ControlWarning(const char* key) {
    return std::string("Warning: player ini file \"pf_case.ini\" has control characters in its \"") + key +
           "\" value; they are removed.\n";
}

QUOR::PlayerInfo Filled(const char* name, const char* password, const char* colors, const char* desc, int spec1,
                        int spec2) {
    QUOR::PlayerInfo p;
    p.Name = name;
    p.Password = password;
    p.Colors = colors;
    p.Desc = desc;
    p.SpecDigit1 = spec1;
    p.SpecDigit2 = spec2;
    return p;
}

void ExpectRecord(const QUOR::PlayerInfo& want, const std::string& label) {
    const QUOR::PlayerInfo& got = QuorDataManager::GetPlayer();
    EXPECT_EQ(got.Name, want.Name) << label;
    EXPECT_EQ(got.Password, want.Password) << label;
    EXPECT_EQ(got.Colors, want.Colors) << label;
    EXPECT_EQ(got.Desc, want.Desc) << label;
    EXPECT_EQ(got.SpecDigit1, want.SpecDigit1) << label;
    EXPECT_EQ(got.SpecDigit2, want.SpecDigit2) << label;
}

TEST(PlayerFile, Table) {
    const QUOR::PlayerInfo before = Filled("old", "oldpw", "oldcol", "olddesc", 7, 8);
    struct Case {
        const char* label;
        std::string content;
        bool loads;
        QUOR::PlayerInfo after;
        std::string log;  // exactly what the error log gains
    } cases[] = {
        {"all five keys", "V1.6\nName=Bob\nPassword=pw\nColors=abcdefghij\nDesc=A tall one\nSpec=12\n\nName=late\n",
         true, Filled("Bob", "pw", "abcdefghij", "A tall one", 1, 2), ""},
        {"CR LF file", "V1.6\r\nName=Bob\r\nPassword=pw\r\nColors=abc\r\nDesc=d\r\nSpec=34\r\n\r\nName=late\r\n", true,
         Filled("Bob", "pw", "abc", "d", 3, 4), ""},
        {"other version still loads", "V1.5 whatever\nName=a\nPassword=b\nColors=c\nDesc=d\nSpec=00\n", true,
         Filled("a", "b", "c", "d", 0, 0), kVersionWarning},
        {"short version line", "V1\nName=a\nPassword=b\nColors=c\nDesc=d\nSpec=99", true,
         Filled("a", "b", "c", "d", 9, 9), kVersionWarning},
        {"the end of the file ends the keys", "V1.6\nName=a\nPassword=b\nColors=c\nDesc=d\nSpec=56", true,
         Filled("a", "b", "c", "d", 5, 6), ""},
        {"version line is never a key line", "Name=x\nPassword=b\nColors=c\nDesc=d\nSpec=12\n", false,
         Filled("old", "b", "c", "d", 1, 2),
         std::string("Warning: player ini file \"pf_case.ini\" not a recognized "
                     "version.\n") +
             kFieldsError},
        {"key after the empty line is not read", "V1.6\nName=a\nPassword=b\nColors=c\nDesc=d\n\nSpec=12\n", false,
         Filled("a", "b", "c", "d", 7, 8), kFieldsError},
        {"short Spec line does not count", "V1.6\nName=a\nPassword=b\nColors=c\nDesc=d\nSpec=1\n", false,
         Filled("a", "b", "c", "d", 7, 8), kFieldsError},
        {"a longer Spec line after a short one", "V1.6\nSpec=1\nName=a\nPassword=b\nColors=c\nDesc=d\nSpec=23\n", true,
         Filled("a", "b", "c", "d", 2, 3), ""},
        {"a key again overwrites", "V1.6\nName=a\nName=Second One\nPassword=b\nColors=c\nDesc=d\nSpec=12\n", true,
         Filled("Second One", "b", "c", "d", 1, 2), ""},
        {"Desc takes a line that also holds Name", "V1.6\nDesc=tall Name=x\nName=a\nPassword=b\nColors=c\nSpec=12\n",
         true, Filled("a", "b", "c", "tall Name=x", 1, 2), ""},
        {"Colors is tested before Name", "V1.6\nName=a Colors=red\nName=a\nPassword=b\nDesc=d\nSpec=12\n", true,
         Filled("a", "b", "red", "d", 1, 2), ""},
        {"key after leading blanks gives the text after it",
         "V1.6\n Name=Bob\n\tPassword=pw\nColors=c\nDesc=d\n"
         "  Spec=12\n",
         true, Filled("Bob", "pw", "c", "d", 1, 2), ""},
        {"values keep their blanks", "V1.6\nName= Two Words \nPassword=b\nColors=c\nDesc=d\nSpec=12\n", true,
         Filled(" Two Words ", "b", "c", "d", 1, 2), ""},
        {"missing key keeps what was written", "V1.6\nName=New\nColors=c\nDesc=d\nSpec=12\n", false,
         Filled("New", "oldpw", "c", "d", 1, 2), kFieldsError},
        {"empty file", "", false, before, std::string(kVersionWarning) + kFieldsError},
        {"empty value is a value", "V1.6\nName=\nPassword=\nColors=\nDesc=\nSpec=12\n", true,
         Filled("", "", "", "", 1, 2), ""},
        {"spec digits outside 0..94 are clamped", "V1.6\nName=a\nPassword=b\nColors=c\nDesc=d\nSpec=!\xE9\n", true,
         Filled("a", "b", "c", "d", 0, 0),
         "Warning: player ini file \"pf_case.ini\" has a Spec digit outside 0..94; it is clamped.\n"
         "Warning: player ini file \"pf_case.ini\" has a Spec digit outside 0..94; it is clamped.\n"},
        {"spec digits at the edges of the range", "V1.6\nName=a\nPassword=b\nColors=c\nDesc=d\nSpec=0\x8E\n", true,
         Filled("a", "b", "c", "d", 0, 0),
         "Warning: player ini file \"pf_case.ini\" has a Spec digit outside 0..94; it is clamped.\n"},
        {"printable spec digits beyond 9 are kept", "V1.6\nName=a\nPassword=b\nColors=c\nDesc=d\nSpec=~0\n", true,
         Filled("a", "b", "c", "d", 78, 0), ""},
        // The values go to the server inside the login lines.
        {"control bytes are removed from the values",
         std::string("V1.6\nName=Bo\x1B[2Jb\nPassword=p") + '\0' + "w\r\r\nColors=c\x7F\nDesc=d\tz \xE9\nSpec=12\n",
         true, Filled("Bo[2Jb", "pw", "c", "dz \xE9", 1, 2),
         ControlWarning("Name=") + ControlWarning("Password=") + ControlWarning("Colors=") + ControlWarning("Desc=")},
        {"one warning per key however many lines",
         "V1.6\nName=\x01"
         "a\nName=\x02"
         "b\nName=c\nPassword=b\nColors=c\nDesc=d\nSpec=12\n",
         true, Filled("c", "b", "c", "d", 1, 2), ControlWarning("Name=")},
    };
    // Each case starts from the same `before` record, so a field the file never sets still shows
    // its old value, as "missing key keeps what was written" expects "oldpw"; without this reset a
    // case's result would depend on the case before it.
    for (const Case& c : cases) {
        QuorDataManager::GetPlayer() = before;
        // The content is written as raw bytes, so the CR LF, NUL, 0x7F and 0xE9 bytes in the cases
        // reach the loader unchanged.
        ASSERT_TRUE(testfiles::WriteBinary("pf_case.ini", c.content));
        // The watch starts after the file is written, so it counts only what the loader itself
        // logs.
        LogWatch log;
        // True only when all five keys were found before the first empty line or the end of the
        // file; a false load still stores the keys it did find, as "short Spec line does not
        // count" keeps Name=a but leaves Spec at 7 and 8.
        EXPECT_EQ(QuorDataManager::LoadPlayerIni("pf_case.ini"), c.loads) << c.label;
        // Spec digits are compared as numbers: "12" gives 1 and 2, and '~' (126) less '0' (48)
        // gives 78, which is kept, while '!' (33) falls below '0' and is clamped to 0 with its own
        // warning.
        ExpectRecord(c.after, c.label);
        // Control bytes are dropped and the rest kept, so "\x1B[2J" leaves "[2J", a tab and a NUL
        // vanish and the byte 0xE9 stays; each key warns once however many of its lines hold such
        // bytes.
        EXPECT_EQ(log.Added(), c.log) << c.label;
    }
    const QUOR::PlayerInfo& p = QuorDataManager::GetPlayer();
    for (const std::string* field : {&p.Name, &p.Password, &p.Colors, &p.Desc})
        EXPECT_EQ(field->find('\r'), std::string::npos);
}

// An unopenable file gives a single open-failure line and no missing-fields error, and the record
// keeps every field.
TEST(PlayerFile, MissingFileLeavesTheRecord) {
    const QUOR::PlayerInfo before = Filled("keep", "kp", "kc", "kd", 3, 4);
    QuorDataManager::GetPlayer() = before;
    // Clears any copy left by an earlier run; the result is ignored because a file that is already
    // absent is the aim.
    DeleteFileA("pf_missing.ini");
    LogWatch log;
    EXPECT_FALSE(QuorDataManager::LoadPlayerIni("pf_missing.ini"));
    EXPECT_EQ(log.Added(), "Failed to open player ini file: pf_missing.ini\n");
    ExpectRecord(before, "missing file");
}

TEST(PlayerFile, OverlongLineIsCutWithOneWarning) {
    // 70000 bytes makes the Desc line longer than the 65536-byte line limit.
    std::string desc(70000, 'x');
    std::string content = "V1.6\nDesc=" + desc + "\nName=a\nPassword=b\nColors=c\nSpec=12\n";
    ASSERT_TRUE(testfiles::WriteBinary("pf_case.ini", content));
    LogWatch log;
    // Still true: the overlong line is cut, and the rest of it is not read as new lines, so Name=a
    // on the next line is still found.
    EXPECT_TRUE(QuorDataManager::LoadPlayerIni("pf_case.ini"));
    // The cut keeps 65536 bytes of the line, and "Desc=" takes 5 of them, so the value holds 65536
    // - 5 = 65531 bytes.
    EXPECT_EQ(QuorDataManager::GetPlayer().Desc.size(), 65536u - 5u);
    EXPECT_EQ(QuorDataManager::GetPlayer().Name, "a");
    EXPECT_EQ(log.Added(),
              "Warning: player ini file \"pf_case.ini\" has a line longer than 65536 bytes; the rest of it is "
              "ignored.\n");
}

// GetPlayerName writes the stored name over what the argument held.
TEST(PlayerName, CopiesTheName) {
    QuorDataManager::GetPlayer().Name = "Some One";
    std::string name = "x";
    QuorDataManager::GetPlayerName(name);
    EXPECT_EQ(name, "Some One");
}

TEST(StatusLines, FirstInFirstOutAndAnEmptyPopLeavesTheOutput) {
    std::string out = "untouched";
    // The status queue is shared by every test in the process, so it is drained first to start
    // empty.
    while (QuorDataManager::PopStatusLine(out)) {
    }
    out = "untouched";
    // An empty queue gives false and leaves the output string as it was.
    EXPECT_FALSE(QuorDataManager::PopStatusLine(out));
    EXPECT_EQ(out, "untouched");
    QuorDataManager::PushStatusLine("one");
    // An empty line is queued like any other and comes out in its turn.
    QuorDataManager::PushStatusLine("");
    QuorDataManager::PushStatusLine("three");
    for (const char* want : {"one", "", "three"}) {
        ASSERT_TRUE(QuorDataManager::PopStatusLine(out));
        EXPECT_EQ(out, want);
    }
    EXPECT_FALSE(QuorDataManager::PopStatusLine(out));
    // The failed pop leaves the last line popped, "three", in place.
    EXPECT_EQ(out, "three");
}

TEST(StatusLines, AWorkerPushesWhileTheMainThreadPops) {
    std::string out;
    while (QuorDataManager::PopStatusLine(out)) {
    }
    const int kLines = 20000;
    // The worker only pushes while this thread only pops, so any lost or reordered line shows as a
    // mismatch below.
    std::thread worker([] {
        for (int i = 0; i < kLines; ++i) QuorDataManager::PushStatusLine(std::to_string(i));
    });
    int next = 0;
    DWORD start = GetTickCount();
    // A 20-second limit ends the wait if lines go missing; the unsigned DWORD subtraction still
    // gives the elapsed time when the tick count wraps.
    while (next < kLines && GetTickCount() - start < 20000) {
        if (QuorDataManager::PopStatusLine(out)) {
            // ASSERT stops at the first line out of order instead of reporting thousands of
            // failures.
            ASSERT_EQ(out, std::to_string(next));
            ++next;
        }
    }
    // Joined before the count is checked so the thread is finished before it is destroyed.
    worker.join();
    EXPECT_EQ(next, kLines);
}

QUOR::AvatarInfo Avatar(int x, int y, int frameGroup) {
    QUOR::AvatarInfo a;
    a.x = x;
    a.y = y;
    a.frameGroup = frameGroup;
    return a;
}

TEST(Avatars, FindRemoveAndMove) {
    QuorDataManager::ClearAvatars();
    auto& avatars = QuorDataManager::GetAvatars();
    // A non-null pointer is set on purpose so the next check proves a failed find writes nullptr.
    QUOR::AvatarInfo* found = reinterpret_cast<QUOR::AvatarInfo*>(1);
    EXPECT_FALSE(QuorDataManager::FindAvatarAt(1, 1, &found));
    EXPECT_EQ(found, nullptr);
    QuorDataManager::RemoveAvatarAt(1, 1);  // nothing there: no error

    // Same old and new cell: adds, then replaces in place.
    QuorDataManager::MoveAvatar(5, 5, Avatar(5, 5, 1));
    // MoveAvatar takes the old cell first; here old and new cells match, which adds a record for a
    // new cell and replaces the record for a known one.
    QuorDataManager::MoveAvatar(-3, 7, Avatar(-3, 7, 2));
    QuorDataManager::MoveAvatar(5, 5, Avatar(5, 5, 3));
    ASSERT_EQ(avatars.size(), 2u);
    ASSERT_TRUE(QuorDataManager::FindAvatarAt(5, 5, &found));
    EXPECT_EQ(found->frameGroup, 3);
    ASSERT_TRUE(QuorDataManager::FindAvatarAt(-3, 7, &found));
    EXPECT_EQ(found->frameGroup, 2);

    // Moving onto an occupied cell overwrites that record: one record fewer.
    QuorDataManager::MoveAvatar(5, 5, Avatar(-3, 7, 4));
    ASSERT_EQ(avatars.size(), 1u);
    EXPECT_EQ(avatars.front().x, -3);
    EXPECT_EQ(avatars.front().frameGroup, 4);
    EXPECT_FALSE(QuorDataManager::FindAvatarAt(5, 5, &found));

    // A move from an empty cell to an empty cell appends.
    QuorDataManager::MoveAvatar(9, 9, Avatar(8, 8, 5));
    ASSERT_EQ(avatars.size(), 2u);
    EXPECT_EQ(avatars.back().frameGroup, 5);

    QuorDataManager::RemoveAvatarAt(-3, 7);
    ASSERT_EQ(avatars.size(), 1u);
    EXPECT_EQ(avatars.front().x, 8);
    QuorDataManager::ClearAvatars();
    EXPECT_TRUE(avatars.empty());
}

// At the bound a new cell is refused with one warning per filling of the list; the avatars on the
// list still move and are replaced, a removal makes room, and the list keeps its order.
TEST(Avatars, BoundedWithOneWarningPerFilling) {
    // The warning text says 10000, so the bound the list keeps is expected to be that number.
    const int bound = static_cast<int>(QuorDataManager::kMaxAvatars);
    const std::string warning =
        "Warning: the game server placed more than 10000 avatars; further avatars are ignored until the list is "
        "cleared.\n";
    auto& avatars = QuorDataManager::GetAvatars();
    QUOR::AvatarInfo* found = nullptr;
    // Two fillings show that ClearAvatars lets the warning be given again.
    for (int filling = 1; filling <= 2; ++filling) {
        QuorDataManager::ClearAvatars();
        LogWatch log;
        // All bound + 5 moves come from empty cells: the first bound are appended and the last
        // five refused, with one warning between them.
        for (int i = 0; i < bound + 5; ++i) QuorDataManager::MoveAvatar(i, -i, Avatar(i, -i, 1));
        ASSERT_EQ(avatars.size(), QuorDataManager::kMaxAvatars);
        EXPECT_FALSE(QuorDataManager::FindAvatarAt(bound, -bound, &found));
        // At the bound an avatar already on the list may still move to a free cell.
        QuorDataManager::MoveAvatar(0, 0, Avatar(-1, -1, 2));
        ASSERT_TRUE(QuorDataManager::FindAvatarAt(-1, -1, &found));
        EXPECT_FALSE(QuorDataManager::FindAvatarAt(0, 0, &found));
        // Replacing the record in a held cell adds no entry, so it is allowed at the bound.
        QuorDataManager::MoveAvatar(5, -5, Avatar(5, -5, 3));
        ASSERT_TRUE(QuorDataManager::FindAvatarAt(5, -5, &found));
        EXPECT_EQ(found->frameGroup, 3);
        // This removal is what lets the new cell below be accepted.
        QuorDataManager::RemoveAvatarAt(6, -6);
        QuorDataManager::MoveAvatar(bound, -bound, Avatar(bound, -bound, 4));
        EXPECT_TRUE(QuorDataManager::FindAvatarAt(bound, -bound, &found));
        EXPECT_EQ(avatars.size(), QuorDataManager::kMaxAvatars);
        // Avatar 1 is now first because the avatar that held (0,0) no longer takes the first
        // place.
        EXPECT_EQ(avatars.front().x, 1);
        EXPECT_EQ(avatars.back().x, bound);
        // One warning only, even though the new cell was accepted after the list had been full.
        EXPECT_EQ(log.Added(), warning) << "filling " << filling;
    }
    QuorDataManager::ClearAvatars();
}

TEST(Markers, BoundedWithOneWarningPerFilling) {
    // The warning text says 2000, so the marker list is expected to stop there.
    const std::string warning =
        "Warning: the game server placed more than 2000 dream markers; further dream markers are ignored until the "
        "list is cleared.\n";
    auto& markers = QuorDataManager::GetMarkers();
    for (int filling = 1; filling <= 2; ++filling) {
        QuorDataManager::ClearMarkers();
        LogWatch log;
        QUOR::MarkerInfo m;
        for (size_t i = 0; i < QuorDataManager::kMaxMarkers + 5; ++i) {
            // Markers go to three cells in turn, so marker i shares its cell with i - 3 and i + 3.
            m.x = static_cast<int>(i % 3);
            m.firstText = std::to_string(i);
            QuorDataManager::AddMarker(m);
        }
        ASSERT_EQ(markers.size(), QuorDataManager::kMaxMarkers);
        // The five extra markers were refused, so the last one kept is numbered kMaxMarkers - 1.
        EXPECT_EQ(markers.back().firstText, std::to_string(QuorDataManager::kMaxMarkers - 1));
        // A removal makes room; a cell's markers go oldest first.
        QuorDataManager::RemoveMarkerAt(1, 0);
        QuorDataManager::RemoveMarkerAt(1, 0);
        m.firstText = "late";
        QuorDataManager::AddMarker(m);
        QuorDataManager::AddMarker(m);
        // Two removals made room for two; the third add is refused without a second warning.
        QuorDataManager::AddMarker(m);
        ASSERT_EQ(markers.size(), QuorDataManager::kMaxMarkers);
        auto it = markers.begin();
        // The markers that stay keep their order, with "1" and "4" gone from between them.
        EXPECT_EQ((it++)->firstText, "0");
        EXPECT_EQ((it++)->firstText, "2");
        EXPECT_EQ((it++)->firstText, "3");
        EXPECT_EQ((it++)->firstText, "5");
        EXPECT_EQ(markers.back().firstText, "late");
        EXPECT_EQ(log.Added(), warning) << "filling " << filling;
    }
    QuorDataManager::ClearMarkers();
}

TEST(Markers, AddRemoveFirstOnCellAndClear) {
    QuorDataManager::ClearMarkers();
    auto& markers = QuorDataManager::GetMarkers();
    QUOR::MarkerInfo m;
    m.x = -2;
    m.y = -40000;
    m.firstText = "a";
    QuorDataManager::AddMarker(m);
    m.firstText = "b";
    QuorDataManager::AddMarker(m);
    m.x = 3;
    QuorDataManager::AddMarker(m);
    // Two markers share this cell and only the older one, "a", is removed.
    QuorDataManager::RemoveMarkerAt(-2, -40000);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers.front().firstText, "b");
    EXPECT_EQ(markers.front().x, -2);
    // A cell with no marker leaves the list unchanged and raises no error.
    QuorDataManager::RemoveMarkerAt(100, 100);
    EXPECT_EQ(markers.size(), 2u);
    QuorDataManager::ClearMarkers();
    EXPECT_TRUE(markers.empty());
}

TEST(Transfers, EqualByIdAndGetter) {
    // The pointers are only compared, never followed.
    QUOR::FileGetter* one = reinterpret_cast<QUOR::FileGetter*>(0x10);
    QUOR::FileGetter* two = reinterpret_cast<QUOR::FileGetter*>(0x20);
    QUOR::TransferInfo a{0, 0, "dream", one};
    QUOR::TransferInfo sameButType{1, 1, "dream", one};
    QUOR::TransferInfo otherGetter{0, 0, "dream", two};
    QUOR::TransferInfo otherId{0, 0, "dream2", one};
    // The first two fields differ yet the records are equal: equality looks only at the name and
    // the getter.
    EXPECT_TRUE(a == sameButType);
    EXPECT_FALSE(a == otherGetter);
    EXPECT_FALSE(a == otherId);
    // No test here adds a transfer, so the list is expected to be empty.
    EXPECT_TRUE(QuorDataManager::GetTransfers().empty());
}

TEST(ViewCenter, KeepsWhatWasSet) {
    // Both start at 1 so the check shows GetViewCenter overwrote them.
    int x = 1, y = 1;
    QuorDataManager::SetViewCenter(-5, 9000);
    QuorDataManager::GetViewCenter(x, y);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, 9000);
    // The view centre is shared state, so it is put back to 0,0 for the tests after this one.
    QuorDataManager::SetViewCenter(0, 0);
}

}  // namespace

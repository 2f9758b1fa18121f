// The dream transfer list: starting downloads, the per-frame completion check with the dream load
// sequence and its failure question, and ending transfers; against loopback file and game servers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "CMemMan.h"
#include "DeviceFixture.h"
#include "DreamArchiveBuilder.h"
#include "DreamTestSupport.h"
#include "FakeFileServer.h"
#include "HangWatch.h"
#include "QuorDataManager.h"
#include "QuorFileGetter.h"
#include "TestFiles.h"

namespace {

using dreamtest::FileExists;
using dreamtest::TakeStatusLines;
using testfiles::LogWatch;
using testfiles::RepeatSummary;
using testfiles::WholeRepeats;
using Lines = std::vector<std::string>;
using QuorDataManager::DownloadStart;

const char kAborted[] = ">  Error loading dream... sequence aborted.";

// The go-back question, answered by the test, and the clock a burst of failures is measured by: it
// stands still, so that failures one after another are one burst however busy the machine is.
struct Asked {
    static bool answer;
    static int count;
};
bool Asked::answer = true;
int Asked::count = 0;

class DreamTransferTest : public dreamtest::WorkFolderTest {
protected:
    void SetUp() override {
        WorkFolderTest::SetUp();
        Asked::count = 0;
        AskAfresh();
        QuorDataManager::SetGoBackClockForTest([] { return uint64_t{0}; });
    }
    // The test answers the question from now on, and no earlier answer is taken.
    static void AskAfresh() {
        QuorDataManager::SetGoBackQuestionForTest([] {
            ++Asked::count;
            return Asked::answer;
        });
    }
    void TearDown() override {
        std::list<QUOR::TransferInfo>& transfers = QuorDataManager::GetTransfers();
        while (!transfers.empty()) QuorDataManager::EndTransfer(transfers.front());
        QuorDataManager::SetGoBackQuestionForTest(nullptr);
        QuorDataManager::SetGoBackClockForTest(nullptr);
        WorkFolderTest::TearDown();
    }

    static bool WaitAllFinished() {
        return NetTest::WaitUntil(
            [] {
                for (QUOR::TransferInfo& record : QuorDataManager::GetTransfers())
                    if (!record.getter->IsFinished()) return false;
                return true;
            },
            10000);
    }

    // A download that stays under way: the file server sends the first block of 10,000 bytes and
    // nothing more.
    static void PlayStalledDownload(FakeFiles::Server& server) {
        FakeFiles::Script script;
        script.reply = FakeFiles::Reply(10000, 4096);
        script.pieces = {FakeFiles::Block(0, std::string(4086, 'a'), 4096)};
        server.Play(script);
    }

    // The status lines until the download's thread has pushed the line that says the transfer began,
    // which comes when the thread gets to it.
    static Lines StatusLinesUntilDownloadBegins() {
        Lines lines;
        const std::string began = "> Transfer request accepted.  Download beginning.";
        NetTest::WaitUntil(
            [&] {
                for (const std::string& line : TakeStatusLines()) lines.push_back(line);
                return !lines.empty() && lines.back() == began;
            },
            10000);
        return lines;
    }

    // The file server offers the archive in 4096-byte blocks.
    static FakeFiles::Script ServeArchive(const std::string& archive) {
        FakeFiles::Script script;
        script.reply = FakeFiles::Reply(archive.size(), 4096);
        script.pieces = {FakeFiles::Blocks(archive, 4096)};
        return script;
    }
};

TEST_F(DreamTransferTest, DreamIsDownloadedUnpackedAndLoaded) {
    dreamtest::GameServerLink game;
    ASSERT_TRUE(game.Ready());
    const std::string archive = DreamArchive::Header() +
                                DreamArchive::Member("default.map", DreamArchive::Lzw, DreamArchive::SmallMap()) +
                                DreamArchive::Member("floors\\f.qsh", DreamArchive::Bzip2, "shapes");
    FakeFiles::Server server;
    WriteFileServerAddress(server.Port());
    server.Play(ServeArchive(archive));

    EXPECT_EQ(QuorDataManager::StartDownload("1234", 0, "vtrl_tmp\\1234"), DownloadStart::Running);
    ASSERT_TRUE(WaitAllFinished());
    QuorDataManager::Update(0.016f);
    EXPECT_EQ(game.Read(12), "brindlecove\n");
    EXPECT_TRUE(QuorDataManager::GetTransfers().empty());
    EXPECT_EQ(TakeStatusLines(), (Lines{"> File Server welcome received.  Requesting transfer...",
                                        "> Transfer request accepted.  Download beginning.", "> Download Complete.",
                                        "> Decompressing dream...", "> Loading dream...", "> Dream load succeeded."}));
    EXPECT_EQ(Asked::count, 0);
    EXPECT_EQ(testfiles::ReadBinary("vtrl_tmp\\1234\\1234.dream"), archive);
    EXPECT_EQ(testfiles::ReadBinary("vtrl_tmp\\1234\\1234.dream.size"), std::to_string(archive.size()));
    EXPECT_EQ(testfiles::ReadBinary("vtrl_tmp\\1234\\default.map"), DreamArchive::SmallMap());
    EXPECT_EQ(testfiles::ReadBinary("vtrl_tmp\\1234\\floors\\f.qsh"), "shapes");
    EXPECT_EQ(server.Finish(), "RC Tester s3cret 1234 0 2 4096\nPKOK 0\nBYE\n");

    // The same dream again: the archive on disk is used, finished at once, and still answered.
    FakeFiles::Server again;
    WriteFileServerAddress(again.Port());
    again.Play(ServeArchive(archive));
    EXPECT_EQ(QuorDataManager::StartDownload("1234", 0, "vtrl_tmp\\1234"), DownloadStart::Finished);
    QuorDataManager::Update(0.016f);
    EXPECT_EQ(game.Read(12), "brindlecove\n");
    EXPECT_EQ(TakeStatusLines(), (Lines{"> Already have dream file, so using local copy.", "> Decompressing dream...",
                                        "> Loading dream...", "> Dream load succeeded."}));
    EXPECT_EQ(again.Finish(500), "");
}

// Yes sends "goback", No sends "brindlecove"; the transfer ends either way.
TEST_F(DreamTransferTest, FailedDownloadAsksWhetherToGoBack) {
    struct Case {
        bool yes;
        const char* sent;
    } cases[] = {{true, "goback\n"}, {false, "brindlecove\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        dreamtest::GameServerLink game;
        ASSERT_TRUE(game.Ready());
        FakeFiles::Server server;
        WriteFileServerAddress(server.Port());
        FakeFiles::Script script;
        script.welcome = "10\n";
        server.Play(script);
        Asked::answer = c.yes;
        Asked::count = 0;
        AskAfresh();  // a failure of its own, not one of a burst
        EXPECT_EQ(QuorDataManager::StartDownload("1234", 0, "vtrl_tmp\\1234"), DownloadStart::Running);
        QuorDataManager::Update(0.016f);  // not finished yet: nothing happens
        ASSERT_TRUE(WaitAllFinished());
        QuorDataManager::Update(0.016f);
        EXPECT_EQ(game.Read(strlen(c.sent)), c.sent);
        EXPECT_EQ(Asked::count, 1);
        EXPECT_EQ(TakeStatusLines(), (Lines{"> FAILED", kAborted}));
        EXPECT_TRUE(QuorDataManager::GetTransfers().empty());
        EXPECT_FALSE(FileExists("vtrl_tmp\\1234\\1234.dream"));
        server.Finish();
    }
}

// A complete archive whose map cannot be loaded takes the same failure path after unpacking.
TEST_F(DreamTransferTest, DreamWithoutItsMapFails) {
    dreamtest::GameServerLink game;
    ASSERT_TRUE(game.Ready());
    FakeFiles::Server server;
    WriteFileServerAddress(server.Port());
    server.Play(ServeArchive(DreamArchive::Header() + DreamArchive::Member("other.txt", DreamArchive::Stored, "x")));
    Asked::answer = true;
    QuorDataManager::StartDownload("1234", 0, "vtrl_tmp\\1234");
    ASSERT_TRUE(WaitAllFinished());
    QuorDataManager::Update(0.016f);
    EXPECT_EQ(game.Read(7), "goback\n");
    const Lines lines = TakeStatusLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{"> Decompressing dream...", "> Loading dream...", kAborted}));
    EXPECT_EQ(Asked::count, 1);
    // A complete archive stays with its members for the next visit.
    EXPECT_TRUE(FileExists("vtrl_tmp\\1234\\1234.dream"));
    EXPECT_TRUE(FileExists("vtrl_tmp\\1234\\other.txt"));
    server.Finish();
}

// The second failure comes in the next frame, right after the answer to the first: it takes that
// answer without a question, sends it as its own, and says so.
TEST_F(DreamTransferTest, TwoFinishedTransfersAreHandledNewestFirstOnePerUpdate) {
    dreamtest::GameServerLink game;
    ASSERT_TRUE(game.Ready());
    WriteFileServerAddress(NetTest::UnusedPort());  // both fail as they connect
    Asked::answer = true;
    EXPECT_EQ(QuorDataManager::StartDownload("1111", 0, "vtrl_tmp\\1111"), DownloadStart::Running);
    EXPECT_EQ(QuorDataManager::StartDownload("2222", 0, "vtrl_tmp\\2222"), DownloadStart::Running);
    ASSERT_TRUE(WaitAllFinished());
    std::list<QUOR::TransferInfo>& transfers = QuorDataManager::GetTransfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers.front().id, "2222");

    LogWatch errors;
    QuorDataManager::Update(0.016f);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers.front().id, "1111");
    EXPECT_TRUE(errors.Has("Note: deleting incompletely transfered file \"vtrl_tmp\\2222\\2222.dream\"\n"));
    QuorDataManager::Update(0.016f);
    EXPECT_TRUE(transfers.empty());
    QuorDataManager::Update(0.016f);
    EXPECT_EQ(Asked::count, 1);
    EXPECT_EQ(game.Read(14), "goback\ngoback\n");
    EXPECT_EQ(TakeStatusLines(), (Lines{kAborted, kAborted}));
    EXPECT_EQ(errors.Count("Dream change failed again; the answer already given is sent: goback\n"), 1)
        << errors.Added();
}

// One getter per file, named as Windows names files (case-blind): a repeat while the first still
// runs adds nothing, and writes nothing (the game-server dialogue, which names dreams, says what it
// means). A cached dream is found whatever its spelling.
TEST_F(DreamTransferTest, RepeatedStartWhileRunningStartsNothing) {
    FakeFiles::Server server;
    WriteFileServerAddress(server.Port());
    PlayStalledDownload(server);
    LogWatch errors;
    EXPECT_EQ(QuorDataManager::StartDownload("cs1", 0, "vtrl_tmp\\cs1"), DownloadStart::Running);
    for (const char* id : {"cs1", "CS1", "Cs1"})
        EXPECT_EQ(QuorDataManager::StartDownload(id, 0, std::string("vtrl_tmp\\") + id), DownloadStart::AlreadyRunning)
            << id;
    EXPECT_EQ(QuorDataManager::StartDownload("cS1", 0, "VTRL_TMP\\cS1"), DownloadStart::AlreadyRunning);
    EXPECT_EQ(QuorDataManager::GetTransfers().size(), 1u);
    EXPECT_EQ(errors.Added(), "");
    QuorDataManager::EndTransfer(QuorDataManager::GetTransfers().front());
    EXPECT_TRUE(QuorDataManager::GetTransfers().empty());
    server.Finish();

    CreateDirectoryA("vtrl_tmp", nullptr);
    CreateDirectoryA("vtrl_tmp\\cached", nullptr);
    ASSERT_TRUE(testfiles::WriteBinary("vtrl_tmp\\cached\\cached.dream", "QR01"));
    ASSERT_TRUE(testfiles::WriteBinary("vtrl_tmp\\cached\\cached.dream.size", "4"));
    EXPECT_EQ(QuorDataManager::StartDownload("CACHED", 0, "vtrl_tmp\\CACHED"), DownloadStart::Finished);
}

// Windows drops a name's trailing dots, so "cs1." would download into the folder of "cs1" and
// unpack over its files: the game server's line is refused as an id that names no folder of its
// own, and starts nothing beside the running download. The second refusal comes right after the
// answer to the first, and takes it.
TEST_F(DreamTransferTest, AnIdWithATrailingDotIsRefused) {
    dreamtest::GameServerLink game;
    ASSERT_TRUE(game.Ready());
    ASSERT_TRUE(game.LogIn());
    TakeStatusLines();
    FakeFiles::Server server;
    WriteFileServerAddress(server.Port());
    PlayStalledDownload(server);
    Asked::answer = true;
    QUOR::HandleServerLine("]q cs1");
    ASSERT_EQ(QuorDataManager::GetTransfers().size(), 1u);
    ASSERT_EQ(StatusLinesUntilDownloadBegins(),
              (Lines{"> Downloading Dream...", "> File Server welcome received.  Requesting transfer...",
                     "> Transfer request accepted.  Download beginning."}));
    LogWatch errors;
    std::string refused;
    for (const char* id : {"cs1.", "CS1."}) {
        QUOR::HandleServerLine(std::string("]q ") + id);
        refused += std::string("Error: the game server named the dream id \"") + id +
                   "\", which cannot name a folder; the dream is not loaded.\n";
    }
    refused += "Dream change failed again; the answer already given is sent: goback\n";
    EXPECT_EQ(Asked::count, 1);
    const QUOR::PlayerInfo& player = QuorDataManager::GetPlayer();
    const std::string login = "connect " + player.Name + " " + player.Password + "\ndesc " + player.Desc + "\ncolor " +
                              player.Colors + QUOR::Base95Encode(player.SpecDigit1, false) +
                              QUOR::Base95Encode(player.SpecDigit2, false) + " \n";
    EXPECT_EQ(game.Read(login.size() + 14).substr(login.size()), "goback\ngoback\n");
    EXPECT_EQ(errors.Added(), refused);
    EXPECT_EQ(TakeStatusLines(), (Lines{kAborted, kAborted}));
    ASSERT_EQ(QuorDataManager::GetTransfers().size(), 1u);
    EXPECT_EQ(QuorDataManager::GetTransfers().front().id, "cs1");
    QuorDataManager::EndTransfer(QuorDataManager::GetTransfers().front());
    server.Finish();
}

// What a dream's files cost in boxes and messages is bounded by the connection whose line named it,
// whichever route loads them and however often it is named: the "encrypted" box comes once, and
// the messages go through the connection's repeat limit (summed up when it ends). The dreams are
// in the cache, as a dream named again is; their shapes become textures of a started device. A load
// that fails takes the answer to the question that the first failure asked.
class DreamBoundsTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        m_folder.emplace("dream_bounds");
        CreateDirectoryA("data", nullptr);
        testfiles::WriteBinary("data\\quorfile_ip.txt", "127.0.0.1 " + std::to_string(NetTest::UnusedPort()) + "\n");
        QuorDataManager::SetGoBackQuestionForTest([] { return false; });
        QuorDataManager::SetGoBackClockForTest([this] { return m_now; });
    }
    void TearDown() override {
        QUOR::ResetDialogueForTests();
        QuorDataManager::SetGoBackQuestionForTest(nullptr);
        QuorDataManager::SetGoBackClockForTest(nullptr);
        dreamtest::TakeStatusLines();
        m_folder.reset();
        DeviceFixture::TearDown();
    }

    std::optional<quorfix::WorkFolder> m_folder;
    uint64_t m_now = 0;  // the clock a burst of failed loads is measured by
};

TEST_F(DreamBoundsTest, DreamsShareTheBoundsOfTheConnectionThatNamedThem) {
    const std::string secret = quorfix::MapText({"width=1", "height=1", "encoded=1", "BODY"}) +
                               quorfix::MapBody(1, 1, [](int, int) { return 1; });
    const std::string encryptedHead = "This map is encrypted.  Encrypted dreams are not yet supported:";
    auto encrypted = [&](const std::string& path) { return encryptedHead + " " + path + "\n"; };
    // Twelve images a shape archive, each into a slot no set has.
    std::vector<std::pair<int, quorfix::TestShape>> badSlots(12, {2000, quorfix::Solid(2, 2, 1)});
    std::string shapes;
    for (const char* name : {"floors", "wall", "wall_1", "wall_2", "wall_3", "wall_4", "wall_5", "wall_6", "wall_7"})
        shapes += DreamArchive::Member(std::string(name) + ".qs2", DreamArchive::Stored, quorfix::Qs2(badSlots));
    const std::string slotHead = "Erp... trying to load into an image index that's not a sane value";
    auto slot = [](const std::string& archive) {
        return "Erp... vtrl_tmp\\shapes\\" + archive +
               ".qs2... trying to load into an image index that's not a sane value... ignoring it.\n";
    };
    // A member of a method no dream uses is never on disk, so every visit unpacks it again.
    const std::string unsupportedHead = "Unsupported compression method for file";
    const std::string noDataHead = "No decompressed data generated for file:";
    auto undecodable = [&](const std::string& id, const std::string& member) {
        return unsupportedHead + " \"" + member + "\" in dream \"vtrl_tmp\\" + id + "\\" + id + ".dream\": method 7\n" +
               noDataHead + " vtrl_tmp\\" + id + "\\" + member + ", so skipping\n";
    };
    const std::string againHead = "Dream change failed again; the answer already given is sent:";
    const std::string again = againHead + " brindlecove\n";
    // An LZW member whose dictionary passes 12 bits before a code past its end: what came out is
    // shorter than the member, so every visit decodes it again.
    LzwBitWriter codes;
    codes.Put(256, 9);
    int width = 9;
    codes.Put('A', width);
    for (size_t size = 258; size < 4258;) {
        codes.Put('A', width);
        if (++size + 1 == (size_t(1) << width)) ++width;
    }
    codes.Put((1u << width) - 1, width);
    const std::vector<unsigned char> lzwBytes = codes.Finish();
    const std::string pastDictionary(lzwBytes.begin(), lzwBytes.end());
    const std::string dictionaryHead = "lzw dict: Adding even though dict is past 12 bits...";
    const std::string impossible = "The impossible happened when doing lzw decode.. code bigger than dict.";
    const std::string suspiciousHead = "Data decompression (lzw) has a suspicious size on file";
    const std::string lzwVisit = dictionaryHead + " (and 161 more)\n" + impossible + "\n" + suspiciousHead +
                                 " \"codes.bin\" in dream file: vtrl_tmp\\lzw\\lzw.dream ...\n";
    std::string many;
    for (int i = 0; i < 255; ++i)
        many += DreamArchive::Member("m" + std::to_string(i) + ".map", DreamArchive::Stored, secret);

    auto name = [](const std::string& id) { QUOR::HandleServerLine("]q " + id); };
    auto load = [](int dreams) {
        for (int i = 0; i < dreams; ++i) QuorDataManager::Update(0.016f);
    };
    struct Case {
        const char* label;
        std::function<void()> lines;  // the server's lines, and the updates that load their dreams
        int boxes;
        std::string log;
        std::string summary;  // when the connection ends
    } cases[] = {
        {"one dream named 20 times",
         [&] {
             for (int i = 0; i < 20; ++i) {
                 name("secret");
                 load(1);
             }
         },
         1, WholeRepeats(19, [&](int) { return encrypted("vtrl_tmp\\secret\\default.map") + again; }),
         RepeatSummary(encryptedHead, 19) + RepeatSummary(againHead, 19)},
        {"eight dreams in one delivery",
         [&] {
             for (int i = 0; i < 8; ++i) name("secret" + std::to_string(i));
             load(8);
         },
         1,
         // Newest first.
         WholeRepeats(
             7, [&](int i) { return encrypted("vtrl_tmp\\secret" + std::to_string(6 - i) + "\\default.map") + again; }),
         ""},
        {"a dream of 255 maps, each named by a line",
         [&] {
             name("many");
             load(1);
             for (int i = 0; i < 255; ++i) QUOR::HandleServerLine(";vtrl_tmp\\many\\m" + std::to_string(i) + ".map");
         },
         1,
         // The first line makes the textures of the default shapes (none here).
         WholeRepeats(255, [&](int i) { return encrypted("vtrl_tmp\\many\\m" + std::to_string(i) + ".map"); })
             .insert(encrypted("vtrl_tmp\\many\\m0.map").size(), "No floors could be loaded for patches\\default\\!\n"),
         RepeatSummary(encryptedHead, 255)},
        {"a dream of nine archives of bad slots named 20 times",
         [&] {
             for (int i = 0; i < 20; ++i) {
                 name("shapes");
                 load(1);
             }
         },
         0,
         WholeRepeats(12, [&](int) { return slot("floors"); }) + "No floors could be loaded for vtrl_tmp\\shapes\\!\n",
         RepeatSummary(slotHead, 9 * 12)},
        {"a dream of an undecodable member named 20 times",
         [&] {
             for (int i = 0; i < 20; ++i) {
                 name("members");
                 load(1);
             }
         },
         0,
         WholeRepeats(20, [&](int) { return undecodable("members", "notes.bin"); })
             .insert(undecodable("members", "notes.bin").size(),
                     "No floors could be loaded for vtrl_tmp\\members\\!\n"),
         RepeatSummary(unsupportedHead, 20) + RepeatSummary(noDataHead, 20)},
        {"a dream of an LZW member past its dictionary named 20 times",
         [&] {
             for (int i = 0; i < 20; ++i) {
                 name("lzw");
                 load(1);
             }
         },
         0,
         WholeRepeats(20, [&](int) { return lzwVisit; })
             .insert(lzwVisit.size(), "No floors could be loaded for vtrl_tmp\\lzw\\!\n"),
         RepeatSummary(dictionaryHead, 20) + RepeatSummary(impossible, 20) + RepeatSummary(suspiciousHead, 20)},
    };
    auto cache = [](const std::string& id, const std::string& members) {
        const std::string archive = DreamArchive::Header() + members;
        CreateDirectoryA("vtrl_tmp", nullptr);
        CreateDirectoryA(("vtrl_tmp\\" + id).c_str(), nullptr);
        const std::string path = "vtrl_tmp\\" + id + "\\" + id + ".dream";
        testfiles::WriteBinary(path, archive);
        testfiles::WriteBinary(path + ".size", std::to_string(archive.size()));
    };
    cache("secret", DreamArchive::Member("default.map", DreamArchive::Stored, secret));
    for (int i = 0; i < 8; ++i)
        cache("secret" + std::to_string(i), DreamArchive::Member("default.map", DreamArchive::Stored, secret));
    cache("many", DreamArchive::Member("default.map", DreamArchive::Stored, secret) + many);
    cache("shapes", DreamArchive::Member("default.map", DreamArchive::Stored, DreamArchive::SmallMap()) + shapes);
    cache("members", DreamArchive::Member("default.map", DreamArchive::Stored, DreamArchive::SmallMap()) +
                         DreamArchive::Member("notes.bin", 7, "notes"));
    cache("lzw", DreamArchive::Member("default.map", DreamArchive::Stored, DreamArchive::SmallMap()) +
                     DreamArchive::Entry("codes.bin", DreamArchive::Lzw, DreamArchive::Invert(pastDictionary)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QUOR::ResetDialogueForTests();
        m_now += 60000;  // a minute after the last row: its first failed load asks
        LogWatch log;
        {
            dreamtest::GameServerLink game;
            ASSERT_TRUE(game.Ready());
            ASSERT_TRUE(game.LogIn());
            quorfix::BoxAnswerer boxes("Evil Encrypted Dreams...");
            c.lines();
            EXPECT_TRUE(QuorDataManager::GetTransfers().empty());
            EXPECT_EQ(boxes.Answered(), c.boxes);
            EXPECT_EQ(log.NewText(), c.log);
        }
        EXPECT_EQ(log.NewText(), c.summary);
    }
}

// A dream belongs to the connection whose line named it: when it loads after that connection is
// gone, it still shows that connection's one box and writes through its limit, whose counts come
// when the last of its dreams has loaded. A new connection has bounds of its own, and the dreams the
// old one named do not take them.
TEST_F(DreamBoundsTest, DreamsKeepTheBoundsOfAConnectionThatIsGone) {
    const std::string secret = quorfix::MapText({"width=1", "height=1", "encoded=1", "BODY"}) +
                               quorfix::MapBody(1, 1, [](int, int) { return 1; });
    const std::string encryptedHead = "This map is encrypted.  Encrypted dreams are not yet supported:";
    const std::string unsupportedHead = "Unsupported compression method for file";
    const std::string noDataHead = "No decompressed data generated for file:";
    // Two members of a method no dream uses: two messages of each kind a dream.
    auto undecodable = [&](const std::string& id) {
        std::string text;
        for (const char* member : {"a.bin", "b.bin"})
            text += unsupportedHead + " \"" + member + "\" in dream \"vtrl_tmp\\" + id + "\\" + id +
                    ".dream\": method 7\n" + noDataHead + " vtrl_tmp\\" + id + "\\" + member + ", so skipping\n";
        return text;
    };
    auto cache = [&](const std::string& id) {
        const std::string archive = DreamArchive::Header() + DreamArchive::Member("a.bin", 7, "a") +
                                    DreamArchive::Member("b.bin", 7, "b") +
                                    DreamArchive::Member("default.map", DreamArchive::Stored, secret);
        CreateDirectoryA("vtrl_tmp", nullptr);
        CreateDirectoryA(("vtrl_tmp\\" + id).c_str(), nullptr);
        const std::string path = "vtrl_tmp\\" + id + "\\" + id + ".dream";
        testfiles::WriteBinary(path, archive);
        testfiles::WriteBinary(path + ".size", std::to_string(archive.size()));
    };
    for (int i = 0; i < 8; ++i) cache("gone" + std::to_string(i));
    cache("next");
    // A frame of the main scene: the dialogue polls, then one finished dream loads.
    auto frame = [] {
        QUOR::PollServer();
        QuorDataManager::Update(0.016f);
    };

    QUOR::ResetDialogueForTests();
    LogWatch log;
    quorfix::BoxAnswerer boxes("Evil Encrypted Dreams...");
    std::optional<dreamtest::GameServerLink> first;
    first.emplace();
    ASSERT_TRUE(first->Ready());
    ASSERT_TRUE(first->LogIn());
    dreamtest::TakeStatusLines();
    for (int i = 0; i < 8; ++i) QUOR::HandleServerLine("]q gone" + std::to_string(i));
    ASSERT_EQ(QuorDataManager::GetTransfers().size(), 8u);
    dreamtest::TakeStatusLines();
    ASSERT_TRUE(first->Close());
    QUOR::PollServer();
    EXPECT_EQ(dreamtest::TakeStatusLines(), Lines{"(Lost Connection to game server)"});
    for (int i = 0; i < 4; ++i) frame();
    // Another connection while four of them wait.
    first.reset();
    dreamtest::GameServerLink second;
    ASSERT_TRUE(second.Ready());
    ASSERT_TRUE(second.LogIn());
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_TRUE(QuorDataManager::GetTransfers().empty());
    EXPECT_EQ(boxes.Answered(), 1);
    // Newest first; the limit's ten whole lines of a kind are spent by the fifth dream. The first
    // failed load asks, the others take its answer.
    std::string gone;
    for (int n = 0; n < 8; ++n) {
        const std::string id = "gone" + std::to_string(7 - n);
        if (n < 5) gone += undecodable(id);
        if (n > 0)
            gone += encryptedHead + " vtrl_tmp\\" + id +
                    "\\default.map\nDream change failed again; the answer already given is sent: brindlecove\n";
    }
    EXPECT_EQ(log.NewText(), gone + RepeatSummary(unsupportedHead, 16) + RepeatSummary(noDataHead, 16));

    // The new connection's first dream, named a minute later, shows its own box and its lines whole.
    m_now += 60000;
    QUOR::HandleServerLine("]q next");
    frame();
    EXPECT_EQ(boxes.Answered(), 2);
    EXPECT_EQ(log.NewText(), undecodable("next"));
}

// The transfers that hold a getter are bounded: a dream named beyond the bound starts nothing (a
// cached one neither), a repeat is still told as a repeat, and a place that frees takes the next
// one as before. Ending a transfer whose file server never answers (as when the program closes)
// takes no longer than a moment, each of them: the attempts run side by side, so one ending that
// waited for its attempt would find every other attempt over.
TEST_F(DreamTransferTest, TransfersBeyondTheBoundStartNothing) {
    // An ending that waited would wait minutes (the system gives up on a silent server after about
    // two): the watch ends the test program well before, far above what a busy machine takes.
    const auto endAtOnce = [](const QUOR::TransferInfo& record) {
        testutil::HangWatch watch("ending transfer " + record.id, 20000);
        QuorDataManager::EndTransfer(record);
    };
    NetTest::SilentServer silent;
    WriteFileServerAddress(silent.Port());
    CreateDirectoryA("vtrl_tmp", nullptr);
    CreateDirectoryA("vtrl_tmp\\cached", nullptr);
    ASSERT_TRUE(testfiles::WriteBinary("vtrl_tmp\\cached\\cached.dream", "QR01"));
    ASSERT_TRUE(testfiles::WriteBinary("vtrl_tmp\\cached\\cached.dream.size", "4"));
    std::list<QUOR::TransferInfo>& transfers = QuorDataManager::GetTransfers();
    for (size_t i = 0; i < QuorDataManager::kMaxTransfers; ++i) {
        const std::string id = "d" + std::to_string(i);
        ASSERT_EQ(QuorDataManager::StartDownload(id, 0, "vtrl_tmp\\" + id), DownloadStart::Running) << id;
    }
    LogWatch errors;
    struct Case {
        const char* id;
        DownloadStart start;
    } full[] = {
        {"d8", DownloadStart::TooMany}, {"cached", DownloadStart::TooMany}, {"d3", DownloadStart::AlreadyRunning}};
    for (const Case& c : full) {
        EXPECT_EQ(QuorDataManager::StartDownload(c.id, 0, std::string("vtrl_tmp\\") + c.id), c.start) << c.id;
        EXPECT_EQ(transfers.size(), QuorDataManager::kMaxTransfers) << c.id;
        EXPECT_EQ(transfers.front().id, "d7") << c.id;
    }
    EXPECT_EQ(errors.Added(), "");
    EXPECT_TRUE(TakeStatusLines().empty());

    endAtOnce(transfers.back());
    EXPECT_EQ(QuorDataManager::StartDownload("cached", 0, "vtrl_tmp\\cached"), DownloadStart::Finished);
    EXPECT_EQ(transfers.front().id, "cached");
    EXPECT_EQ(QuorDataManager::StartDownload("d9", 0, "vtrl_tmp\\d9"), DownloadStart::TooMany);

    const DWORD start = GetTickCount();
    while (!transfers.empty()) endAtOnce(transfers.front());
    EXPECT_LT(GetTickCount() - start, 5000u) << "ending the transfers waited for their connection attempts";
}

TEST_F(DreamTransferTest, EndingATransferThatExistsOrNot) {
    WriteFileServerAddress(NetTest::UnusedPort());
    QuorDataManager::StartDownload("1111", 0, "vtrl_tmp\\1111");
    struct Case {
        uint32_t type;
        uint8_t direction;
        const char* id;
        const char* lines;
    } cases[] = {
        {0, 0, "9999",
         "Attempt to end a transfer that doesn't exist.\n  -transfer type: download dream\n"
         "  -transfer ID: 9999\n  -call stack:\n"},
        {1, 1, "1111",
         "Attempt to end a transfer that doesn't exist.\n  -transfer type: upload portrait\n"
         "  -transfer ID: 1111\n  -call stack:\n"},
    };
    for (const Case& c : cases) {
        QUOR::TransferInfo record;
        record.type = c.type;
        record.direction = c.direction;
        record.id = c.id;  // no getter: equal to nothing in the list
        LogWatch errors;
        QuorDataManager::EndTransfer(record);
        EXPECT_TRUE(errors.Has(c.lines)) << errors.Added();
        ASSERT_EQ(QuorDataManager::GetTransfers().size(), 1u);
        EXPECT_EQ(QuorDataManager::GetTransfers().front().id, "1111");
    }

    // The list's own record: its getter is freed (taking its incomplete archive), then the record goes.
    const QUOR::TransferInfo own = QuorDataManager::GetTransfers().front();
    EXPECT_STREQ(CMemMan::Global().DeclarationOf(own.getter), "QUOR::FileGetter(id,path)");
    LogWatch errors;
    QuorDataManager::EndTransfer(own);
    EXPECT_TRUE(QuorDataManager::GetTransfers().empty());
    EXPECT_EQ(CMemMan::Global().DeclarationOf(own.getter), nullptr);
    EXPECT_TRUE(errors.Has("Note: deleting incompletely transfered file \"vtrl_tmp\\1111\\1111.dream\"\n"))
        << errors.Added();
    EXPECT_FALSE(errors.Has("doesn't exist")) << errors.Added();
}

}  // namespace

// Game-server dialogue: Base95, avatar frames, the typed-line rewrite, the names refused as paths,
// and the line handling of each phase against a loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFixture.h"
#include "NetClient.h"
#include "QuorDataManager.h"
#include "QuorDialogue.h"
#include "QuorFixtures.h"
#include "QuorGfxLoader.h"
#include "QuorRenderer.h"
#include "TestFiles.h"
#include "Utilities.h"
#include "engine/NetTestSupport.h"

namespace {

using NetTest::LoopbackPeer;
using NetTest::WaitUntil;
using testfiles::LogWatch;
using testfiles::RepeatSummary;
using testfiles::WholeRepeats;

std::vector<std::string> PopStatusLines() {
    std::vector<std::string> lines;
    std::string line;
    while (QuorDataManager::PopStatusLine(line)) lines.push_back(line);
    return lines;
}

TEST(Base95, ValuesAndExamples) {
    struct Case {
        std::string text;
        int32_t value;
    } cases[] = {
        {"", 0},
        {" ", 0},
        {"  ", 0},
        {"!", 1},
        {" !", 1},
        {"! ", 95},
        {"~", 94},
        {"~~", 9024},
        {"!!!", 9121},
        {std::string("\xC8", 1), -88},
        {std::string("!\xC8", 2), 7},
    };
    for (const Case& c : cases) EXPECT_EQ(QUOR::Base95Decode(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(QUOR::Base95DecodeChar('\0'), 0);
    EXPECT_EQ(QUOR::Base95DecodeChar(' '), 0);
    EXPECT_EQ(QUOR::Base95DecodeChar('~'), 94);
    EXPECT_EQ(QUOR::Base95DecodeChar('\xC8'), -88);
    EXPECT_EQ(QUOR::Base95Encode(9024, true), "~~");
    EXPECT_EQ(QUOR::Base95Encode(95, true), "! ");
    EXPECT_EQ(QUOR::Base95Encode(0, true), "  ");
    EXPECT_EQ(QUOR::Base95Encode(5, false), "%");
    EXPECT_EQ(QUOR::Base95Encode(100, false), "%");
    for (int32_t n = 0; n <= 9024; ++n) ASSERT_EQ(QUOR::Base95Decode(QUOR::Base95Encode(n, true)), n);
    for (int32_t n = 0; n <= 94; ++n) ASSERT_EQ(QUOR::Base95Decode(QUOR::Base95Encode(n, false)), n);
}

TEST(AvatarFrame, WorkedValues) {
    struct Case {
        int32_t frame;
        int group, set, pose, facing;
    } cases[] = {
        {1, 0, 0, 0, 2},   {18, 0, 0, 1, 3}, {21, 1, 0, 0, 2},  {513, 0, 2, 0, 0}, {17, 0, 0, 1, 2},
        {20, 0, 0, 1, 1},  {2, 0, 0, 3, 2},  {3, 0, 0, 2, 2},   {4, 0, 0, 4, 2},   {5, 0, 0, 0, 3},
        {9, 0, 0, 0, 1},   {13, 0, 0, 0, 0}, {100, 4, 0, 1, 1}, {101, 5, 0, 0, 2}, {120, 5, 0, 1, 1},
        {601, 5, 2, 0, 2}, {41, 2, 0, 0, 2}, {80, 3, 0, 1, 1},  {6, 0, 0, 3, 3},   {7, 0, 0, 2, 3},
    };
    for (const Case& c : cases) {
        QUOR::AvatarInfo a;
        a.facing = 9;
        QUOR::ParseAvatarFrame("0123456789", QUOR::Base95Encode(c.frame, true), a);
        EXPECT_EQ(a.frameGroup, c.group) << "frame " << c.frame;
        EXPECT_EQ(a.frameSet, c.set) << "frame " << c.frame;
        EXPECT_EQ(a.pose, c.pose) << "frame " << c.frame;
        EXPECT_EQ(a.facing, c.facing) << "frame " << c.frame;
        EXPECT_EQ(a.colour[0], '0' - 32);
        EXPECT_EQ(a.colour[9], '9' - 32);
    }
}

TEST(AvatarFrame, ZeroShortAndUnparsableFrames) {
    QUOR::AvatarInfo a;
    QUOR::ParseAvatarFrame("!!!!!!!!!!", "  ", a);  // frame 0: only the colour
    EXPECT_EQ(a.colour[5], 1);
    EXPECT_EQ(a.frameGroup + a.frameSet + a.pose + a.facing, 0);

    QUOR::AvatarInfo b;
    b.colour[0] = 7;
    QUOR::ParseAvatarFrame("short", "!", b);  // nine colours or fewer, one frame character: nothing
    EXPECT_EQ(b.colour[0], 7);
    EXPECT_EQ(b.frameGroup + b.frameSet + b.pose + b.facing, 0);

    // Beyond group 5's twenty frames: the warning, then the remainder of 21.
    QUOR::ResetDialogueForTests();  // the connection's first warnings are written whole
    LogWatch log;
    QUOR::AvatarInfo c;
    QUOR::ParseAvatarFrame("", QUOR::Base95Encode(125, true), c);
    EXPECT_EQ(log.Added(), "Warning: Animation frame could not be correctly parsed: 125\n");
    EXPECT_EQ(c.frameGroup, 5);
    EXPECT_EQ(c.pose, 4);
    EXPECT_EQ(c.facing, 2);
}

TEST(Dialogue, StripControlCharsKeeps32To126) {
    EXPECT_EQ(QUOR::StripControlChars(std::string("a\rb\x01"
                                                  "c\x7F\xE9 d~\n",
                                                  11)),
              "abc d~");
    EXPECT_EQ(QUOR::StripControlChars(""), "");
}

TEST(Dialogue, TypedLineRewrite) {
    struct Case {
        const char* typed;
        const char* sent;
    } cases[] = {
        {"hello", "\"hello\n"}, {"`emote text", "emote text\n"}, {"/bob hi there", "wh bob hi there\n"},
        {":waves", ":waves\n"}, {"\"quoted", "\"\"quoted\n"},    {"`", "\n"},
        {"/", "wh \n"},
    };
    for (const Case& c : cases) EXPECT_EQ(QUOR::RewriteTypedLine(c.typed), c.sent) << c.typed;
}

TEST(Dialogue, NamesRefusedAsPaths) {
    struct Case {
        std::string name;
        bool id, path;
    } cases[] = {
        {"dream42", true, true},
        {"abc!~", true, true},
        {"", false, false},
        {"a\\b", false, true},  // a sub-folder is a fine map path, never an id
        {"a/b", false, true},
        {"..", false, false},
        {"a..b", false, true},
        {"maps\\..\\..\\x", false, false},
        {"maps/../x", false, false},
        {"maps\\...\\x", false, false},
        {"maps\\. .\\x", false, false},
        {"maps\\.\\x.map", false, true},
        {"c:x", false, false},
        {"C:\\windows\\x", false, false},
        {"\\\\server\\share", false, false},
        {"\\x", false, false},
        {"/x", false, false},
        {"dream\r", false, true},  // a CR LF server line leaves its CR on the id
        {"a b", false, true},
        {std::string("a\x7F", 2), false, true},
        {std::string("a\xE9", 2), false, true},
        {"maps\\.. \\x", false, false},
        {"maps\\.  .\\x", false, false},
        {"nul", false, false},  // device names open a device, never a file in the folder
        {"maps\\CON.map", false, false},
        {"com1.txt", false, false},
        {"lpt9 .map", false, false},
        {"AUX", false, false},
        {"com10.map", true, true},
        {"console.map", true, true},
        {"nulls\\x", false, true},
        // Reserved as well: the digit 0, and the superscripts 1 to 3 in cp1252 and in UTF-8.
        {"COM0", false, false},
        {"lpt0.txt", false, false},
        {"maps\\Com\xB9", false, false},
        {"COM\xB2.map", false, false},
        {"lpt\xB3 .map", false, false},
        {"com\xC2\xB9", false, false},
        {"LPT\xC2\xB2.txt", false, false},
        {"maps\\lpt\xC2\xB3", false, false},
        {"com\xB4", false, true},
        {"lpt\xC2\xB4", false, true},
        {"com\xC2", false, true},
        {"com00", true, true},
        // Every other character Windows refuses in a file name: such an id names no archive.
        {"w?1", false, true},
        {"w*", false, true},
        {"a<b", false, true},
        {"a>b", false, true},
        {"a\"b", false, true},
        {"a|b", false, true},
        {"dream\x01", false, true},
        {"dream\x1F", false, true},
        // Windows drops a step's trailing dots: such an id would name another id's folder.
        {"cs1.", false, true},
        {".", false, true},
        {"a.b", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QUOR::IsSafeDreamId(c.name), c.id) << "id \"" << c.name << '"';
        EXPECT_EQ(IsSafeRelativePath(c.name), c.path) << "path \"" << c.name << '"';
    }
}

// A client connected to a loopback peer and registered with the dialogue; over a started graphics
// foundation when the lines load graphics (Base is DeviceFixture).
template <class Base>
class LoopbackDialogue : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        QUOR::ResetDialogueForTests();
        PopStatusLines();
        QUOR::PlayerInfo& p = QuorDataManager::GetPlayer();
        p.Name = "Tester";
        p.Password = "Pass word";
        p.Desc = "A quiet one";
        p.Colors = "!\"#$%&'()*";
        p.SpecDigit1 = 1;
        p.SpecDigit2 = 94;
        ASSERT_TRUE(m_peer.Listening());
        ASSERT_TRUE(m_client.Connect("127.0.0.1", m_peer.Port()));
        ASSERT_TRUE(m_peer.Accept());
        QUOR::SetNetClient(&m_client);
    }
    void TearDown() override {
        QUOR::ResetDialogueForTests();
        QuorDataManager::SetGoBackQuestionForTest(nullptr);
        QuorDataManager::SetGoBackClockForTest(nullptr);
        QuorDataManager::ClearAvatars();
        QuorDataManager::ClearMarkers();
        Base::TearDown();
    }
    // Sends bytes and polls once they have all arrived, as one delivery.
    void Deliver(const std::string& bytes) {
        const unsigned before = m_client.PendingBytes();
        m_peer.Send(bytes);
        ASSERT_TRUE(WaitUntil([&] { return m_client.PendingBytes() >= before + bytes.size(); }));
        QUOR::PollServer();
    }
    // The next bytes the client sent; "" when nothing arrives within the wait.
    std::string Sent(size_t count) { return m_peer.ReadExactly(count); }
    // Nothing was sent before this marker.
    void ExpectNothingSent() {
        ASSERT_TRUE(QUOR::SendLine("marker"));
        EXPECT_EQ(Sent(7), "marker\n");
    }
    void LogIn() {
        Deliver("Welcome\nEND\n");
        ASSERT_EQ(Sent(25), "connect Tester Pass word\n");
        Deliver("Describe yourself &&&&&&&&&&&&&\n");
        ASSERT_EQ(Sent(18 + 19), "desc A quiet one\ncolor !\"#$%&'()*!~ \n");
        PopStatusLines();
    }

    NetTest::WinSock m_winsock;
    LoopbackPeer m_peer;
    NET::Client m_client;
};

using DialogueOnLoopback = LoopbackDialogue<::testing::Test>;
using DialogueWithGraphics = LoopbackDialogue<DeviceFixture>;

TEST_F(DialogueOnLoopback, LoginLinesAndTraffic) {
    Deliver("Hello\nThis is the greeting END of it\nafter END\n");
    EXPECT_EQ(PopStatusLines(), (std::vector<std::string>{"Hello", "This is the greeting END of it", "after END"}));
    // The first line holding "END" in the greeting sends the login line; the connection logs in once.
    EXPECT_EQ(Sent(25), "connect Tester Pass word\n");
    Deliver("Nope.\n&&&&&&&&&&&& twelve\n");
    ExpectNothingSent();
    EXPECT_TRUE(PopStatusLines().empty());
    Deliver("x&&&&&&&&&&&&&x\n");
    EXPECT_EQ(Sent(37), "desc A quiet one\ncolor !\"#$%&'()*!~ \n");

    std::vector<std::pair<std::string, bool>> traffic;
    std::string text;
    bool incoming = false;
    while (QUOR::PopTrafficLine(text, incoming)) traffic.emplace_back(text, incoming);
    ASSERT_EQ(traffic.size(), 10u);
    EXPECT_EQ(traffic[0], std::make_pair(std::string("Hello"), true));
    EXPECT_EQ(traffic[2], std::make_pair(std::string("connect Tester Pass word\n"), false));
    EXPECT_EQ(traffic[3], std::make_pair(std::string("after END"), true));
    EXPECT_EQ(traffic[9], std::make_pair(std::string("color !\"#$%&'()*!~ \n"), false));
}

TEST_F(DialogueOnLoopback, GreetingSplitAcrossDeliveriesGivesNoLogin) {
    Deliver("Welcome\nEN");
    EXPECT_EQ(PopStatusLines(), std::vector<std::string>{"Welcome"});
    Deliver("D\n&&&&&&&&&&&&&\n");  // the greeting phase is over: "END" is ignored, the '&' line answered
    EXPECT_TRUE(PopStatusLines().empty());
    EXPECT_EQ(Sent(37), "desc A quiet one\ncolor !\"#$%&'()*!~ \n");
}

TEST_F(DialogueOnLoopback, AmpersandLineInTheGreetingDeliveryIsOnlyShown) {
    Deliver("Hi\nEND\n&&&&&&&&&&&&&\n");
    EXPECT_EQ(PopStatusLines(), (std::vector<std::string>{"Hi", "END", "&&&&&&&&&&&&&"}));
    EXPECT_EQ(Sent(25), "connect Tester Pass word\n");
    ExpectNothingSent();
}

TEST_F(DialogueOnLoopback, PartialLinesWaitForTheirLineFeed) {
    LogIn();
    Deliver("(one\n(tw");
    EXPECT_EQ(PopStatusLines(), std::vector<std::string>{"one"});
    Deliver("o\r\n");
    EXPECT_EQ(PopStatusLines(), std::vector<std::string>{"two"});
}

TEST_F(DialogueOnLoopback, OverlongLinesAreDroppedWithOneWarning) {
    LogIn();
    LogWatch log;
    // Without a line feed, over several deliveries: dropped up to its line feed.
    Deliver("(" + std::string(40000, 'a'));
    Deliver(std::string(40000, 'b'));
    Deliver(std::string(40000, 'c') + "\n(after\n");
    EXPECT_EQ(PopStatusLines(), std::vector<std::string>{"after"});
    // Whole in one delivery.
    Deliver("(" + std::string(QUOR::kMaxServerLine, 'd') + "\n(" + std::string(QUOR::kMaxServerLine - 1, 'e') + "\n");
    std::vector<std::string> lines = PopStatusLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(QUOR::kMaxServerLine - 1, 'e'));
    // The first ones of a connection are written whole; the others are counted when it ends.
    const std::string warning = "Warning: a line from the game server is longer than 65536 bytes; it is dropped.";
    EXPECT_EQ(log.NewText(), warning + "\n" + warning + "\n");
    for (int i = 0; i < 11; ++i) Deliver("(" + std::string(QUOR::kMaxServerLine + 1, 'f') + "\n");
    EXPECT_EQ(log.NewText(), WholeRepeats(8, [&](int) { return warning + "\n"; }));
    QUOR::SetNetClient(nullptr);
    EXPECT_EQ(log.NewText(), warning + " ... (and 3 more)\n");
}

TEST_F(DialogueOnLoopback, TrafficKeepsTheNewestThousandLines) {
    LogIn();
    std::string burst;
    for (int i = 0; i < 1500; ++i) burst += "zz" + std::to_string(i) + "\n";
    Deliver(burst);
    std::string text, first;
    bool incoming = false;
    int count = 0;
    while (QUOR::PopTrafficLine(text, incoming)) {
        if (count++ == 0) first = text;
    }
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(first, "zz500");
    EXPECT_EQ(text, "zz1499");
}

TEST_F(DialogueOnLoopback, LostConnectionAfterLoginIsReportedOnce) {
    LogIn();
    m_peer.Send("(last words\n");
    m_peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return !m_client.IsConnected(); }));
    QUOR::PollServer();
    QUOR::PollServer();
    EXPECT_EQ(PopStatusLines(), (std::vector<std::string>{"last words", "(Lost Connection to game server)"}));
    std::string text;
    bool incoming;
    EXPECT_FALSE(QUOR::PopTrafficLine(text, incoming));  // only while connected
    EXPECT_FALSE(QUOR::SendLine("late"));
}

TEST_F(DialogueOnLoopback, LostConnectionBeforeLoginIsSilent) {
    Deliver("Welcome\nEND\n");
    PopStatusLines();
    m_peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return !m_client.IsConnected(); }));
    QUOR::PollServer();
    EXPECT_TRUE(PopStatusLines().empty());
}

TEST_F(DialogueOnLoopback, MovesAndLooks) {
    LogIn();
    const char* moves[] = {"m 9\n", "m 7\n", "m 1\n", "m 3\n", ">\n", "<\n"};
    for (int d = 0; d < 6; ++d) {
        EXPECT_TRUE(QUOR::SendMove(d));
        EXPECT_EQ(Sent(strlen(moves[d])), moves[d]) << "direction " << d;
    }
    EXPECT_FALSE(QUOR::SendMove(6));
    EXPECT_FALSE(QUOR::SendMove(-1));
    ExpectNothingSent();

    struct Cell {
        int gx, gy;
    } cells[] = {{5, 100}, {0, 0}, {-1, 0}, {0, -1}, {20000, 0}, {0, 20000}, {9024, 9024}, {9025, 3}};
    for (const Cell& c : cells) {
        int x = 0, y = 0;
        QUOR::MapGridToGame(c.gx, c.gy, &x, &y);
        const bool inRange = x >= 0 && x <= 9024 && y >= 0 && y <= 9024;
        EXPECT_EQ(QUOR::SendLook(c.gx, c.gy), inRange) << c.gx << "," << c.gy;
        if (inRange) {
            EXPECT_EQ(Sent(7), "l " + QUOR::Base95Encode(x, true) + QUOR::Base95Encode(y, true) + "\n");
        }
    }
    ExpectNothingSent();
}

std::string Coords(int x, int y) { return QUOR::Base95Encode(x, true) + QUOR::Base95Encode(y, true); }

void ExpectCell(int x, int y, int* gx, int* gy) { QUOR::MapGameToGrid(x, y, gx, gy); }

TEST_F(DialogueOnLoopback, ServerTableAtItsMinimumLengthsAndOneLess) {
    LogIn();
    auto& avatars = QuorDataManager::GetAvatars();
    auto& markers = QuorDataManager::GetMarkers();
    int gx = 0, gy = 0;

    // Status rows.
    QUOR::HandleServerLine("Nope.");
    QUOR::HandleServerLine("Invalid Name or password.");
    QUOR::HandleServerLine("Nope");
    QUOR::HandleServerLine("Nope. ");
    QUOR::HandleServerLine("(");
    QUOR::HandleServerLine("(a");
    QUOR::HandleServerLine("[x\r");
    QUOR::HandleServerLine("");
    EXPECT_EQ(PopStatusLines(), (std::vector<std::string>{"Server reported error while trying to log in.",
                                                          "Server reported error while trying to log in.", "a", "x"}));

    // '<' puts an avatar (17), '/' moves one (21), ')' removes one (5).
    const std::string colours = "!\"#$%&'()*";
    const std::string frame18 = QUOR::Base95Encode(18, true);
    QUOR::HandleServerLine("<" + colours + Coords(10, 20) + frame18.substr(0, 1));  // 16
    EXPECT_TRUE(avatars.empty());
    QUOR::HandleServerLine("<" + colours + Coords(10, 20) + frame18);
    ASSERT_EQ(avatars.size(), 1u);
    ExpectCell(10, 20, &gx, &gy);
    EXPECT_EQ(avatars.front().x, gx);
    EXPECT_EQ(avatars.front().y, gy);
    EXPECT_EQ(avatars.front().pose, 1);
    EXPECT_EQ(avatars.front().facing, 3);
    EXPECT_EQ(avatars.front().colour[9], 10);

    QUOR::HandleServerLine("/" + colours + Coords(11, 21) + frame18 + Coords(10, 20).substr(0, 3));  // 20
    QUOR::AvatarInfo* found = nullptr;
    ExpectCell(10, 20, &gx, &gy);
    EXPECT_TRUE(QuorDataManager::FindAvatarAt(gx, gy, &found));
    QUOR::HandleServerLine("/" + colours + Coords(11, 21) + "  " + Coords(10, 20));
    ASSERT_EQ(avatars.size(), 1u);
    ExpectCell(11, 21, &gx, &gy);
    EXPECT_EQ(avatars.front().x, gx);
    EXPECT_EQ(avatars.front().pose, 0) << "frame 0 leaves the fields at 0";

    QUOR::HandleServerLine(")" + Coords(11, 21).substr(0, 3));
    EXPECT_EQ(avatars.size(), 1u);
    QUOR::HandleServerLine(")" + Coords(11, 21) + "\r");  // the CR counts in the length only
    EXPECT_TRUE(avatars.empty());

    // The view centre (5).
    QuorDataManager::SetViewCenter(-7, -7);
    QUOR::HandleServerLine("@" + Coords(30, 40).substr(0, 3));
    int vx = 0, vy = 0;
    QuorDataManager::GetViewCenter(vx, vy);
    EXPECT_EQ(vx, -7);
    QUOR::HandleServerLine("@" + Coords(30, 40));
    QuorDataManager::GetViewCenter(vx, vy);
    ExpectCell(30, 40, &gx, &gy);
    EXPECT_EQ(vx, gx);
    EXPECT_EQ(vy, gy);

    // Markers: "]s" (8) and "]t" (6).
    QUOR::HandleServerLine("]s" + Coords(3, 4) + "x");  // 7
    EXPECT_TRUE(markers.empty());
    QUOR::HandleServerLine("]s" + Coords(3, 4) + "xy");
    QUOR::HandleServerLine("]s" + Coords(5, 6) + "xyGate to  the north");
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers.front().firstText, "");
    EXPECT_EQ(markers.front().secondText, "");
    EXPECT_EQ(markers.back().firstText, "Gate");
    EXPECT_EQ(markers.back().secondText, "tothenorth");
    ExpectCell(5, 6, &gx, &gy);
    EXPECT_EQ(markers.back().x, gx);
    QUOR::HandleServerLine("]t" + Coords(3, 4).substr(0, 3));
    EXPECT_EQ(markers.size(), 2u);
    QUOR::HandleServerLine("]t" + Coords(3, 4));
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers.front().firstText, "Gate");

    // Lines that match no row change nothing.
    for (const char* ignored : {"]x123456789", "]", "]c", "]cc", "zzzzzzzz", "/short", "1abc", ">abc"})
        QUOR::HandleServerLine(ignored);
    EXPECT_EQ(markers.size(), 1u);
    EXPECT_TRUE(PopStatusLines().empty());
    ExpectNothingSent();
}

// Floods a server can send. Each list stays bounded with one warning, the login line goes out once,
// a message that every line would repeat is written whole the first few times, with the count of the
// others when the connection ends, a box that every line would open comes once, a map named again
// is not read again, and the transfers that dreams start stay bounded. The lines run in a folder of
// their own, whose file server never answers.
TEST_F(DialogueWithGraphics, FloodsAreBounded) {
    NetTest::SilentServer files;
    quorfix::WorkFolder folder("dialogue_floods");
    CreateDirectoryA("data", nullptr);
    ASSERT_TRUE(quorfix::Write("data\\quorfile_ip.txt", "127.0.0.1 " + std::to_string(files.Port()) + "\n"));
    ASSERT_TRUE(quorfix::Write("notamap.txt", "Hello, I am no map.\n"));
    ASSERT_TRUE(quorfix::Write("secret.map", quorfix::MapText({"width=1", "height=1", "encoded=1", "BODY"}) +
                                                 quorfix::MapBody(1, 1, [](int, int) { return 1; })));
    // A header without a body, of a grid of 5000 x 5000 cells whose far columns fall outside it.
    ASSERT_TRUE(quorfix::Write("wide.map", quorfix::MapText(quorfix::SizeHeader(2000, 500))));
    ASSERT_TRUE(quorfix::SetWrittenAgo("wide.map", 3600));
    int wideOutside = 0;
    for (int x = 0; x < 2000; ++x)
        for (int y = 0; y < 500; ++y) wideOutside += (y + 1) / 2 + 2 * 500 - x < 0;
    const std::string outsideHead = "coord less than 0 after deskew transform while loading map";
    QuorDataManager::SetGoBackQuestionForTest([] { return true; });
    // The clock stands still: the lines of a row are one burst however long the machine takes over them.
    QuorDataManager::SetGoBackClockForTest([] { return uint64_t{0}; });
    const std::string colours = "!\"#$%&'()*";
    const std::string frameWarning = "Warning: Animation frame could not be correctly parsed:";
    const std::string tooMany =
        "Warning: the game server named a dream while 8 are being downloaded, so it is ignored:";
    const std::string again = "Warning: Dream already being downloaded, so the repeated request is ignored:";
    const std::string againHead = "Dream change failed again; the answer already given is sent:";
    const auto refusedId = [](int i) {
        static const char* const kShown[] = {"?", "*", "<", ">", "\"", "|", "\\x01", "\\x1F"};
        return "Error: the game server named the dream id \"w" + std::string(kShown[i % 8]) + std::to_string(i) +
               "\", which cannot name a folder; the dream is not loaded.\n";
    };
    const std::string encrypted = "This map is encrypted.  Encrypted dreams are not yet supported:";
    // The textures of the default shapes (none here) are made once, for the first line.
    const std::string noFloors = "No floors could be loaded for patches\\default\\!\n";
    const std::string versionHead = "Warning: Unrecognized map version found in map file:";
    const std::string dimensionsHead = "map dimensions loaded from file are bad:";
    const std::string notAMap = versionHead + " notamap.txt\n  -load may potentially be invalid.\n" +
                                "  -version=Hello, I am no map.\n" + dimensionsHead + " 0x0\n";
    struct Case {
        const char* label;
        bool loggedIn;
        int count;
        std::function<std::string(int)> line;  // line i, without its line feed
        std::string sent;                      // what the client sent for the lines
        std::string log;                       // what the error log gained from the lines
        std::string summary;                   // and when the connection and the transfers it started ended
        size_t avatars, markers;
        size_t transfers = 0;  // running at the end
        int boxes = 0;         // "encrypted" boxes shown
    } cases[] = {
        {"bad animation frames", true, 100000,
         [&](int i) { return "<" + colours + Coords(10, 20) + QUOR::Base95Encode(121 + i % 380, true); }, "",
         WholeRepeats(100000, [&](int i) { return frameWarning + " " + std::to_string(121 + i) + "\n"; }),
         RepeatSummary(frameWarning, 100000), 1, 0},
        {"avatars at distinct cells", true, 100000,
         [&](int i) { return "<" + colours + Coords(i % 300, i / 300) + QUOR::Base95Encode(1, true); }, "",
         "Warning: the game server placed more than 10000 avatars; further avatars are ignored until the list is "
         "cleared.\n",
         "", QuorDataManager::kMaxAvatars, 0},
        {"markers on one cell", true, 200000,
         [](int i) { return "]s" + Coords(3, 4) + "xyDream " + std::to_string(i); }, "",
         "Warning: the game server placed more than 2000 dream markers; further dream markers are ignored until the "
         "list is cleared.\n",
         "", 0, QuorDataManager::kMaxMarkers},
        {"map paths out of the folder", true, 100000,
         [](int i) { return ";maps\\..\\..\\x" + std::to_string(i) + ".map"; }, "",
         WholeRepeats(100000,
                      [](int i) {
                          return "Error: the game server named the map \"maps\\..\\..\\x" + std::to_string(i) +
                                 ".map\", which is not a path below the game folder; the line is ignored.\n";
                      }),
         RepeatSummary("Error: the game server named the map", 100000), 0, 0},
        {"palette names out of the folder", true, 100000, [](int i) { return "]cc..\\p" + std::to_string(i); }, "",
         WholeRepeats(100000,
                      [](int i) {
                          return "Error: the game server named the palette \"..\\p" + std::to_string(i) +
                                 "\", which is not a path below the game folder; the line is ignored.\n";
                      }),
         RepeatSummary("Error: the game server named the palette", 100000), 0, 0},
        {"palettes that are not there", true, 100000, [](int i) { return "]ccnone" + std::to_string(i) + ".pcx"; }, "",
         WholeRepeats(100000,
                      [](int i) {
                          return "Failed to open file to read pcx palette (patches\\default\\none" + std::to_string(i) +
                                 ".pcx)\n";
                      }),
         RepeatSummary("Failed to open file to read pcx palette", 100000), 0, 0},
        {"dreams named by the thousand", true, 1500, [](int i) { return "]q " + std::to_string(5000 + i); }, "",
         WholeRepeats(1492, [&](int i) { return tooMany + " \"" + std::to_string(5008 + i) + "\"\n"; }),
         RepeatSummary(tooMany, 1492), 0, 0, QuorDataManager::kMaxTransfers},
        // The id is in the message, not in its kind: a repeat limit, not one per id.
        {"dreams named again and again", true, 1000,
         [](int i) { return "]q rep" + std::to_string(i % QuorDataManager::kMaxTransfers); }, "",
         WholeRepeats(992, [&](int i) { return again + " \"rep" + std::to_string(i % 8) + "\"\n"; }),
         RepeatSummary(again, 992), 0, 0, QuorDataManager::kMaxTransfers},
        // The first asks; the others come right after its answer and take it: the first ten of each
        // kind are written whole, in the order they come.
        {"ids that no file can hold", true, 1001,
         [](int i) { return "]q w" + std::string(1, "?*<>\"|\x01\x1F"[i % 8]) + std::to_string(i); },
         testfiles::Repeat("goback\n", 1001),
         [&] {
             std::string text;
             for (int i = 0; i <= 10; ++i)
                 text += (i < 10 ? refusedId(i) : "") + (i > 0 ? againHead + " goback\n" : "");
             return text;
         }(),
         RepeatSummary("Error: the game server named the dream id", 1001) + RepeatSummary(againHead, 1000), 0, 0},
        {"a map that is encrypted", true, 1001, [](int) { return std::string(";secret.map"); }, "",
         noFloors + WholeRepeats(1000, [&](int) { return encrypted + " secret.map\n"; }),
         RepeatSummary(encrypted, 1000), 0, 0, 0, 1},
        // Read once: named again, unchanged, it is not read again.
        {"a map named again and again", true, 100, [](int) { return std::string(";wide.map"); }, "",
         WholeRepeats(wideOutside, [&](int) { return outsideHead + " wide.map\n"; }) + noFloors,
         RepeatSummary(outsideHead, wideOutside), 0, 0},
        {"a map that is no map", true, 1001, [](int) { return std::string(";notamap.txt"); }, "",
         // The textures' line comes after the first line's map messages.
         WholeRepeats(1001, [&](int) { return notAMap; }).insert(notAMap.size(), noFloors),
         RepeatSummary(versionHead, 1001) + RepeatSummary(dimensionsHead, 1001), 0, 0},
        // Last: a client that sent a line per line would leave bytes unread for the rows after it.
        {"a greeting of lines holding END", false, 100000, [](int i) { return "END of line " + std::to_string(i); },
         "connect Tester Pass word\n", "", "", 0, 0},
    };
    std::list<QUOR::TransferInfo>& transfers = QuorDataManager::GetTransfers();
    for (const Case& c : cases) {
        QUOR::ResetDialogueForTests();
        QUOR::SetNetClient(&m_client);
        QuorDataManager::ClearAvatars();
        QuorDataManager::ClearMarkers();
        QUOR::ShutdownRenderers();  // each row starts as a new scene, without floor or wall textures
        if (c.loggedIn) LogIn();
        LogWatch log;
        quorfix::BoxAnswerer boxes("Evil Encrypted Dreams...");
        // A client that sent too much would block on the full socket without a reader.
        std::string sent;
        std::thread reader([&] {
            const DWORD start = GetTickCount();
            while ((sent.size() < 7 || sent.compare(sent.size() - 7, 7, "marker\n") != 0) &&
                   GetTickCount() - start < 120000)
                sent += m_peer.ReadExactly(1);
        });
        for (int i = 0; i < c.count; ++i) QUOR::HandleServerLine(c.line(i));
        QUOR::SendLine("marker");
        reader.join();
        EXPECT_EQ(sent, c.sent + "marker\n") << c.label;
        EXPECT_EQ(log.NewText(), c.log) << c.label;
        EXPECT_EQ(QuorDataManager::GetAvatars().size(), c.avatars) << c.label;
        EXPECT_EQ(QuorDataManager::GetMarkers().size(), c.markers) << c.label;
        EXPECT_EQ(transfers.size(), c.transfers) << c.label;
        EXPECT_EQ(boxes.Answered(), c.boxes) << c.label;
        QUOR::SetNetClient(nullptr);
        // The transfers the lines started keep the connection's bounds: its counts come once they have
        // ended too, after the notes of their getters.
        EXPECT_EQ(log.NewText(), c.transfers ? "" : c.summary) << c.label;
        while (!transfers.empty()) QuorDataManager::EndTransfer(transfers.front());
        const std::string ended = log.NewText();
        if (c.transfers)
            EXPECT_EQ(ended.substr(ended.size() - std::min(ended.size(), c.summary.size())), c.summary) << c.label;
        if (c.markers) {
            // The first markers stay, and a cell's markers still go oldest first.
            const QUOR::MarkerInfo& first = QuorDataManager::GetMarkers().front();
            EXPECT_EQ(first.firstText, "Dream");
            EXPECT_EQ(first.secondText, "0");
            QuorDataManager::RemoveMarkerAt(first.x, first.y);
            EXPECT_EQ(QuorDataManager::GetMarkers().front().secondText, "1");
        }
        PopStatusLines();
    }
}

TEST_F(DialogueWithGraphics, MapDreamAndPaletteLines) {
    LogIn();
    auto& avatars = QuorDataManager::GetAvatars();
    auto& markers = QuorDataManager::GetMarkers();
    auto fill = [&] {
        QUOR::AvatarInfo a;
        QuorDataManager::MoveAvatar(0, 0, a);
        QuorDataManager::AddMarker(QUOR::MarkerInfo());
    };
    LogWatch log;

    fill();
    QUOR::HandleServerLine(";a.ma");  // 5: ignored
    EXPECT_EQ(avatars.size(), 1u);
    QUOR::HandleServerLine(";maps\\..\\..\\secret.map");
    QUOR::HandleServerLine(";C:\\x.map");
    EXPECT_EQ(avatars.size(), 1u);
    EXPECT_EQ(markers.size(), 1u);
    EXPECT_TRUE(
        log.Has("Error: the game server named the map \"maps\\..\\..\\secret.map\", which is not a path below "
                "the game folder; the line is ignored.\n"));
    QUOR::HandleServerLine(";a.map");
    EXPECT_TRUE(avatars.empty());
    EXPECT_TRUE(markers.empty());
    // Maps that are not there: the first ones of a connection are named, the rest counted when it ends.
    for (int i = 0; i < 50; ++i) QUOR::HandleServerLine(";none" + std::to_string(i) + ".map");
    EXPECT_TRUE(log.Has("Failed to load quor .map file: a.map\n"));
    EXPECT_TRUE(log.Has("Failed to load quor .map file: none8.map\n"));
    EXPECT_FALSE(log.Has("Failed to load quor .map file: none9.map"));
    QUOR::SetNetClient(nullptr);
    EXPECT_TRUE(log.Has("Failed to load quor .map file: ... (and 41 more)\n"));
    QUOR::SetNetClient(&m_client);

    QUOR::HandleServerLine("]cc..\\x.pcx");
    EXPECT_TRUE(
        log.Has("Error: the game server named the palette \"..\\x.pcx\", which is not a path below the game "
                "folder; the line is ignored.\n"));

    // "]q": five characters are ignored, six clear the lists and name the dream.
    fill();
    QUOR::HandleServerLine("]q ab");
    EXPECT_EQ(avatars.size(), 1u);
    int asked = 0;
    QuorDataManager::SetGoBackQuestionForTest([&] {
        ++asked;
        return true;
    });
    QUOR::HandleServerLine("]q ..\\..\\evil more");
    EXPECT_TRUE(avatars.empty());
    EXPECT_TRUE(markers.empty());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(PopStatusLines(), std::vector<std::string>{">  Error loading dream... sequence aborted."});
    EXPECT_EQ(Sent(7), "goback\n");
    EXPECT_TRUE(
        log.Has("Error: the game server named the dream id \"..\\..\\evil\", which cannot name a folder; the "
                "dream is not loaded.\n"));
    QuorDataManager::SetGoBackQuestionForTest([] { return false; });
    // The refused ids of a new connection are written whole again.
    QUOR::SetNetClient(nullptr);
    QUOR::SetNetClient(&m_client);
    QUOR::HandleServerLine("]q dream\r");
    EXPECT_TRUE(log.Has("Error: the game server named the dream id \"dream\\x0D\""));
    EXPECT_EQ(Sent(12), "brindlecove\n");
    PopStatusLines();
    ExpectNothingSent();
}

TEST_F(DialogueWithGraphics, MapFloorAndObjectRows) {
    LogIn();
    ASSERT_TRUE(quorfix::Write("dialogue_test.map", quorfix::MapFile(4, 3, [](int x, int y) { return 10 * x + y; })));
    QUOR::HandleServerLine(";dialogue_test.map");
    int gx = 0, gy = 0;
    QUOR::MapGameToGrid(1, 2, &gx, &gy);
    ASSERT_EQ(QUOR::MapGetFloor(gx, gy), 12) << "the map named by the ';' line is loaded";

    QUOR::HandleServerLine("1" + Coords(1, 2) + QUOR::Base95Encode(300, true).substr(0, 1));  // 6
    EXPECT_EQ(QUOR::MapGetFloor(gx, gy), 12);
    QUOR::HandleServerLine("1" + Coords(1, 2) + QUOR::Base95Encode(300, true));
    EXPECT_EQ(QUOR::MapGetFloor(gx, gy), 300);

    QUOR::MapGameToGrid(2, 1, &gx, &gy);
    QUOR::HandleServerLine(">" + Coords(2, 1) + "!");  // 6
    EXPECT_EQ(QUOR::MapGetObject(gx, gy), 0);
    QUOR::HandleServerLine(">" + Coords(2, 1) + QUOR::Base95Encode(77, true));
    EXPECT_EQ(QUOR::MapGetObject(gx, gy), 77);
}

// Each failed dream change sends its own answer, but a burst of them asks once, since the question
// stops the frames until it is answered: a failure takes the last answer while the question is open,
// in the delivery of the burst's last failure, or within two seconds after the answer or the burst's
// last failure; one alone, or later, asks.
// Those that take it say so through the connection's limit. The player takes ten seconds over each
// question and says Yes, then No.
TEST_F(DialogueOnLoopback, ABurstOfFailedDreamChangesAsksOnce) {
    uint64_t now = 1000000;
    uint64_t step = 0;  // how far the clock moves at each reading, as over a long delivery
    QuorDataManager::SetGoBackClockForTest([&] { return now += step; });
    int asked = 0;
    std::function<void()> whileAsked;
    const auto refused = [](int from, int count) {
        std::string lines;
        for (int i = from; i < from + count; ++i) lines += "]q x:" + std::to_string(i) + "\n";
        return lines;
    };
    // Two refused ids in deliveries of their own, the second the given time after the first is answered.
    const auto oneAfterTheOther = [&](uint64_t milliseconds) {
        return [&, milliseconds] {
            Deliver(refused(0, 1));
            now += milliseconds;
            Deliver(refused(1, 1));
        };
    };
    const std::string refusedHead = "Error: the game server named the dream id";
    const std::string againHead = "Dream change failed again; the answer already given is sent:";
    struct Case {
        const char* label;
        std::function<void()> failures;
        int count;  // failures in all
        int asked;
        std::string sent;
    } cases[] = {
        {"one refused id", [&] { Deliver(refused(0, 1)); }, 1, 1, "goback\n"},
        {"200 refused ids in one delivery", [&] { Deliver(refused(0, 200)); }, 200, 1,
         testfiles::Repeat("goback\n", 200)},
        {"two refused ids far apart", oneAfterTheOther(60000), 2, 2, "goback\nbrindlecove\n"},
        {"a refused id a second after the answer", oneAfterTheOther(1000), 2, 1, "goback\ngoback\n"},
        // The window is two seconds wide.
        {"a refused id just inside the window", oneAfterTheOther(1999), 2, 1, "goback\ngoback\n"},
        {"a refused id just past the window", oneAfterTheOther(2000), 2, 2, "goback\nbrindlecove\n"},
        {"two refused ids in one delivery whose handling takes longer than the window",
         [&] {
             step = 60000;
             Deliver(refused(0, 2));
         },
         2, 1, "goback\ngoback\n"},
        // The window runs from the last failure that took the answer: a trickle is one burst, and a
        // failure after a quiet spell asks again.
        {"40 refused ids, one a delivery every half second, then one after a quiet spell",
         [&] {
             for (int i = 0; i < 40; ++i) {
                 Deliver(refused(i, 1));
                 now += 500;
             }
             now += 2000;
             Deliver(refused(40, 1));
         },
         41, 2, testfiles::Repeat("goback\n", 40) + "brindlecove\n"},
        {"a refused id while the question is open",
         [&] {
             whileAsked = [] { QUOR::HandleServerLine("]q x:1"); };
             Deliver(refused(0, 1));
         },
         2, 1, "goback\ngoback\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QUOR::ResetDialogueForTests();
        QUOR::SetNetClient(&m_client);
        LogIn();
        asked = 0;
        step = 0;
        whileAsked = nullptr;
        QuorDataManager::SetGoBackQuestionForTest([&] {
            if (whileAsked) {
                const std::function<void()> failure = std::move(whileAsked);
                whileAsked = nullptr;  // once
                failure();
            }
            now += 10000;
            return ++asked % 2 == 1;
        });
        LogWatch log;
        c.failures();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(Sent(c.sent.size()), c.sent);
        ExpectNothingSent();
        EXPECT_EQ(PopStatusLines(), std::vector<std::string>(c.count, ">  Error loading dream... sequence aborted."));
        const int taken = c.count - c.asked;
        EXPECT_EQ(log.Count(refusedHead), std::min(c.count, 10));
        EXPECT_EQ(log.Count(againHead + " goback\n"), std::min(taken, 10));
        EXPECT_EQ(log.Count(againHead), std::min(taken, 10));
        log.NewText();
        QUOR::SetNetClient(nullptr);
        EXPECT_EQ(log.NewText(), RepeatSummary(refusedHead, c.count) + RepeatSummary(againHead, taken));
    }
}

}  // namespace

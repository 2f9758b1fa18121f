// Main game scene: line colours, keys to moves, the address file, progress-line places, and the
// scene itself on a device against a loopback game server (typed lines, edits, scroll bar, wheel).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "CMain.h"
#include "CMemMan.h"
#include "DeviceFixture.h"
#include "GBColor.h"
#include "Keyboard.h"
#include "Mouse.h"
#include "QuorDataManager.h"
#include "QuorDialogue.h"
#include "TestFiles.h"
#include "engine/NetTestSupport.h"

namespace {

using NetTest::LoopbackPeer;
using NetTest::WaitUntil;
using testfiles::LogWatch;

// The colour of the character at position p: the last run that starts at or before it.
uint32_t ColorAt(const G::Text& text, uint32_t p) {
    // Runs are scanned in order and each run that starts at or before p overwrites the result, so
    // the last such run wins. If no run starts at or before p, the default colour is kept.
    // Example: with runs at 0 (pink) and 2 (blue), p = 1 gives pink and p = 3 gives blue.
    uint32_t color = G::kDefaultTextColor;
    for (const G::TextColorRun& run : text.GetRuns())
        if (run.position <= p) color = run.color;
    return color;
}

// Texts may only live while the graphics foundation runs.
class ColorizeLineTest : public DeviceFixture {};

// The table shows that only a line's first character picks its colour and that the colour covers
// the whole line, newline included. In "*\n[\n(b\nc", characters 0–1 are pink, 2–3 are blue, 4–6
// ("(b\n") are green, and 7 ("c") is white. A "(" later in a line, as in "a(", changes nothing.
TEST_F(ColorizeLineTest, EachLineTakesTheColourOfItsFirstCharacter) {
    const uint32_t pink = G::ColorFromBytes(0xFF, 0xBF, 0xBF, 0xFF);
    const uint32_t blue = G::ColorFromBytes(0xBF, 0xBF, 0xFF, 0xFF);
    const uint32_t green = G::ColorFromBytes(0xBF, 0xFF, 0xBF, 0xFF);
    const uint32_t white = G::ColorFromBytes(0xFF, 0xFF, 0xFF, 0xFF);
    // The Direct3D packing of the table's values.
    if (G::PackedColorRedHigh()) {
        // These exact words are checked only when the packing puts red in the high byte after
        // alpha. 0xFFFFBFBF is alpha FF, red FF, green BF, blue BF.
        EXPECT_EQ(pink, 0xFFFFBFBFu);
        EXPECT_EQ(blue, 0xFFBFBFFFu);
    }
    struct Case {
        std::string line;
        std::vector<uint32_t> colors;  // per character
    } cases[] = {
        {"*a", {pink, pink}},
        {"[a", {blue, blue}},
        {"(a", {green, green}},
        {">a", {green, green}},
        {"a(", {white, white}},
        {"*\n[\n(b\nc", {pink, pink, blue, blue, green, green, green, white}},
        {"(x\n", {green, green, green}},
    };
    for (const Case& c : cases) {
        G::Text text = ColorizeLine(c.line);
        // Colouring must leave the characters unchanged; only runs are added.
        EXPECT_EQ(text.GetString(), c.line);
        for (uint32_t p = 0; p < c.colors.size(); ++p)
            EXPECT_EQ(ColorAt(text, p), c.colors[p]) << '"' << c.line << "\" at " << p;
    }
    // An empty line must still give a valid, empty text.
    EXPECT_EQ(ColorizeLine("").GetString(), "");
}

// Each pair of navigation codes shares one direction, from 0 to 5, and every other code gives -1.
// That includes Enter, Backspace, a printable letter and the raw value 8.
TEST(MainKeys, NavigationCodesToMoves) {
    struct Case {
        unsigned char code;
        int direction;
    } cases[] = {
        {Keyboard::TYPED_PAGE_UP, 0},
        {Keyboard::TYPED_UP, 0},
        {Keyboard::TYPED_HOME, 1},
        {Keyboard::TYPED_LEFT, 1},
        {Keyboard::TYPED_END, 2},
        {Keyboard::TYPED_DOWN, 2},
        {Keyboard::TYPED_PAGE_DOWN, 3},
        {Keyboard::TYPED_RIGHT, 3},
        {Keyboard::TYPED_DELETE, 4},
        {Keyboard::TYPED_INSERT, 5},
        {Keyboard::TYPED_ENTER, -1},
        {Keyboard::TYPED_BACKSPACE, -1},
        {'a', -1},
        {8, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(MoveDirectionForCode(c.code), c.direction) << int(c.code);
}

// The reader returns whether the file opened, independent of what it found. The host is the first
// whitespace-separated word, after leading spaces, tabs and line ends. The port is the leading
// digits of the next word: "12abc" gives 12. A port that is out of range (70000, -1) or not a
// number gives 0. Text after the port is ignored. An empty file still counts as opened but leaves
// the host as passed in.
TEST(MainAddress, AddressFileFields) {
    struct Case {
        const char* content;  // null: no file
        bool opens;
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1 6500\n", true, "127.0.0.1", 6500},
        {"  game.example.org\r\n\t 80 extra", true, "game.example.org", 80},
        {"onlyhost", true, "onlyhost", 0},
        {"", true, "Failed to load", 0},
        {"h 70000", true, "h", 0},
        {"h -1", true, "h", 0},
        {"h 12abc", true, "h", 12},
        {"h port", true, "h", 0},
        {nullptr, false, "Failed to load", 0},
    };
    for (const Case& c : cases) {
        // Deleting first makes the null case really have no file, instead of seeing the previous
        // case's file.
        DeleteFileA("address_case.txt");
        if (c.content) {
            ASSERT_TRUE(testfiles::WriteBinary("address_case.txt", c.content));
        }
        // Host and port are preset so the checks show which outputs the reader left untouched.
        std::string host = "Failed to load";
        int port = 0;
        EXPECT_EQ(ReadServerAddress("address_case.txt", host, port), c.opens) << (c.content ? c.content : "none");
        EXPECT_EQ(host, c.host) << (c.content ? c.content : "none");
        EXPECT_EQ(port, c.port) << (c.content ? c.content : "none");
    }
}

TEST(MainProgress, ThreeTransfersStandNewestOnTop) {
    // The numbers fit y = 280 − 24 × (count − 1 − index). The last of count lines always sits at
    // 280 and each earlier one is 24 higher; for (0, 3) that is 280 − 48 = 232.
    EXPECT_EQ(ProgressLineY(0, 3), 232);
    EXPECT_EQ(ProgressLineY(1, 3), 256);
    EXPECT_EQ(ProgressLineY(2, 3), 280);
    EXPECT_EQ(ProgressLineY(0, 1), 280);
}

std::vector<std::string> ChatLines(const CMain& scene) {
    // Copies only the strings of the chat window's lines, dropping their colour runs, so tests can
    // compare plain text.
    std::vector<std::string> lines;
    for (const G::TextLine& line : scene.GetChatWindow().GetLines()) lines.push_back(line.text.GetString());
    return lines;
}

// The scene in its own folder whose address file names a loopback peer (or nothing).
class MainScene : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // Dialogue state and queued status lines are global, so they are cleared here; otherwise
        // lines left by an earlier test would show up in this scene's chat.
        QUOR::ResetDialogueForTests();
        std::string line;
        while (QuorDataManager::PopStatusLine(line)) {
        }
        // Each test runs inside main_scene with an empty data folder and no address file. A test
        // that wants a connection writes the file itself before making the scene.
        GetCurrentDirectoryA(sizeof m_previous, m_previous);
        CreateDirectoryA("main_scene", nullptr);
        SetCurrentDirectoryA("main_scene");
        CreateDirectoryA("data", nullptr);
        DeleteFileA("data\\quor_ip.txt");
        // The reader reports every code in m_held as down (high bit 0x80) each time
        // Keyboard::Update runs. It captures this, so TearDown removes it before the fixture goes
        // away.
        Keyboard::SetStateReaderForTest([this](unsigned char state[256]) {
            memset(state, 0, 256);
            for (unsigned char code : m_held) state[code] = 0x80;
            return true;
        });
        Keyboard::Reset();
        Keyboard::ClearTypedChars();
        Mouse::EndFrame();
        // Releasing the left button here keeps a press left over from another test from being seen
        // as held.
        Mouse::HandleMessage(WM_LBUTTONUP, 0, 0);
    }
    void TearDown() override {
        // The scene is deleted while the test folder is still current and the device is still up.
        // Then the keyboard reader that points at this fixture is removed.
        if (m_scene) delete2(m_scene);
        Keyboard::SetStateReaderForTest(nullptr);
        SetCurrentDirectoryA(m_previous);
        QUOR::ResetDialogueForTests();
        G::Text::ShutdownShader();
        DeviceFixture::TearDown();
    }
    void StartConnected() {
        // The address file must name the peer's port before the scene is built, because building
        // the scene is what connects. Accept then completes the server side.
        ASSERT_TRUE(testfiles::WriteBinary("data\\quor_ip.txt", "127.0.0.1 " + std::to_string(m_peer.Port()) + "\n"));
        m_scene = new2(CMain, CMain);
        ASSERT_TRUE(m_peer.Accept());
    }
    // One update with these characters typed (and these keys held).
    void Type(const std::string& chars, std::vector<unsigned char> held = {}) {
        // m_held is set before Keyboard::Update so the held keys are read in this same frame.
        // Typed characters are cleared after the scene's update so they don't carry into the next
        // one.
        m_held = held;
        Keyboard::Update();
        // The cast to unsigned char keeps bytes above 0x7F, such as 0xE9, from sign-extending into
        // a huge WPARAM.
        for (char c : chars) Keyboard::HandleMessage(nullptr, WM_CHAR, static_cast<unsigned char>(c), 0);
        m_scene->Update(0.01f);
        Keyboard::ClearTypedChars();
    }
    void Code(unsigned char code) {
        // Only Enter and Backspace are pushed, as WM_CHAR 13 and 8; any other code just gives an
        // update with nothing typed.
        Keyboard::Update();
        // The queue codes are what the window procedure puts there; push them as they come.
        if (code == Keyboard::TYPED_ENTER)
            Keyboard::HandleMessage(nullptr, WM_CHAR, 13, 0);
        else if (code == Keyboard::TYPED_BACKSPACE)
            Keyboard::HandleMessage(nullptr, WM_CHAR, 8, 0);
        m_scene->Update(0.01f);
        Keyboard::ClearTypedChars();
    }
    void Pointer(int x, int y, UINT button = 0, int wheel = 0) {
        // The move comes first so a button message is seen at the new place. The wheel delta goes
        // in the high word of WPARAM. EndFrame after the update ends this frame's clicks and
        // wheel.
        Mouse::HandleMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        if (button) Mouse::HandleMessage(button, 0, MAKELPARAM(x, y));
        if (wheel) Mouse::HandleMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, wheel), 0);
        m_scene->Update(0.01f);
        Mouse::EndFrame();
    }

    char m_previous[MAX_PATH];
    std::vector<unsigned char> m_held;
    // Members are built in declaration order, so m_winsock exists before m_peer is built and is
    // destroyed after it.
    NetTest::WinSock m_winsock;
    LoopbackPeer m_peer;
    CMain* m_scene = nullptr;
};

// A connected scene shows exactly two chat lines: the attempt, with the peer's port, and the
// success.
TEST_F(MainScene, ConnectsAndReportsItInTheChat) {
    StartConnected();
    EXPECT_TRUE(m_scene->IsConnected());
    EXPECT_EQ(ChatLines(*m_scene), (std::vector<std::string>{"Connecting to quorvale server at 127.0.0.1 on port " +
                                                                 std::to_string(m_peer.Port()) + " ...\n",
                                                             "Connected to server.\n"}));
    // Memory reports name the chat window by its declaration.
    const char* declaration =
        CMemMan::Global().DeclarationOf(const_cast<G::TextWindow*>(&m_scene->GetChatWindow()));
    // The memory manager keeps the text of the allocation call that made the chat window, with its
    // arguments.
    EXPECT_STREQ(declaration, "G::TextWindow(40,300,700,250,60)");
}

TEST_F(MainScene, MissingAddressFileAndRefusedConnection) {
    LogWatch log;
    // With no address file the chat wording differs from the log wording; both are checked.
    m_scene = new2(CMain, CMain);
    EXPECT_FALSE(m_scene->IsConnected());
    EXPECT_EQ(ChatLines(*m_scene),
              (std::vector<std::string>{"Failed to load quor's ip and port from \\data\\quor_ip.txt file.\n",
                                        "CONNECTION TO SERVER FAILED.\n"}));
    EXPECT_TRUE(log.Has("Failed to load quor's ip and port from file.\n"));
    // The first scene is deleted before the next is made, so TearDown only deletes the second.
    delete2(m_scene);

    // A port with nothing listening gives a refused connection rather than a missing file.
    ASSERT_TRUE(testfiles::WriteBinary("data\\quor_ip.txt", "127.0.0.1 " + std::to_string(NetTest::UnusedPort())));
    m_scene = new2(CMain, CMain);
    EXPECT_EQ(ChatLines(*m_scene).back(), "CONNECTION TO SERVER FAILED.\n");
    // Not connected: printable characters still edit, Enter keeps the text and sends nothing.
    Type("abc");
    // Enter while not connected neither clears the input nor sends anything, yet Backspace still
    // edits.
    Code(Keyboard::TYPED_ENTER);
    EXPECT_EQ(m_scene->GetInputLine(), "abc");
    Code(Keyboard::TYPED_BACKSPACE);
    EXPECT_EQ(m_scene->GetInputLine(), "ab");
}

TEST_F(MainScene, TypedLinesEditsAndMoves) {
    StartConnected();
    // Backspace and Enter on an empty input line do nothing, and the peer receives no bytes.
    Code(Keyboard::TYPED_BACKSPACE);  // empty: nothing
    Code(Keyboard::TYPED_ENTER);      // empty: nothing sent
    EXPECT_EQ(m_scene->GetInputLine(), "");
    Type("hellox");
    Code(Keyboard::TYPED_BACKSPACE);
    // The values 29 and 157 in the held set are the left and right Control keys. With either one
    // down, typed letters are not added.
    Type("ab", {29});   // left Control held: not added
    Type("cd", {157});  // right Control
    // 0xE9, 0x7F and 0x01 are all dropped, so the line is still "hello".
    Type(std::string("\xE9\x7F\x01", 3));
    EXPECT_EQ(m_scene->GetInputLine(), "hello");
    Code(Keyboard::TYPED_ENTER);
    EXPECT_EQ(m_scene->GetInputLine(), "");
    // A plain line goes out as '"', the text and two newlines: 1 + 5 + 2 = 8 bytes.
    EXPECT_EQ(m_peer.ReadExactly(8), "\"hello\n\n");
    Type("/bob hi");
    Code(Keyboard::TYPED_ENTER);
    // A line starting with '/' goes out as "wh " plus the rest and two newlines: "wh bob hi\n\n"
    // is 11 bytes.
    EXPECT_EQ(m_peer.ReadExactly(11), "wh bob hi\n\n");

    const WPARAM virtualKeys[] = {VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_INSERT, VK_DELETE};
    for (WPARAM key : virtualKeys) {
        Keyboard::Update();
        // Bit 24 of a WM_KEYDOWN LPARAM is the extended-key flag, which marks these keys as the
        // separate block rather than the numeric keypad.
        Keyboard::HandleMessage(nullptr, WM_KEYDOWN, key, LPARAM(1) << 24);  // the extended block
        m_scene->Update(0.01f);
    }
    // Home, End, Page Up and Page Down send "m 7", "m 1", "m 9" and "m 3", and Insert and Delete
    // send "<" and ">". That is 4 × 4 + 2 + 2 = 20 bytes.
    EXPECT_EQ(m_peer.ReadExactly(20), "m 7\nm 1\nm 9\nm 3\n<\n>\n");
}

TEST_F(MainScene, EnterAfterTheConnectionIsLostKeepsTheText) {
    StartConnected();
    Type("text");
    m_peer.Close();
    // The scene notices the closed peer on its own time, so the test polls until IsConnected turns
    // false.
    ASSERT_TRUE(WaitUntil([&] { return !m_scene->IsConnected(); }));
    Code(Keyboard::TYPED_ENTER);  // not connected any more: Enter does nothing
    EXPECT_EQ(m_scene->GetInputLine(), "text");
}

TEST_F(MainScene, ScrollBarDragAndWheel) {
    StartConnected();
    // The 40 pushed lines plus the 2 connection lines give 42. They reach the chat window only
    // during an update, which is why a Pointer call comes before the count.
    for (int i = 0; i < 40; ++i) QuorDataManager::PushStatusLine("(line " + std::to_string(i));
    Pointer(100, 100);
    ASSERT_EQ(m_scene->GetChatWindow().GetLines().size(), 42u);

    // The bounds are the world's.
    for (int x : {740, 764}) {
        // A press at x 740 or 764 does not start a drag, while x 741 does.
        Pointer(x, 400, WM_LBUTTONDOWN);
        EXPECT_FALSE(m_scene->IsDragging()) << x;
        Mouse::HandleMessage(WM_LBUTTONUP, 0, 0);
    }
    Pointer(741, 301, WM_LBUTTONDOWN);
    // The drag track runs from y 316 to y 540, 224 pixels. y 428 is (428 − 316) / 224 = 0.5, and
    // any y past 540 clamps to 1.
    EXPECT_TRUE(m_scene->IsDragging());
    EXPECT_FLOAT_EQ(m_scene->GetChatWindow().GetScroll(), 0.0f);  // 301 is above 316: clamped
    Pointer(741, 540);
    EXPECT_FLOAT_EQ(m_scene->GetChatWindow().GetScroll(), 1.0f);
    Pointer(741, 428);
    EXPECT_FLOAT_EQ(m_scene->GetChatWindow().GetScroll(), 0.5f);
    Pointer(741, 900);
    EXPECT_FLOAT_EQ(m_scene->GetChatWindow().GetScroll(), 1.0f);
    Mouse::HandleMessage(WM_LBUTTONUP, 0, 0);
    // After the button is released, moving over the track no longer scrolls, so the scroll stays
    // at 1.
    Pointer(741, 316);
    EXPECT_FALSE(m_scene->IsDragging());
    EXPECT_FLOAT_EQ(m_scene->GetChatWindow().GetScroll(), 1.0f);

    Pointer(300, 300, 0, 120);  // one notch away from the user: one tick up
    // One notch of 120 moves the scroll by 0.05. The next two notches down would reach 1.05, which
    // is clamped to 1.
    EXPECT_FLOAT_EQ(m_scene->GetChatWindow().GetScroll(), 0.95f);
    Pointer(300, 300, 0, -240);
    EXPECT_FLOAT_EQ(m_scene->GetChatWindow().GetScroll(), 1.0f);
}

TEST_F(MainScene, ABurstOfStatusLinesKeepsTheNewestSixty) {
    StartConnected();
    for (int i = 0; i < 5000; ++i) QuorDataManager::PushStatusLine("(line " + std::to_string(i));
    Pointer(100, 100);
    const std::vector<std::string> lines = ChatLines(*m_scene);
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines.front(), "(line 4940");
    EXPECT_EQ(lines.back(), "(line 4999");
}

}  // namespace

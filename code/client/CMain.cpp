// The main game scene: connects to the game server, polls the dialogue, shows the status lines in
// the chat window, sends typed lines, movement keys and clicks, and draws the world with the chat
// interface over it.
#include "CMain.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <vector>

#include "CMemMan.h"
#include "GBColor.h"
#include "GDraw2D.h"
#include "GRenderState.h"
#include "GTransform.h"
#include "Keyboard.h"
#include "LogFile.h"
#include "Mouse.h"
#include "QuorDataManager.h"
#include "QuorDialogue.h"
#include "QuorFileGetter.h"
#include "QuorGfxLoader.h"
#include "QuorRenderer.h"
#include "Utilities.h"

namespace {

// DirectInput scan codes of the two Control keys, read again for each typed character.
constexpr unsigned char kKeyLeftControl = 29;  // DirectInput codes
constexpr unsigned char kKeyRightControl = 157;
constexpr uint32_t kMaxChatLines = 60;
static_assert(kMaxChatLines == 60, "the chat window's declaration spells the count out");
// An address file holds two words; nothing beyond this is read.
constexpr size_t kMaxAddressFile = 4096;
// Dragging the thumb to y 428 gives (428 - 316) / 224 = 0.5.
constexpr float kScrollPerPixel = 0.004464285913854837f;  // 1/224: the thumb's travel
// Twenty ticks span the whole 0 to 1 scroll range that the 224-pixel thumb travel shows.
constexpr float kScrollPerTick = 0.05f;

// The first character picks the tint: '*' reddish, '[' bluish, '(' or '>' greenish, anything else
// white.
uint32_t LineColor(char first) {
    switch (first) {
        case '*':
            return G::ColorFromBytes(0xFF, 0xBF, 0xBF, 0xFF);
        case '[':
            return G::ColorFromBytes(0xBF, 0xBF, 0xFF, 0xFF);
        case '(':
        case '>':
            return G::ColorFromBytes(0xBF, 0xFF, 0xBF, 0xFF);
        default:
            return G::ColorFromBytes(0xFF, 0xFF, 0xFF, 0xFF);
    }
}

}  // namespace

// Each piece keeps its newline and gets its colour before it is appended: "*a\n[b" gives a reddish
// "*a\n" and a bluish "[b"; an empty line gives an empty text, and a trailing newline starts no
// new piece.
G::Text ColorizeLine(const std::string& line) {
    G::Text text;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find('\n', start);
        end = end == std::string::npos ? line.size() : end + 1;
        text.SetColor(LineColor(line[start]));
        text += G::Text(line.substr(start, end - start));
        start = end;
    }
    return text;
}

// Navigation keys and their numeric-pad twins share a direction, 0 to 3; Delete and Insert give 4
// and 5, and any other code gives -1, so no move is sent.
int MoveDirectionForCode(unsigned char code) {
    switch (code) {
        case Keyboard::TYPED_PAGE_UP:
        case Keyboard::TYPED_UP:
            return 0;
        case Keyboard::TYPED_HOME:
        case Keyboard::TYPED_LEFT:
            return 1;
        case Keyboard::TYPED_END:
        case Keyboard::TYPED_DOWN:
            return 2;
        case Keyboard::TYPED_PAGE_DOWN:
        case Keyboard::TYPED_RIGHT:
            return 3;
        case Keyboard::TYPED_DELETE:
            return 4;
        case Keyboard::TYPED_INSERT:
            return 5;
        default:
            return -1;
    }
}

// Only the first 4096 bytes count: "host 5555" sets both values, "host 70000" or "host -1" keeps
// the port, "host 12ab" reads port 12, and an empty file returns true with nothing changed.
bool ReadServerAddress(const std::string& path, std::string& host, int& port) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[kMaxAddressFile];
    const size_t size = fread(buffer, 1, sizeof buffer, file);
    fclose(file);
    std::vector<std::string> words;
    Tokenize(std::string(buffer, size), words, " \t\r\n\v\f");
    if (words.size() >= 1) host = words[0];
    if (words.size() >= 2) {
        const char* digits = words[1].c_str();
        char* end = nullptr;
        const long value = strtol(digits, &end, 10);
        // A port beyond 16 bits would be cut to another port by the connection.
        if (end != digits && value >= 0 && value <= 65535) port = static_cast<int>(value);
    }
    return true;
}

// With count 3, index 2 stands at 280, index 1 at 256 and index 0 at 232.
float ProgressLineY(int index, int count) { return 280.0f - 24.0f * static_cast<float>(count - 1 - index); }

CMain::CMain() : m_chat(nullptr), m_dragging(false) {
    // Registered before anything can poll; the destructor clears it before the member connection
    // is destroyed.
    QUOR::SetNetClient(&m_connection);
    // Rewritten every frame.
    m_inputText.SetDynamic(true);
    m_progressText.SetDynamic(true);
    m_inputText.SetPos(50, 555);
    m_inputText.SetMaxWidth(700);
    // Memory reports quote this declaration, so it is spelled as written; the defaults give font
    // size 16, the default font, no monospace and advance 0.5.
    // clang-format off
    m_chat = new2(G::TextWindow, G::TextWindow(40,300,700,250,60));
    // clang-format on

    std::string host = "Failed to load";
    int port = 0;
    if (ReadServerAddress("data\\quor_ip.txt", host, port)) {
        m_chat->AddLine(
            G::Text("Connecting to quorvale server at " + host + " on port " + std::to_string(port) + " ...\n"));
    } else {
        ErrorLog << "Failed to load quor's ip and port from file.\n";
        m_chat->AddLine(G::Text("Failed to load quor's ip and port from \\data\\quor_ip.txt file.\n"));
    }
    // The outcome only goes to the chat window; while not connected, Enter and the movement keys
    // do nothing.
    if (m_connection.Connect(host, port))
        m_chat->AddLine(G::Text("Connected to server.\n"));
    else
        m_chat->AddLine(G::Text("CONNECTION TO SERVER FAILED.\n"));

    QUOR::InitRenderers();
    LoadColorTables();
    m_scrollTrack.LoadCC("data\\ui\\sbar0.png");
    m_scrollThumb.LoadCC("data\\ui\\sbar1.png");
}

CMain::~CMain() {
    delete2(m_chat);
    m_chat = nullptr;
    std::list<QUOR::TransferInfo>& transfers = QuorDataManager::GetTransfers();
    while (!transfers.empty()) {
        const size_t before = transfers.size();
        const QUOR::TransferInfo first = transfers.front();  // a copy: ending it erases the record
        QuorDataManager::EndTransfer(first);
        // If ending a transfer did not shrink the list, the loop stops rather than spin, and the
        // remaining records stay.
        if (transfers.size() >= before) break;
    }
    QUOR::ShutdownRenderers();
    QUOR::SetNetClient(nullptr);
}

void CMain::Update(float seconds) {
    QUOR::PollServer();

    // The window keeps its last 60 lines; lines that a burst pushes out at once are never laid out.
    std::deque<std::string> lines;
    std::string line;
    // Every pending line is taken each frame; a burst of 75 drops the first 15 and adds the newest
    // 60.
    while (QuorDataManager::PopStatusLine(line)) {
        lines.push_back(std::move(line));
        if (lines.size() > kMaxChatLines) lines.pop_front();
    }
    for (const std::string& status : lines) m_chat->AddLine(ColorizeLine(status));

    while (Keyboard::HasTypedChar()) {
        // Control is read again for each character, and the input text follows the line after each
        // one.
        const bool control = Keyboard::IsKeyDown(kKeyLeftControl) || Keyboard::IsKeyDown(kKeyRightControl);
        HandleTypedChar(Keyboard::GetTypedChar(), control);
        m_inputText = m_inputLine;
    }

    HandleMouse();

    QuorDataManager::Update(seconds);
    QUOR::UpdateRenderers(seconds);
}

void CMain::HandleTypedChar(unsigned char code, bool control) {
    if (code == Keyboard::TYPED_BACKSPACE && !m_inputLine.empty()) {
        m_inputLine.pop_back();
    } else if (IsPrintable(static_cast<char>(code)) && !control) {
        m_inputLine += static_cast<char>(code);
    } else if (m_connection.IsConnected()) {
        if (code == Keyboard::TYPED_ENTER) {
            // Enter on an empty line sends nothing.
            if (!m_inputLine.empty()) SendTypedLine();
        } else {
            const int direction = MoveDirectionForCode(code);
            if (direction >= 0) QUOR::SendMove(direction);
        }
    }
}

void CMain::SendTypedLine() {
    if (!QUOR::SendLine(QUOR::RewriteTypedLine(m_inputLine))) {
        G::Text failed("SEND TO SERVER FAILED!");
        failed.SetColor(G::ColorFromBytes(0xDC, 0x96, 0x96, 0xFF));
        m_chat->AddLine(failed);
    }
    // Cleared whether or not the send succeeded.
    m_inputLine.clear();
}

void CMain::HandleMouse() {
    int x = 0, y = 0;
    Mouse::GetPosition(&x, &y);
    int gx = 0, gy = 0;
    if (Mouse::LeftClicked()) {
        // The scroll bar's strip starts a drag; a click anywhere else that hits a tile sends a
        // look at it.
        if (x > 740 && x < 764 && y > 300 && y < 556)
            m_dragging = true;
        else if (QUOR::PickTile(x, y, &gx, &gy))  // over the chat window too
            QUOR::SendLook(gx, gy);
    }
    if (!Mouse::LeftDown())
        m_dragging = false;
    else if (m_dragging)
        m_chat->SetScroll(static_cast<float>(y - 316) * kScrollPerPixel);
    // Adds to the current scroll: two ticks from 0.3 give 0.4.
    if (const int ticks = Mouse::WheelTicks()) m_chat->SetScroll(m_chat->GetScroll() + ticks * kScrollPerTick);
    // The hover tile follows the pointer each frame, button or not.
    if (QUOR::PickTile(x, y, &gx, &gy)) QUOR::SetHoverTile(gx, gy);
}

void CMain::Render() {
    // The world is drawn first, then the 2D overlay: box, input line, transfer lines, chat window
    // and scroll bar.
    G::Clear(0x00000000, true, true, true, 0);
    G::ResetViewport();
    QUOR::RenderWorld();

    G::Begin2DFullScreen();
    G::SetState(G::STATE_ALPHA_BLEND, true);
    const uint32_t box = 0x50444444;  // grey, a third opaque; the same in either byte order
    G::DrawRect(35, 300, 705, 283, box, box, box, box);
    m_inputText.Draw();

    const std::list<QUOR::TransferInfo>& transfers = QuorDataManager::GetTransfers();
    const int count = static_cast<int>(transfers.size());
    int index = 0;
    for (const QUOR::TransferInfo& transfer : transfers) {
        int32_t received = 0, total = 0;
        // A transfer with no getter shows 0 / 0.
        if (transfer.getter) transfer.getter->GetProgress(received, total);
        m_progressText =
            "File Transfer (" + transfer.id + "): " + std::to_string(received) + " / " + std::to_string(total);
        m_progressText.SetPos(250, ProgressLineY(index++, count));
        m_progressText.Draw();
    }

    m_chat->Draw();

    // Set again after the chat window draws, so the scroll bar is drawn in full-screen 2D.
    G::Begin2DFullScreen();
    G::DrawTexture(740, 300, m_scrollTrack, 0.5f);
    // The thumb's top is 300 plus 224 times the scroll: a scroll of 0.5 puts it at 412.
    G::DrawTexture(740, 300 + 224 * m_chat->GetScroll(), m_scrollThumb, 0.5f);
}

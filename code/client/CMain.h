// The main game scene: the connection to the game server, the chat window with its input line and
// scroll bar, keys and mouse, and the world drawn under them.
#pragma once
#include <string>

#include "CScene.h"
#include "GBFont.h"
#include "GBTextWindow.h"
#include "GTexture.h"
#include "NetClient.h"

// A status line as a chat-window text: each line of it coloured by its first character.
G::Text ColorizeLine(const std::string& line);

// The movement direction (QUOR::SendMove) of a typed navigation code, or -1.
int MoveDirectionForCode(unsigned char code);

// Reads a server address file: host word, then decimal port (0..65535), separated by white space.
// Fields that cannot be read keep the values passed in; false when the file does not open.
bool ReadServerAddress(const std::string& path, std::string& host, int& port);

// The y of the progress line of transfer `index` (0 the newest) of `count`: the oldest stands at
// 280, each newer one 24 pixels higher.
float ProgressLineY(int index, int count);

class CMain : public CScene {
public:
    CMain();
    ~CMain() override;
    CMain(const CMain&) = delete;
    CMain& operator=(const CMain&) = delete;

    void Update(float seconds) override;
    void Render() override;
    std::string GetName() override { return "CMain"; }

    // For tests.
    const std::string& GetInputLine() const { return m_inputLine; }
    const G::TextWindow& GetChatWindow() const { return *m_chat; }
    bool IsDragging() const { return m_dragging; }
    bool IsConnected() const { return m_connection.IsConnected(); }

private:
    void HandleTypedChar(unsigned char code, bool control);
    void SendTypedLine();
    void HandleMouse();

    std::string m_inputLine;
    G::Text m_inputText;
    NET::Client m_connection;
    G::Text m_progressText;
    G::TextWindow* m_chat;
    G::Texture m_scrollTrack;
    G::Texture m_scrollThumb;
    bool m_dragging;
};

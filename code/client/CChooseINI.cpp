// The player-file chooser scene: lists the player files, moves a swinging cursor over them with
// the arrow keys and hands the chosen one to the main game scene on Return.
#include "CChooseINI.h"

#include <windows.h>

#include <cmath>

#include "CMain.h"
#include "CMemMan.h"
#include "GDraw2D.h"
#include "GRenderState.h"
#include "GTransform.h"
#include "Keyboard.h"
#include "LogFile.h"
#include "MainGame.h"
#include "QuorDataManager.h"
#include "SceneManager.h"

namespace {

// Files the game keeps beside the player files that are not player files (compared exactly, so
// the same name in other letter case is tried like any other file).
const char* const kGameSettingsFiles[] = {
    "desktop.ini", "quorvale.ini", "settings.ini", "options.ini",
    "servers.ini", "patches.ini",  "friends.ini",  "ignore.ini",
};

constexpr unsigned char kKeyReturn = 28;  // DirectInput codes
constexpr unsigned char kKeyUp = 200;
constexpr unsigned char kKeyDown = 208;
constexpr float kTwoPi = 6.2831855f;

}  // namespace

bool HasThreeCharacterExtension(const std::string& name) { return name.size() >= 4 && name[name.size() - 4] == '.'; }

bool IsGameSettingsFile(const std::string& name) {
    for (const char* settings : kGameSettingsFiles)
        if (name == settings) return true;
    return false;
}

int StepSelection(int index, int count, bool up, bool down) {
    if (up) --index;
    if (down) ++index;
    if (index < 0) index = count - 1;
    if (index >= count) index = 0;
    return index;
}

void ListIniFiles(std::vector<std::string>& out) {
    out.clear();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("*.ini", &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // The search also matches longer extensions through their short names.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && HasThreeCharacterExtension(found.cFileName))
            out.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

void BuildPlayerList(std::vector<PlayerFileEntry>& out) {
    out.clear();
    std::vector<std::string> candidates;
    ListIniFiles(candidates);
    for (const std::string& name : candidates) {
        if (IsGameSettingsFile(name)) continue;
        if (!QuorDataManager::LoadPlayerIni(name)) continue;  // its message is in the error log
        std::string playerName;
        QuorDataManager::GetPlayerName(playerName);
        out.push_back(PlayerFileEntry{playerName + " (" + name + ")", name});
    }
}

CChooseINI::CChooseINI() : m_selected(0), m_cursorPhase(0) {
    // Every text here is laid out again each frame.
    for (G::Text* text : {&m_listText, &m_title, &m_credits}) text->SetDynamic(true);
    BuildList();
    m_cursor.LoadCC("data\\pickINI.bmp");

    m_title.SetSize(48);
    m_title.SetFont("times new roman");
    m_title = "  Vantrel Client\n";
    m_title.SetPos(175, 30);

    m_credits.SetSize(16);
    m_credits = "An alternate Quorvale client in 3D\nby the Vantrel developers";
    m_credits.SetPos(295, 90);
}

CChooseINI::~CChooseINI() {}

void CChooseINI::BuildList() {
    BuildPlayerList(m_entries);
    m_selected = 0;
    if (m_entries.empty()) {
        ErrorLog << "No valid player .ini files found.\n";
        m_listText =
            "ERROR: No valid player .ini files found.\n\nPlease verify that you put Vantrel inside of Quorvale's\n"
            "   Directory, as it relies on some of Quorvale's data files.";
        m_listText.SetPos(200, 300);
        return;
    }
    std::string list;
    for (const PlayerFileEntry& entry : m_entries) list += entry.displayText + "\n\n";
    m_listText = list;
    m_listText.SetPos(310, 250);
}

void CChooseINI::Update(float seconds) {
    if (m_entries.empty()) return;
    m_cursorPhase += kTwoPi * seconds;
    if (m_cursorPhase > kTwoPi) m_cursorPhase = std::fmod(m_cursorPhase, kTwoPi);  // keeps sin() exact over hours
    m_selected = StepSelection(m_selected, static_cast<int>(m_entries.size()), Keyboard::WasKeyPressed(kKeyUp),
                               Keyboard::WasKeyPressed(kKeyDown));
    if (!Keyboard::WasKeyPressed(kKeyReturn)) return;

    // The file was read when the list was built; it may have changed since. Logging in with a
    // record that failed half-way would mix two files.
    const std::string& chosen = m_entries[m_selected].fileName;
    if (!QuorDataManager::LoadPlayerIni(chosen)) {
        ErrorLog << "Warning: the chosen player file \"" << chosen << "\" no longer loads; the list is made again.\n";
        BuildList();
        return;
    }
    SceneManager::RemoveScene();
    SceneManager::AddScene(new2(CMain, CMain));
}

void CChooseINI::Render() {
    G::Clear(0x00000000, true, true, true, 0);
    G::Begin2DFullScreen();
    m_listText.Draw();
    if (!m_entries.empty()) {
        const float x = 270.0f + 8.0f * std::sin(m_cursorPhase);
        const float y = 250.0f - 12.0f + 32.0f * static_cast<float>(m_selected);
        G::DrawTexture(x, y, m_cursor, 1.0f);
    }
    m_title.Draw();
    m_credits.Draw();
}

CScene* CreateFirstScene() { return new2(FIRST_SCENE, FIRST_SCENE); }

// The player-file chooser: the program's first scene, listing the player files of the game folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "CScene.h"
#include "GBFont.h"
#include "GTexture.h"

// One line of the chooser's list.
struct PlayerFileEntry {
    std::string displayText;  // Name + " (" + file name + ")"
    std::string fileName;     // as found in the working folder, no folder part
};

// The names the folder search for "*.ini" finds, in its order, kept only with an extension of
// exactly three characters.
void ListIniFiles(std::vector<std::string>& out);
// The candidates that load as player files, less the game's own settings and list files.
void BuildPlayerList(std::vector<PlayerFileEntry>& out);

// The rules of the two functions above and of the cursor, apart from the folder and the keys.
bool HasThreeCharacterExtension(const std::string& name);
bool IsGameSettingsFile(const std::string& name);
int StepSelection(int index, int count, bool up, bool down);

class CChooseINI : public CScene {
public:
    CChooseINI();
    ~CChooseINI() override;
    CChooseINI(const CChooseINI&) = delete;
    CChooseINI& operator=(const CChooseINI&) = delete;

    void Update(float seconds) override;
    void Render() override;
    std::string GetName() override { return "CChooseINI"; }

    // For tests: what the scene shows and where the cursor stands.
    const std::vector<PlayerFileEntry>& GetEntries() const { return m_entries; }
    const G::Text& GetListText() const { return m_listText; }
    int32_t GetSelected() const { return m_selected; }

private:
    // Lists the player files and sets the list text (or the error text) from them.
    void BuildList();

    G::Text m_listText;
    std::vector<PlayerFileEntry> m_entries;
    int32_t m_selected;
    float m_cursorPhase;  // radians; one turn a second
    G::Texture m_cursor;
    G::Text m_title;
    G::Text m_credits;
};

typedef CChooseINI FIRST_SCENE;

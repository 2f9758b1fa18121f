// Player-file chooser: the name rules, the cursor's steps, the list of a folder, and the scene's
// keys and hand-over on a real device.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "CChooseINI.h"
#include "CMemMan.h"
#include "DeviceFixture.h"
#include "Keyboard.h"
#include "MainGame.h"
#include "QuorDataManager.h"
#include "SceneManager.h"
#include "TestFiles.h"

namespace {

using testfiles::LogWatch;

std::string PlayerFile(const std::string& name) {
    // A player file with the fields the loader needs. The bad.ini case below shows that a file
    // holding only the version and a name is rejected.
    return "V1.6\nName=" + name + "\nPassword=pw\nColors=abcdefghij\nDesc=d\nSpec=12\n";
}

// Runs a test inside a fresh empty folder below the test program's working folder.
class FolderScope {
public:
    // The folder is emptied before use, so files from an earlier run can't change the listing. The
    // destructor only returns to the previous folder and leaves the files in place.
    explicit FolderScope(const char* name) {
        GetCurrentDirectoryA(sizeof m_previous, m_previous);
        m_folder = std::string(m_previous) + "\\" + name;
        Empty(m_folder);
        CreateDirectoryA(m_folder.c_str(), nullptr);
        SetCurrentDirectoryA(m_folder.c_str());
    }
    ~FolderScope() { SetCurrentDirectoryA(m_previous); }

private:
    // Only one level is removed. RemoveDirectoryA removes only empty folders, so a subfolder with
    // contents would stay.
    static void Empty(const std::string& folder) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            std::string path = folder + "\\" + found.cFileName;
            if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, "..")) continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryA(path.c_str());
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }

    char m_previous[MAX_PATH];
    std::string m_folder;
};

// A name passes only if it ends in a dot followed by "ini" in any case. ".ini" alone passes, while
// "b.i.ni", "bob.in" and "bob.inix" do not.
TEST(ChooserRules, ThreeCharacterExtension) {
    struct Case {
        const char* name;
        bool kept;
    } cases[] = {
        {"bob.ini", true}, {".ini", true},    {"a.INI", true},   {"bob.inix", false},
        {"ini", false},    {"bob.in", false}, {"b.i.ni", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HasThreeCharacterExtension(c.name), c.kept) << '"' << c.name << '"';
}

// Settings names must match exactly, case and trailing space included, so "Desktop.ini" counts as
// a player file.
TEST(ChooserRules, SettingsFilesAreMatchedExactly) {
    EXPECT_TRUE(IsGameSettingsFile("desktop.ini"));
    EXPECT_TRUE(IsGameSettingsFile("quorvale.ini"));
    EXPECT_FALSE(IsGameSettingsFile("Desktop.ini"));
    EXPECT_FALSE(IsGameSettingsFile("desktop.ini "));
    EXPECT_FALSE(IsGameSettingsFile("bob.ini"));
}

// Up from the first entry wraps to the last, and down from the last wraps to the first. Up and
// down together cancel, and with one entry every step stays at 0. Example: index 0 of 3 with up
// gives 2.
TEST(ChooserRules, StepsWrapAndUpWithDownCancel) {
    struct Case {
        int index, count;
        bool up, down;
        int after;
    } cases[] = {
        {0, 1, true, false, 0}, {0, 1, false, true, 0},  {0, 3, true, false, 2}, {2, 3, false, true, 0},
        {1, 3, true, false, 0}, {1, 3, false, true, 2},  {1, 3, true, true, 1},  {0, 3, true, true, 0},
        {2, 3, true, true, 2},  {1, 3, false, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepSelection(c.index, c.count, c.up, c.down), c.after)
            << "index " << c.index << " of " << c.count << " up " << c.up << " down " << c.down;
}

// The listing goes by name alone: a folder called folder.ini is left out, while desktop.ini and
// the broken bad.ini are listed. The player list then drops the settings file without reading it,
// drops files that fail to load with one log line, and keeps two files with the same Name apart by
// their file names.
TEST(ChooserList, ValidFilesOnlyAndNoSettingsFiles) {
    FolderScope folder("chooser_list");
    ASSERT_TRUE(testfiles::WriteBinary("one.ini", PlayerFile("Bob")));
    ASSERT_TRUE(testfiles::WriteBinary("two.ini", PlayerFile("Bob")));
    ASSERT_TRUE(testfiles::WriteBinary("Settings.ini", PlayerFile("Cased")));  // not the exact settings name
    ASSERT_TRUE(testfiles::WriteBinary("desktop.ini", "not even read"));
    ASSERT_TRUE(testfiles::WriteBinary("bad.ini", "V1.6\nName=x\n"));
    ASSERT_TRUE(testfiles::WriteBinary("four.inix", PlayerFile("Four")));
    ASSERT_TRUE(testfiles::WriteBinary("notes.txt", PlayerFile("Text")));
    CreateDirectoryA("folder.ini", nullptr);
    LogWatch log;

    std::vector<std::string> names;
    ListIniFiles(names);
    // Sorted because the test does not depend on the order in which the folder is listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Settings.ini", "bad.ini", "desktop.ini", "one.ini", "two.ini"}));

    std::vector<PlayerFileEntry> entries;
    BuildPlayerList(entries);
    std::set<std::string> shown;
    for (const PlayerFileEntry& e : entries) {
        shown.insert(e.displayText);
        // Each display text must end in the file name and a closing bracket, as in "Bob
        // (one.ini)".
        EXPECT_EQ(e.displayText.substr(e.displayText.size() - e.fileName.size() - 1), e.fileName + ")");
    }
    EXPECT_EQ(shown, (std::set<std::string>{"Bob (one.ini)", "Bob (two.ini)", "Cased (Settings.ini)"}));
    EXPECT_EQ(log.Added(), "Error: Could not load all vital data fields from player .ini: bad.ini\n");
}

TEST(ChooserList, EmptyFolderGivesNoEntries) {
    FolderScope folder("chooser_empty");
    // Starting with three entries shows that building the list replaces what the vector held.
    std::vector<PlayerFileEntry> entries(3);
    BuildPlayerList(entries);
    EXPECT_TRUE(entries.empty());
}

// The scene on a device, driven by a scripted keyboard.
class ChooserScene : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        SceneManager::ResetForTests();
        // The scene manager is global, so it is reset here and again in TearDown.
        g_running = true;
        Keyboard::SetStateReaderForTest([this](unsigned char state[256]) {
            memset(state, 0, 256);
            for (unsigned char code : m_held) state[code] = 0x80;
            return true;
        });
        Keyboard::Reset();
    }
    void TearDown() override {
        SceneManager::ResetForTests();
        Keyboard::SetStateReaderForTest(nullptr);
        G::Text::ShutdownShader();
        DeviceFixture::TearDown();
    }
    // One frame with these keys held (after a frame with none, so each is newly pressed).
    void Press(std::vector<unsigned char> keys) {
        // A frame with nothing held comes first, so every key in the list is newly pressed in the
        // second frame, even if it was held in the call before.
        m_held.clear();
        Keyboard::Update();
        SceneManager::Update(0.01f);
        m_held = keys;
        Keyboard::Update();
        SceneManager::Update(0.01f);
    }
    std::vector<unsigned char> m_held;
};

constexpr unsigned char kUp = 200, kDown = 208, kReturn = 28;

TEST_F(ChooserScene, NoPlayerFilesShowsTheErrorAndIgnoresKeys) {
    FolderScope folder("chooser_none");
    LogWatch log;
    CChooseINI* chooser = new2(CChooseINI, CChooseINI);
    SceneManager::AddScene(chooser);
    EXPECT_TRUE(log.Has("No valid player .ini files found.\n"));
    // The first 41 characters are the whole error line, with its newline. The text is placed at
    // (200, 300), not at the list's place.
    EXPECT_EQ(chooser->GetListText().GetString().substr(0, 41), "ERROR: No valid player .ini files found.\n");
    EXPECT_EQ(chooser->GetListText().GetX(), 200);
    EXPECT_EQ(chooser->GetListText().GetY(), 300);
    Press({kDown});
    Press({kReturn});
    // Keys on an empty list don't change the selection, and Return does not leave the chooser.
    EXPECT_EQ(SceneManager::GetTopSceneName(), "CChooseINI");
    EXPECT_EQ(chooser->GetSelected(), 0);
}

TEST_F(ChooserScene, ArrowsMoveTheCursorAndReturnHandsOver) {
    FolderScope folder("chooser_keys");
    for (const char* name : {"a.ini", "b.ini", "c.ini"})
        ASSERT_TRUE(testfiles::WriteBinary(name, PlayerFile(std::string("P") + name)));
    CChooseINI* chooser = new2(CChooseINI, CChooseINI);
    SceneManager::AddScene(chooser);
    // With entries, the list text is at (310, 250) and holds each display text followed by a blank
    // line.
    ASSERT_EQ(chooser->GetEntries().size(), 3u);
    EXPECT_EQ(chooser->GetListText().GetX(), 310);
    EXPECT_EQ(chooser->GetListText().GetY(), 250);
    std::string list;
    for (const PlayerFileEntry& e : chooser->GetEntries()) list += e.displayText + "\n\n";
    EXPECT_EQ(chooser->GetListText().GetString(), list);

    struct Step {
        std::vector<unsigned char> keys;
        int selected;
    } steps[] = {{{kUp}, 2}, {{kDown}, 0}, {{kDown}, 1}, {{kUp, kDown}, 1}, {{kDown}, 2}, {{kDown}, 0}};
    // From 0, up wraps to 2; then down goes to 0 and 1. Up and down together keep 1; two more
    // downs go to 2 and wrap to 0.
    for (const Step& s : steps) {
        Press(s.keys);
        EXPECT_EQ(chooser->GetSelected(), s.selected);
    }
    Press({kDown});
    const std::string chosen = chooser->GetEntries()[1].fileName;
    // The stale name shows that Return really loads the chosen file into the player. PlayerFile
    // gave each file the Name "P" plus its file name.
    QuorDataManager::GetPlayer().Name = "stale";
    Press({kReturn});
    EXPECT_EQ(SceneManager::GetTopSceneName(), "CMain");
    EXPECT_EQ(QuorDataManager::GetPlayer().Name, "P" + chosen);
}

TEST_F(ChooserScene, AChosenFileThatNoLongerLoadsKeepsTheChooser) {
    FolderScope folder("chooser_stale");
    ASSERT_TRUE(testfiles::WriteBinary("a.ini", PlayerFile("Pa")));
    ASSERT_TRUE(testfiles::WriteBinary("b.ini", PlayerFile("Pb")));
    CChooseINI* chooser = new2(CChooseINI, CChooseINI);
    SceneManager::AddScene(chooser);
    ASSERT_EQ(chooser->GetEntries().size(), 2u);
    const std::string chosen = chooser->GetEntries()[0].fileName;
    const std::string other = chooser->GetEntries()[1].fileName;
    // Changed after the listing: only the name is left.
    ASSERT_TRUE(testfiles::WriteBinary(chosen, "V1.6\nName=Half\n"));
    // The file now loads without its vital fields, so Return logs the load error and a warning. It
    // then builds the list again, keeping only the other file, and resets the selection to 0.
    LogWatch log;
    Press({kReturn});
    EXPECT_EQ(SceneManager::GetTopSceneName(), "CChooseINI");
    EXPECT_TRUE(log.Has("Error: Could not load all vital data fields from player .ini: " + chosen + "\n"));
    EXPECT_TRUE(
        log.Has("Warning: the chosen player file \"" + chosen + "\" no longer loads; the list is made again.\n"));
    ASSERT_EQ(chooser->GetEntries().size(), 1u);
    EXPECT_EQ(chooser->GetEntries()[0].fileName, other);
    EXPECT_EQ(chooser->GetSelected(), 0);

    // Removed after the listing: the list becomes empty and shows the error.
    DeleteFileA(other.c_str());
    // With the last file deleted, the rebuilt list is empty, the error text shows and the chooser
    // stays on top.
    Press({kReturn});
    EXPECT_EQ(SceneManager::GetTopSceneName(), "CChooseINI");
    EXPECT_TRUE(chooser->GetEntries().empty());
    EXPECT_EQ(chooser->GetListText().GetString().substr(0, 6), "ERROR:");
}

}  // namespace

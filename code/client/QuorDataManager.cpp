// The game client's world state: the player record and its file, the status-line queue, the
// avatar and marker lists, the transfer list and the view centre.
#include "QuorDataManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "LogFile.h"
#include "LogRepeats.h"
#include "MainGame.h"
#include "QuorDialogue.h"

namespace {

using AvatarList = std::list<QUOR::AvatarInfo>;
using MarkerList = std::list<QUOR::MarkerInfo>;

// A map-grid cell as one key; cells may be negative.
uint64_t CellKey(int x, int y) { return (uint64_t{static_cast<uint32_t>(x)} << 32) | static_cast<uint32_t>(y); }

// The go-back question of failed dream changes, and the answer a burst of them takes.
struct GoBackState {
    std::function<bool()> question;          // tests only
    std::function<uint64_t()> milliseconds;  // tests only
    bool open = false;                       // the question is on screen
    size_t failedWhileOpen = 0;              // failures that came meanwhile, to take its answer
    bool answered = false;
    bool goBack = false;    // the last answer
    uint64_t burstAt = 0;   // when its box returned, or the last failure that took it came
    uint64_t delivery = 0;  // the delivery of server lines of that failure, 0 for none
};

// Everything here lives for the whole process; nothing resets it when a scene changes.
struct WorldState {
    QUOR::PlayerInfo player;
    std::deque<std::string> statusLines;  // oldest first; guarded by statusLinesLock
    CCritSec statusLinesLock;
    // The lists keep the order of arrival that the renderers draw in; the indexes find a cell's
    // records without walking them, since the server may send a line per cell of a whole map.
    AvatarList avatars;
    std::unordered_map<uint64_t, AvatarList::iterator> avatarAt;  // at most one avatar per cell
    bool avatarsFullReported = false;
    MarkerList markers;
    std::unordered_map<uint64_t, std::vector<MarkerList::iterator>> markersAt;  // a cell's, oldest first
    bool markersFullReported = false;
    std::list<QUOR::TransferInfo> transfers;  // newest first
    int viewX = 0;
    int viewY = 0;
    GoBackState goBack;
};

WorldState g_state;

// A player file line is a handful of words; a longer one is cut here so that a stray huge file
// in the game folder cannot take the chooser's memory.
constexpr size_t kMaxPlayerLine = 65536;

// Reads one line up to a line feed (not kept), dropping a carriage return directly before it.
// False at the end of the file with nothing read.
bool ReadPlayerLine(FILE* file, std::string& line, bool& cut) {
    line.clear();
    cut = false;
    int c;
    bool any = false;
    while ((c = fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < kMaxPlayerLine)
            line += static_cast<char>(c);
        else
            cut = true;
    }
    if (c == '\n' && !line.empty() && line.back() == '\r' && !cut) line.pop_back();
    return any;
}

// A spec digit is sent as one Base95 character (code = value + 32); outside 0..94 that would be
// a control byte, or even the line end at -22.
int32_t SpecDigit(char c, const std::string& path) {
    int32_t value = static_cast<signed char>(c) - '0';
    if (value >= 0 && value <= 94) return value;
    ErrorLog << "Warning: player ini file \"" << path << "\" has a Spec digit outside 0..94; it is clamped.\n";
    return value < 0 ? 0 : 94;
}

// A control byte (0..31 or 127) in a value would go to the server inside the login lines, where a
// CR or a line feed ends a line early and a NUL or an escape is nothing a name can hold. Removes
// them; true when there was one.
bool RemoveControlBytes(std::string& value) {
    const size_t before = value.size();
    value.erase(std::remove_if(value.begin(), value.end(),
                               [](char c) {
                                   const unsigned char u = static_cast<unsigned char>(c);
                                   return u < 32 || u == 127;
                               }),
                value.end());
    return value.size() != before;
}

// A record dropped at a list's bound: the first drop since the list was last cleared writes the warning.
void ReportListFull(size_t bound, bool& reported, const char* what) {
    if (reported) return;
    reported = true;
    ErrorLog << "Warning: the game server placed more than " << bound << " " << what << "; further " << what
             << " are ignored until the list is cleared.\n";
}

struct FileCloser {
    FILE* file;
    ~FileCloser() { fclose(file); }
};

uint64_t GoBackClock() { return g_state.goBack.milliseconds ? g_state.goBack.milliseconds() : GetTickCount64(); }

const char* AnswerLine(bool goBack) { return goBack ? "goback" : "brindlecove"; }

// A failure that takes the answer already given: its own answer line, and a line through the limit.
void SendAnswerAgain(bool goBack, LogRepeats& repeats) {
    static const char kHead[] = "Dream change failed again; the answer already given is sent:";
    repeats.Write(kHead, std::string(kHead) + " " + AnswerLine(goBack) + "\n");
    QUOR::SendLine(AnswerLine(goBack));
}

}  // namespace

namespace QuorDataManager {

bool LoadPlayerIni(const std::string& path) {
    // Binary: the line ends are handled below, and a Ctrl-Z in a value must not end the file.
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        ErrorLog << "Failed to open player ini file: " << path << "\n";
        return false;
    }
    FileCloser closer{file};
    QUOR::PlayerInfo& player = g_state.player;
    std::string line;
    bool cut = false;

    ReadPlayerLine(file, line, cut);
    if (line.compare(0, 4, "V1.6") != 0)
        ErrorLog << "Warning: player ini file \"" << path << "\" not a recognized version.\n";

    enum { kDesc, kColors, kName, kPassword, kSpec, kKeyCount };
    static const char* const kKeys[kKeyCount] = {"Desc=", "Colors=", "Name=", "Password=", "Spec="};
    bool seen[kKeyCount] = {};
    bool warnedControl[kKeyCount] = {};
    bool warnedCut = false;
    for (;;) {
        if (!ReadPlayerLine(file, line, cut) || line.empty()) break;
        if (cut && !warnedCut) {
            warnedCut = true;
            ErrorLog << "Warning: player ini file \"" << path << "\" has a line longer than " << kMaxPlayerLine
                     << " bytes; the rest of it is ignored.\n";
        }
        for (int key = 0; key < kKeyCount; ++key) {
            const size_t at = line.find(kKeys[key]);
            if (at == std::string::npos) continue;
            // The value is what follows the key where it stands, wherever that is in the line.
            const size_t valueAt = at + strlen(kKeys[key]);
            if (key == kSpec) {
                if (line.size() < valueAt + 2) break;  // a short "Spec=" line does not count
                player.SpecDigit1 = SpecDigit(line[valueAt], path);
                player.SpecDigit2 = SpecDigit(line[valueAt + 1], path);
            } else {
                std::string* fields[] = {&player.Desc, &player.Colors, &player.Name, &player.Password};
                *fields[key] = line.substr(valueAt);
                if (RemoveControlBytes(*fields[key]) && !warnedControl[key]) {
                    warnedControl[key] = true;
                    ErrorLog << "Warning: player ini file \"" << path << "\" has control characters in its \""
                             << kKeys[key] << "\" value; they are removed.\n";
                }
            }
            seen[key] = true;
            break;
        }
    }
    for (bool found : seen) {
        if (!found) {
            ErrorLog << "Error: Could not load all vital data fields from player .ini: " << path << "\n";
            return false;
        }
    }
    return true;
}

QUOR::PlayerInfo& GetPlayer() { return g_state.player; }

void GetPlayerName(std::string& out) { out = g_state.player.Name; }

void PushStatusLine(const std::string& line) {
    CCritSecLock lock(g_state.statusLinesLock);
    g_state.statusLines.push_back(line);
}

bool PopStatusLine(std::string& out) {
    CCritSecLock lock(g_state.statusLinesLock);
    if (g_state.statusLines.empty()) return false;
    out = std::move(g_state.statusLines.front());
    g_state.statusLines.pop_front();
    return true;
}

const std::list<QUOR::AvatarInfo>& GetAvatars() { return g_state.avatars; }

void ClearAvatars() {
    g_state.avatars.clear();
    g_state.avatarAt.clear();
    g_state.avatarsFullReported = false;
}

void RemoveAvatarAt(int x, int y) {
    auto found = g_state.avatarAt.find(CellKey(x, y));
    if (found == g_state.avatarAt.end()) return;
    g_state.avatars.erase(found->second);
    g_state.avatarAt.erase(found);
}

bool FindAvatarAt(int x, int y, QUOR::AvatarInfo** out) {
    auto found = g_state.avatarAt.find(CellKey(x, y));
    *out = found == g_state.avatarAt.end() ? nullptr : &*found->second;
    return *out != nullptr;
}

void MoveAvatar(int oldX, int oldY, const QUOR::AvatarInfo& record) {
    RemoveAvatarAt(oldX, oldY);
    QUOR::AvatarInfo* there = nullptr;
    if (FindAvatarAt(record.x, record.y, &there)) {
        *there = record;
        return;
    }
    if (g_state.avatars.size() >= kMaxAvatars) {
        ReportListFull(kMaxAvatars, g_state.avatarsFullReported, "avatars");
        return;
    }
    g_state.avatarAt[CellKey(record.x, record.y)] = g_state.avatars.insert(g_state.avatars.end(), record);
}

const std::list<QUOR::MarkerInfo>& GetMarkers() { return g_state.markers; }

void ClearMarkers() {
    g_state.markers.clear();
    g_state.markersAt.clear();
    g_state.markersFullReported = false;
}

void RemoveMarkerAt(int x, int y) {
    auto found = g_state.markersAt.find(CellKey(x, y));
    if (found == g_state.markersAt.end()) return;
    std::vector<MarkerList::iterator>& onCell = found->second;
    g_state.markers.erase(onCell.front());
    onCell.erase(onCell.begin());
    if (onCell.empty()) g_state.markersAt.erase(found);
}

void AddMarker(const QUOR::MarkerInfo& record) {
    if (g_state.markers.size() >= kMaxMarkers) {
        ReportListFull(kMaxMarkers, g_state.markersFullReported, "dream markers");
        return;
    }
    g_state.markersAt[CellKey(record.x, record.y)].push_back(g_state.markers.insert(g_state.markers.end(), record));
}

std::list<QUOR::TransferInfo>& GetTransfers() { return g_state.transfers; }

void GetViewCenter(int& x, int& y) {
    x = g_state.viewX;
    y = g_state.viewY;
}

void SetViewCenter(int x, int y) {
    g_state.viewX = x;
    g_state.viewY = y;
}

void AbortDreamSequence(LogRepeats& repeats) {
    PushStatusLine(">  Error loading dream... sequence aborted.");
    GoBackState& state = g_state.goBack;
    if (state.open) {
        ++state.failedWhileOpen;
        return;
    }
    const uint64_t delivery = QUOR::DeliveryInHand();
    const uint64_t now = GoBackClock();
    if (state.answered && ((delivery != 0 && delivery == state.delivery) || now - state.burstAt < kGoBackBurstMs)) {
        // The burst goes on from here: a server that refuses one id at a time is asked once.
        state.burstAt = now;
        state.delivery = delivery;
        SendAnswerAgain(state.goBack, repeats);
        return;
    }
    state.open = true;
    bool goBack;
    if (state.question) {
        goBack = state.question();
    } else {
        goBack = MessageBoxA(g_mainWindow,
                             "Dream download failed.  Reset to kestrel island?\n(If you choose no, you may be "
                             "temporarily stuck in the dream)",
                             "Erp", MB_YESNO) == IDYES;
    }
    state.open = false;
    state.answered = true;
    state.goBack = goBack;
    state.burstAt = GoBackClock();
    state.delivery = delivery;
    QUOR::SendLine(AnswerLine(goBack));
    for (; state.failedWhileOpen > 0; --state.failedWhileOpen) SendAnswerAgain(goBack, repeats);
}

void SetGoBackQuestionForTest(std::function<bool()> ask) {
    g_state.goBack.question = std::move(ask);
    g_state.goBack.answered = false;
}

void SetGoBackClockForTest(std::function<uint64_t()> milliseconds) {
    g_state.goBack.milliseconds = std::move(milliseconds);
}

}  // namespace QuorDataManager

// The game client's world state: the player record, status lines, avatars, dream markers,
// transfers and the view centre; process-wide, filled by the dialogue, read by the renderers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "CCritSec.h"

class LogRepeats;

namespace QUOR {

class FileGetter;
struct ConnectionBounds;

// The record read from the chosen player file.
struct PlayerInfo {
    std::string Name;
    std::string Password;
    std::string Colors;
    std::string Desc;
    int32_t SpecDigit1 = 0;  // character code of the first "Spec=" digit minus '0'
    int32_t SpecDigit2 = 0;
};

// One avatar on a map-grid cell.
struct AvatarInfo {
    uint8_t colour[10] = {};  // Base95 digit values of the colour code
    int32_t frameGroup = 0;
    int32_t frameSet = 0;
    int32_t facing = 0;  // 0..3
    int32_t pose = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// One dream marker on a map-grid cell; cells may be negative.
struct MarkerInfo {
    int32_t x = 0;
    int32_t y = 0;
    std::string firstText;   // the marker text before its first blank
    std::string secondText;  // the rest, blanks removed
};

// One file transfer; the transfer list owns its getter.
struct TransferInfo {
    uint32_t type = 0;      // 0 a dream
    uint8_t direction = 0;  // 0 a download
    std::string id;
    FileGetter* getter = nullptr;
    // The bounds of the game-server connection whose line named the dream, kept until the transfer
    // ends: its dream may load after that connection is gone.
    std::shared_ptr<ConnectionBounds> bounds;

    bool operator==(const TransferInfo& other) const { return id == other.id && getter == other.getter; }
};

}  // namespace QUOR

namespace QuorDataManager {

// Player record (main thread).
bool LoadPlayerIni(const std::string& path);
QUOR::PlayerInfo& GetPlayer();
void GetPlayerName(std::string& out);

// Status lines (any thread).
void PushStatusLine(const std::string& line);
bool PopStatusLine(std::string& out);

// The most records each list keeps, far above what a dream shows: the game server decides how
// many it names, so a list must not grow with every line. A record for a new cell (an avatar) or
// any new record (a marker) beyond the bound is dropped; the first drop after the list was last
// cleared writes one warning.
constexpr size_t kMaxAvatars = 10000;
constexpr size_t kMaxMarkers = 2000;

// Avatars (main thread). The lists are read-only to callers: an index by cell stands beside each.
// A record found by FindAvatarAt may be changed, but not its cell.
const std::list<QUOR::AvatarInfo>& GetAvatars();
void ClearAvatars();
void RemoveAvatarAt(int x, int y);
bool FindAvatarAt(int x, int y, QUOR::AvatarInfo** out);
void MoveAvatar(int oldX, int oldY, const QUOR::AvatarInfo& record);

// Dream markers (main thread).
const std::list<QUOR::MarkerInfo>& GetMarkers();
void ClearMarkers();
void RemoveMarkerAt(int x, int y);
void AddMarker(const QUOR::MarkerInfo& record);

// Transfers and view (main thread).
std::list<QUOR::TransferInfo>& GetTransfers();
void GetViewCenter(int& x, int& y);
void SetViewCenter(int x, int y);

// Dream transfers: start, per-frame completion check with the dream load sequence, end, and
// unpacking of a dream archive next to itself.
//
// The most transfers that hold a getter (a connection and two threads) at once. A real server names
// one dream and waits for the answer; a hostile one may name thousands in one delivery.
constexpr size_t kMaxTransfers = 8;
enum class DownloadStart {
    Running,         // a new transfer, its getter still working
    Finished,        // a new transfer whose getter finished at once (a complete archive on disk)
    AlreadyRunning,  // the dream's archive is being downloaded already: nothing was started
    TooMany,         // kMaxTransfers transfers are under way: nothing was started
};
// Writes nothing: what a refused start means is for the caller to say. A new transfer keeps the
// bounds of the registered game-server connection (QUOR::ServerBounds).
DownloadStart StartDownload(const std::string& id, uint32_t type, const std::string& folder);
void Update(float seconds);
void EndTransfer(const QUOR::TransferInfo& record);
// What is wrong with the archive is written through repeats when there is one (a dream a server line
// named: its connection's limit), otherwise through a limit of the unpacking's own.
bool ExtractDreamArchive(const std::string& archivePath, LogRepeats* repeats = nullptr);
// The failure end of a dream change (a download, unpacking or map load that failed, or a dream
// id that was refused): the status line ">  Error loading dream... sequence aborted.", then the
// Yes/No question on the main window whether to go back ("goback") or stay ("brindlecove"),
// sent to the game server. The main thread waits in the question.
//
// A burst of failures is asked once, since every question stops the frames until it is answered: a
// failure that comes while the question is open, in the same delivery of server lines as the last
// failure of the burst, or within kGoBackBurstMs after the answer or the last failure that took it,
// takes that answer without a question, and says so through repeats (the limit of the connection that
// caused it); a steady trickle of failures is one burst. Every failure sends its own answer.
constexpr uint64_t kGoBackBurstMs = 2000;
void AbortDreamSequence(LogRepeats& repeats);
// Tests answer the question instead of the box (true: Yes); an empty function restores the box.
// Either way no earlier answer is taken.
void SetGoBackQuestionForTest(std::function<bool()> ask);
// Tests give the time in milliseconds instead of the system's tick count; an empty function restores it.
void SetGoBackClockForTest(std::function<uint64_t()> milliseconds);

}  // namespace QuorDataManager

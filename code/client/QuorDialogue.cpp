// Game-server dialogue: cuts the server's bytes into lines, logs in, and turns each later line
// into a change of the world state; also the send operations of the main scene.
#include "QuorDialogue.h"

#include <cstring>
#include <deque>
#include <vector>

#include "LogFile.h"
#include "LogRepeats.h"
#include "NetClient.h"
#include "QuorDataManager.h"
#include "QuorGfxLoader.h"
#include "QuorRenderer.h"
#include "Utilities.h"

namespace QUOR {

namespace {

struct TrafficLine {
    std::string text;
    bool incoming;
};

struct DialogueState {
    NET::Client* client = nullptr;  // not owned
    std::string partial;            // bytes after the last line feed
    bool discarding = false;        // inside an overlong line: dropped up to its line feed
    bool greeting = true;
    bool loginSent = false;  // the login line goes out once per connection
    bool loggedIn = false;
    std::deque<TrafficLine> traffic;  // oldest first
    std::vector<char> received;       // reused for every delivery
    // The connection's, made on first use: the logs are not there yet when this object is built.
    std::shared_ptr<ConnectionBounds> bounds;
    uint64_t deliveries = 0;      // deliveries read so far
    uint64_t deliveryInHand = 0;  // the one whose lines are being handled, 0 outside one
};

DialogueState g_dialogue;

const char kDefaultFolder[] = "patches\\default\\";

void AddTraffic(const std::string& text, bool incoming) {
    if (g_dialogue.traffic.size() >= kMaxTrafficLines) g_dialogue.traffic.pop_front();
    g_dialogue.traffic.push_back(TrafficLine{text, incoming});
}

// Lets go of the connection's bounds: its repeated messages are summed up once the transfers its
// lines started have ended too, and the next connection starts its own limit and box.
void EndConnectionReports() { g_dialogue.bounds.reset(); }

void DropOverlongLine() {
    const std::string head = "Warning: a line from the game server is longer than " + std::to_string(kMaxServerLine) +
                             " bytes; it is dropped.";
    ServerRepeats().Write(head, head + "\n");
}

// Cuts a delivery into lines. The pending part of a line is kept at most kMaxServerLine bytes,
// so a server that never sends a line feed cannot grow it.
void CutLines(const char* data, size_t size) {
    const char* at = data;
    const char* end = data + size;
    std::string line;
    while (at < end) {
        const char* feed = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
        if (g_dialogue.discarding) {
            if (!feed) return;
            g_dialogue.discarding = false;
            at = feed + 1;
            continue;
        }
        if (!feed) {
            if (g_dialogue.partial.size() + static_cast<size_t>(end - at) > kMaxServerLine) {
                g_dialogue.partial.clear();
                g_dialogue.discarding = true;
                DropOverlongLine();
                return;
            }
            g_dialogue.partial.append(at, end);
            return;
        }
        line.swap(g_dialogue.partial);
        g_dialogue.partial.clear();
        if (line.size() + static_cast<size_t>(feed - at) > kMaxServerLine) {
            DropOverlongLine();
        } else {
            line.append(at, feed);
            HandleServerLine(line);
        }
        line.clear();
        at = feed + 1;
    }
}

// The grid cell of the game coordinates at position i of a line (two Base95 digits each).
void CellAt(const std::string& line, size_t i, int* gx, int* gy) {
    MapGameToGrid(Base95Decode(line.substr(i, 2)), Base95Decode(line.substr(i + 2, 2)), gx, gy);
}

// Bytes from the server in a log line: anything outside 32..126 is written as \xNN.
std::string Printable(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 32 && u <= 126) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

void AvatarLine(const std::string& line, bool move) {
    AvatarInfo avatar;
    ParseAvatarFrame(line.substr(1, 10), line.substr(15, 2), avatar);
    CellAt(line, 11, &avatar.x, &avatar.y);
    int oldX = avatar.x, oldY = avatar.y;
    if (move) CellAt(line, 17, &oldX, &oldY);
    QuorDataManager::MoveAvatar(oldX, oldY, avatar);
}

void MarkerLine(const std::string& line) {
    MarkerInfo marker;
    CellAt(line, 2, &marker.x, &marker.y);
    std::string* text = &marker.firstText;
    for (size_t i = 8; i < line.size(); ++i) {
        if (line[i] == ' ')
            text = &marker.secondText;
        else
            *text += line[i];
    }
    QuorDataManager::AddMarker(marker);
}

void DreamLine(const std::string& line) {
    QuorDataManager::ClearAvatars();
    QuorDataManager::ClearMarkers();
    std::string id = line.substr(3);
    id = id.substr(0, id.find(' '));
    if (!IsSafeDreamId(id)) {
        ServerRepeats().Write("Error: the game server named the dream id",
                              "Error: the game server named the dream id \"" + Printable(id) +
                                  "\", which cannot name a folder; the dream is not loaded.\n");
        QuorDataManager::AbortDreamSequence(ServerRepeats());
        return;
    }
    switch (QuorDataManager::StartDownload(id, 0, "vtrl_tmp\\" + id)) {
        case QuorDataManager::DownloadStart::Running:
            QuorDataManager::PushStatusLine("> Downloading Dream...");
            return;
        case QuorDataManager::DownloadStart::Finished:
            return;
        case QuorDataManager::DownloadStart::AlreadyRunning: {
            static const char kHead[] = "Warning: Dream already being downloaded, so the repeated request is ignored:";
            ServerRepeats().Write(kHead, std::string(kHead) + " \"" + id + "\"\n");
            return;
        }
        case QuorDataManager::DownloadStart::TooMany: {
            static const std::string head = "Warning: the game server named a dream while " +
                                            std::to_string(QuorDataManager::kMaxTransfers) +
                                            " are being downloaded, so it is ignored:";
            ServerRepeats().Write(head, head + " \"" + id + "\"\n");
            return;
        }
    }
}

// Applies one line of the logged-in phase: the first row whose start and length match.
void ApplyServerLine(const std::string& line) {
    const size_t n = line.size();
    if (line == "Nope." || line == "Invalid Name or password.") {
        QuorDataManager::PushStatusLine("Server reported error while trying to log in.");
        return;
    }
    if (n == 0) return;
    int gx = 0, gy = 0;
    switch (line[0]) {
        case '(':
        case '[':
            if (n >= 2) QuorDataManager::PushStatusLine(StripControlChars(line.substr(1)));
            return;
        case ')':
            if (n >= 5) {
                CellAt(line, 1, &gx, &gy);
                QuorDataManager::RemoveAvatarAt(gx, gy);
            }
            return;
        case '/':
            if (n >= 21) AvatarLine(line, true);
            return;
        case '1':
            if (n >= 7) {
                CellAt(line, 1, &gx, &gy);
                MapSetFloor(gx, gy, static_cast<uint16_t>(Base95Decode(line.substr(5, 2))));
                NotifyFloorChanged(gx, gy);
            }
            return;
        case '<':
            if (n >= 17) AvatarLine(line, false);
            return;
        case ';':
            if (n >= 6) {
                const std::string path = line.substr(1);
                if (!IsSafeRelativePath(path)) {
                    ServerRepeats().Write("Error: the game server named the map",
                                          "Error: the game server named the map \"" + Printable(path) +
                                              "\", which is not a path below the game folder; the line is ignored.\n");
                    return;
                }
                QuorDataManager::ClearAvatars();
                QuorDataManager::ClearMarkers();
                const std::shared_ptr<ConnectionBounds> bounds = ServerBounds();
                LoadMap(path, &bounds->repeats, &bounds->encryptedMap);
                // The textures come from the default shapes whatever the map.
                UseFloorsAndWallsOf(kDefaultFolder, &bounds->repeats);
            }
            return;
        case '>':
            if (n >= 7) {
                CellAt(line, 1, &gx, &gy);
                MapSetObject(gx, gy, static_cast<uint16_t>(Base95Decode(line.substr(5, 2))));
            }
            return;
        case '@':
            if (n >= 5) {
                CellAt(line, 1, &gx, &gy);
                QuorDataManager::SetViewCenter(gx, gy);
            }
            return;
        case ']':
            if (n >= 4 && line.compare(0, 3, "]cc") == 0) {
                const std::string name = line.substr(3);
                if (!IsSafeRelativePath(name)) {
                    ServerRepeats().Write("Error: the game server named the palette",
                                          "Error: the game server named the palette \"" + Printable(name) +
                                              "\", which is not a path below the game folder; the line is ignored.\n");
                    return;
                }
                LoadPcxPalette(kDefaultFolder + name, &ServerRepeats());
            } else if (n >= 8 && line[1] == 's') {
                MarkerLine(line);
            } else if (n >= 6 && line[1] == 't') {
                CellAt(line, 2, &gx, &gy);
                QuorDataManager::RemoveMarkerAt(gx, gy);
            } else if (n >= 6 && line[1] == 'q') {
                DreamLine(line);
            }
            return;
        default:
            return;
    }
}

}  // namespace

void SetNetClient(NET::Client* client) {
    if (client != g_dialogue.client) {
        EndConnectionReports();
        g_dialogue.loginSent = false;
    }
    g_dialogue.client = client;
}

std::shared_ptr<ConnectionBounds> ServerBounds() {
    if (!g_dialogue.bounds) g_dialogue.bounds = std::make_shared<ConnectionBounds>();
    return g_dialogue.bounds;
}

LogRepeats& ServerRepeats() { return ServerBounds()->repeats; }

void PollServer() {
    NET::Client* client = g_dialogue.client;
    if (!client) return;
    // Read before the bytes: a peer's last bytes are queued before the connection reads as lost,
    // so they are all handled before the loss is reported.
    const bool connected = client->IsConnected();
    if (client->PendingBytes() > 0) {
        if (client->ReceiveData(g_dialogue.received)) {
            g_dialogue.deliveryInHand = ++g_dialogue.deliveries;
            CutLines(g_dialogue.received.data(), g_dialogue.received.size());
            g_dialogue.deliveryInHand = 0;
        }
        g_dialogue.greeting = false;
    }
    // Nothing more comes from this connection; the transfers its lines started keep its bounds.
    if (!connected) EndConnectionReports();
    if (g_dialogue.loggedIn && !connected) {
        g_dialogue.loggedIn = false;
        QuorDataManager::PushStatusLine("(Lost Connection to game server)");
    }
}

uint64_t DeliveryInHand() { return g_dialogue.deliveryInHand; }

void HandleServerLine(const std::string& line) {
    AddTraffic(line, true);
    if (g_dialogue.greeting) {
        QuorDataManager::PushStatusLine(line);
        // A greeting may hold "END" on every line; the password goes out once.
        if (!g_dialogue.loginSent && line.find("END") != std::string::npos) {
            g_dialogue.loginSent = true;
            const PlayerInfo& player = QuorDataManager::GetPlayer();
            SendLine("connect " + player.Name + " " + player.Password);
        }
        return;
    }
    if (!g_dialogue.loggedIn) {
        if (line.find("&&&&&&&&&&&&&") != std::string::npos) {
            const PlayerInfo& player = QuorDataManager::GetPlayer();
            SendLine("desc " + player.Desc);
            SendLine("color " + player.Colors + Base95Encode(player.SpecDigit1, false) +
                     Base95Encode(player.SpecDigit2, false) + " ");
            g_dialogue.loggedIn = true;
        }
        return;
    }
    ApplyServerLine(line);
}

bool SendLine(const std::string& text) {
    NET::Client* client = g_dialogue.client;
    if (!client || !client->IsConnected()) return false;
    const std::string line = text + "\n";
    if (!client->SendData(line.data(), static_cast<int>(line.size()))) return false;
    AddTraffic(line, false);
    return true;
}

bool SendMove(int direction) {
    static const char* const kMoves[] = {"m 9", "m 7", "m 1", "m 3", ">", "<"};
    if (direction < 0 || direction > 5) return false;
    return SendLine(kMoves[direction]);
}

bool SendLook(int gridX, int gridY) {
    int x = 0, y = 0;
    MapGridToGame(gridX, gridY, &x, &y);
    // Two Base95 digits hold 0..9024; anything else would put control bytes into the line.
    if (x < 0 || x > 9024 || y < 0 || y > 9024) return false;
    return SendLine("l " + Base95Encode(x, true) + Base95Encode(y, true));
}

bool PopTrafficLine(std::string& text, bool& incoming) {
    NET::Client* client = g_dialogue.client;
    if (!client || !client->IsConnected() || g_dialogue.traffic.empty()) return false;
    text = std::move(g_dialogue.traffic.front().text);
    incoming = g_dialogue.traffic.front().incoming;
    g_dialogue.traffic.pop_front();
    return true;
}

int32_t Base95Decode(const std::string& text) {
    // Unsigned arithmetic: a long text wraps instead of overflowing.
    uint32_t value = 0;
    for (char c : text) value = value * 95u + static_cast<uint32_t>(static_cast<signed char>(c) - 32);
    return static_cast<int32_t>(value);
}

int32_t Base95DecodeChar(char c) { return c == 0 ? 0 : static_cast<signed char>(c) - 32; }

std::string Base95Encode(int32_t n, bool twoDigits) {
    std::string text;
    if (twoDigits) text += static_cast<char>(n / 95 + 32);
    text += static_cast<char>(n % 95 + 32);
    return text;
}

void ParseAvatarFrame(const std::string& colourCode, const std::string& frame, AvatarInfo& avatar) {
    if (colourCode.size() >= 10)
        for (int i = 0; i < 10; ++i) avatar.colour[i] = static_cast<uint8_t>(Base95DecodeChar(colourCode[i]));
    if (frame.size() < 2) return;
    const int32_t number = Base95Decode(frame);
    int32_t n = number;
    if (n == 0) return;

    if (n > 500) {
        avatar.frameSet = 2;
        n -= 500;
    } else {
        avatar.frameSet = 0;
    }

    if (n <= 20) {
        avatar.frameGroup = 0;
    } else if (n <= 100) {
        avatar.frameGroup = (n - 1) / 20;
        n -= 20 * avatar.frameGroup;
    } else {
        avatar.frameGroup = 5;
        n -= 100;
        if (n > 20) {
            static const char kHead[] = "Warning: Animation frame could not be correctly parsed:";
            ServerRepeats().Write(kHead, std::string(kHead) + " " + std::to_string(number) + "\n");
            n %= 21;
        }
    }

    if (n >= 17) {
        avatar.pose = 1;
        n -= 17;
        static const int kPoseOneFacing[] = {2, 3, 0, 1};
        if (n >= 0 && n <= 3) avatar.facing = kPoseOneFacing[n];
        return;
    }
    // The low two bits of n - 1 pick the pose (n = 0 counts as the fourth).
    static const int kPose[] = {0, 3, 2, 4};
    const int k = static_cast<int>(static_cast<uint32_t>(n - 1) & 3u);
    avatar.pose = kPose[k];
    n -= k + 1;
    switch (n) {
        case 0:
            avatar.facing = 2;
            break;
        case 4:
            avatar.facing = 3;
            break;
        case 8:
            avatar.facing = 1;
            break;
        case 12:
            avatar.facing = 0;
            break;
        default:
            break;
    }
}

std::string StripControlChars(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        signed char s = static_cast<signed char>(c);
        if (s >= 32 && s <= 126) out += c;
    }
    return out;
}

std::string RewriteTypedLine(const std::string& input) {
    const std::string line = input + "\n";
    switch (line[0]) {
        case '`':
            return line.substr(1);
        case '/':
            return "wh " + line.substr(1);
        case ':':
            return line;
        default:
            return "\"" + line;
    }
}

bool IsSafeDreamId(const std::string& id) {
    if (id.empty() || id.find("..") != std::string::npos) return false;
    for (char c : id) {
        unsigned char u = static_cast<unsigned char>(c);
        // Besides the separators and ':', Windows takes none of <>"|?* in a file name: such an id
        // would start a download whose archive cannot be made.
        if (u < 33 || u > 126 || strchr("\\/:<>\"|?*", c)) return false;
    }
    // Windows drops a name's trailing dots (and blanks, which no id holds), so "cs1." would name
    // the folder of "cs1" and unpack into it: such an id has no folder of its own.
    if (id.back() == '.') return false;
    // The id names the dream's folder and archive, so a device name is refused as in any path.
    return IsSafeRelativePath(id);
}

void ResetDialogueForTests() {
    g_dialogue.client = nullptr;
    g_dialogue.partial.clear();
    g_dialogue.discarding = false;
    g_dialogue.greeting = true;
    g_dialogue.loginSent = false;
    g_dialogue.loggedIn = false;
    g_dialogue.traffic.clear();
    EndConnectionReports();
}

}  // namespace QUOR

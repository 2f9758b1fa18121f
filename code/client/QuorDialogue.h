// The client's side of the game server's line protocol: login, the lines the server sends and
// the lines the client sends, with the game's Base95 number text.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "LogRepeats.h"
#include "QuorGfxLoader.h"

namespace NET {
class Client;
}

namespace QUOR {

struct AvatarInfo;

void SetNetClient(NET::Client* client);
// Reads what the server sent since the last poll, as one delivery, and handles its lines.
void PollServer();
// The number of the delivery whose lines are being handled (each poll that reads bytes is a new one),
// 0 outside one: failures of one delivery are one burst.
uint64_t DeliveryInHand();
void HandleServerLine(const std::string& line);
bool SendLine(const std::string& text);
bool SendMove(int direction);
bool SendLook(int gridX, int gridY);
bool PopTrafficLine(std::string& text, bool& incoming);

int32_t Base95Decode(const std::string& text);
int32_t Base95DecodeChar(char c);
std::string Base95Encode(int32_t n, bool twoDigits);
void ParseAvatarFrame(const std::string& colourCode, const std::string& frame, AvatarInfo& avatar);
std::string StripControlChars(const std::string& text);

// The line a typed input goes out as (before SendLine adds its own line feed): the input with a
// line feed, a leading grave accent dropped, '/' turned into "wh ", ':' kept, anything else
// behind a '"'.
std::string RewriteTypedLine(const std::string& input);

// Names from the server that become paths. A dream id names a folder and files that are
// written: non-empty, bytes 33..126 only, none of the characters \ / : < > " | ? * that Windows
// refuses in a file name, no "..", no trailing '.' (which Windows drops). A map path or palette
// name is read below the working folder: no drive or ':', no leading separator, no ".." step.
bool IsSafeDreamId(const std::string& id);

// The bounds of one connection, shared by every route its lines take (a line's own handling, and the
// dreams they name as they load). The repeat limit of the messages they cause: the first messages of
// a kind are written, the others are counted and summed up when the last holder lets go, so a
// server cannot fill the log with one message. And the "encrypted" box, shown once a connection.
struct ConnectionBounds {
    ConnectionBounds() : repeats(ErrorLog) {}
    LogRepeats repeats;
    EncryptedMapBox encryptedMap;
};
// The registered connection's bounds. The dialogue holds them until the connection is found lost or
// another one (or none) is registered; a transfer that one of its lines started keeps them until it
// ends, since its dream may load after the connection is gone. The next connection gets new ones.
std::shared_ptr<ConnectionBounds> ServerBounds();
// Its repeat limit, for the routes of a line while the dialogue holds the bounds.
LogRepeats& ServerRepeats();

// Lines kept for PopTrafficLine; the oldest goes first beyond this.
constexpr size_t kMaxTrafficLines = 1000;
// A server line longer than this (without its line feed) is dropped.
constexpr size_t kMaxServerLine = 65536;

// Back to the state at program start (tests run several logins in one process).
void ResetDialogueForTests();

}  // namespace QUOR

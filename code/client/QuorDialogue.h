// The client's side of the game server's line protocol: login, the lines the server sends and
// the lines the client sends, with the game's Base95 number text.
#pragma once
#include <cstdint>
#include <string>

namespace NET {
class Client;
}

namespace QUOR {

struct AvatarInfo;

void SetNetClient(NET::Client* client);
void PollServer();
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

}  // namespace QUOR

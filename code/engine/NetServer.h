// Listening TCP socket whose accept thread hands out connections as NET::Client objects.
#pragma once
#include <winsock2.h>

#include <deque>

#include "CCritSec.h"
#include "NetClient.h"

namespace NET {

class Server : public Socket {
public:
    Server();
    ~Server() override;

    bool Listen(int port);
    // Accepted clients not yet taken are deleted.
    void StopListening();
    bool IsListening() const { return listening.load(); }
    unsigned PendingClientCount();
    // The oldest accepted client, now owned by the caller (delete2), or null.
    Client* PopNewClient();

private:
    static void ThreadLoop(CThread* self, void* parameter);
    static void DeleteClients(std::deque<Client*>& clients);

    bool initialised = false;
    std::atomic<bool> listening{false};
    SOCKET socketHandle = INVALID_SOCKET;
    CCritSec lock;
    std::deque<Client*> clients;
    CThread* thread = nullptr;
};

}  // namespace NET

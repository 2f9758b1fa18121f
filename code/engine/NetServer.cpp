// TCP server: a non-blocking listening socket polled by an accept thread.
#include "NetServer.h"

#include <cstring>

#include "CMemMan.h"
#include "CThread.h"
#include "LogFile.h"

namespace NET {

namespace {

// Pause after each accept attempt while listening; since a pass accepts at most one connection,
// this caps intake at about 50 connections a second.
constexpr DWORD kListeningPassMs = 20;
// Poll interval while not listening, so a stop request is noticed within about 100 ms.
constexpr DWORD kIdlePassMs = 100;

}  // namespace

// If Windows Sockets or the socket failed, this returns early with initialised still false and no
// thread, and Listen then reports misuse. Non-blocking mode lets the accept thread's accept return
// at once when nobody is waiting, so the loop can sleep and check for a stop request instead of
// sitting inside accept with the network lock held.
Server::Server() {
    if (!wsaOk) return;
    {
        CCritSecLock netLock(NetworkLock());
        socketHandle = OpenStreamSocket();
        if (socketHandle == INVALID_SOCKET) return;
        u_long nonBlocking = 1;
        if (ioctlsocket(socketHandle, FIONBIO, &nonBlocking) != 0)
            ErrorLog << "Warning: created server socket refuses to be non-blocking...\n";
    }
    // clang-format off
    thread = new2(CThread, CThread(ThreadLoop,"NetServer",this));
    // clang-format on
    initialised = true;
}

// The thread is deleted first, before the socket and queue that its loop reads are torn down.
Server::~Server() {
    if (thread) delete2(thread);
    thread = nullptr;
    std::deque<Client*> left;
    {
        // The network lock is taken before the server's own lock, as everywhere. The queue is
        // swapped out so the clients can be deleted after both locks are released.
        CCritSecLock netLock(NetworkLock());
        CloseSocket(socketHandle);
        listening = false;
        CCritSecLock serverLock(lock);
        left.swap(clients);
    }
    // Outside the locks: each client's destructor waits for its receive thread.
    DeleteClients(left);
}

// Callers pass a list already detached from the server, so no lock is needed here.
void Server::DeleteClients(std::deque<Client*>& list) {
    for (Client* client : list) delete2(client);
    list.clear();
}

// Fails with a misuse report when the constructor did not finish or the server is already
// listening.
bool Server::Listen(int port) {
    if (!initialised) {
        ReportMisuse("Error: Attempt to call net server Listen when not Init'd.\n", GetCallStack());
        return false;
    }
    if (listening) {
        ReportMisuse("Error: Attempt to make server listen, when it's already listening.\n", GetCallStack());
        return false;
    }
    CCritSecLock netLock(NetworkLock());
    CCritSecLock serverLock(lock);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Only the low 16 bits of the port survive the cast: for example 70000 becomes 4464.
    address.sin_port = htons(static_cast<u_short>(port));
    if (bind(socketHandle, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
        ErrorLog << "Failed to bind server socket to port " << port << "\n";
    // The flag is set only once listen succeeds; until then the accept thread stays in its idle
    // wait.
    if (listen(socketHandle, SOMAXCONN) == SOCKET_ERROR) {
        ErrorLog << "Server socket refused to listen.";
        return false;
    }
    listening = true;
    return true;
}

// The socket is shut down but keeps its handle, which only the destructor closes. A second call
// returns at once because listening is already false.
void Server::StopListening() {
    if (!listening) return;
    std::deque<Client*> left;
    {
        CCritSecLock netLock(NetworkLock());
        CCritSecLock serverLock(lock);
        shutdown(socketHandle, SD_BOTH);
        listening = false;
        left.swap(clients);
    }
    DeleteClients(left);
}

// Taken under the server lock because the accept thread pushes clients concurrently.
unsigned Server::PendingClientCount() {
    CCritSecLock serverLock(lock);
    return static_cast<unsigned>(clients.size());
}

// Clients come out first-in, first-out.
Client* Server::PopNewClient() {
    CCritSecLock serverLock(lock);
    if (clients.empty()) return nullptr;
    Client* client = clients.front();
    clients.pop_front();
    return client;
}

// Each pass accepts at most one connection under the network lock, builds its Client under the
// server lock as well, and either queues it or deletes it after both locks are released.
void Server::ThreadLoop(CThread* self, void* parameter) {
    Server* server = static_cast<Server*>(parameter);
    if (self->IsStopRequested()) return;
    for (;;) {
        while (!server->listening && !self->IsStopRequested()) Sleep(kIdlePassMs);
        // Checked again because the idle wait can also end on a stop request.
        if (self->IsStopRequested()) return;
        Client* rejected = nullptr;
        {
            CCritSecLock netLock(NetworkLock());
            // The peer's address is not asked for.
            SOCKET s = accept(server->socketHandle, nullptr, nullptr);
            if (s != INVALID_SOCKET) {
                // An accepted socket inherits non-blocking mode; the client's sends expect blocking.
                u_long blocking = 0;
                ioctlsocket(s, FIONBIO, &blocking);
                CCritSecLock serverLock(server->lock);
                Client* client = new2(NET::Client, NET::Client(s));
                // A client that does not report itself connected is never queued.
                if (client->IsConnected()) {
                    server->clients.push_back(client);
                } else {
                    ErrorLog << "Net::Client rejected socket from a connection to server... ignoring connection "
                                "attempt.\n";
                    rejected = client;
                }
            }
        }
        // Outside the locks: its destructor waits for its receive thread.
        if (rejected) delete2(rejected);
        // The pause happens whether or not a connection was accepted.
        Sleep(kListeningPassMs);
        if (self->IsStopRequested()) return;
    }
}

}  // namespace NET

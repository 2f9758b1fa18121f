// TCP client connection with its own receive thread, and what every socket object shares.
#pragma once
#include <winsock2.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "CCritSec.h"

class CThread;

namespace NET {

// The process-wide network lock: every socket operation of the process takes it. Re-entrant,
// and always taken before a connection's or a server's own lock.
CCritSec& NetworkLock();

bool IsIPAddress(const std::string& text);
// Only for a text that IsIPAddress accepted; each field keeps the low 8 bits of its number.
void ParseIPAddress(const std::string& text, unsigned char address[4]);
// Zero-timeout select: true when data or a closed connection is waiting. *error: select failed.
bool IsReadable(SOCKET socket, bool* error);

// Base of the network classes: starts Windows Sockets per instance and keeps the process-wide
// byte totals, reported to "_stat.txt" when the last of a run of overlapping instances goes.
class Socket {
public:
    Socket();
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool IsWinSockReady() const { return wsaOk; }
    static void AddBytesSent(unsigned count);
    static void AddBytesReceived(unsigned count);

protected:
    // A new TCP socket, or INVALID_SOCKET once the failure is logged. Under the network lock.
    static SOCKET OpenStreamSocket();
    // Shuts down and closes the socket when there is one, and forgets it. Under the network lock.
    static void CloseSocket(SOCKET& socketHandle);
    // The stack is taken by the caller, whose own frame is dropped from it.
    static void ReportMisuse(const char* message, std::string stack);

    bool wsaOk = false;
};

class Client : public Socket {
public:
    Client();
    // Takes a socket that a listening socket accepted: connected from the start.
    explicit Client(SOCKET accepted);
    ~Client() override;

    // Waits until the server accepts or refuses, without holding up other sockets. cancelled, when
    // given, is asked every few tens of milliseconds meanwhile (not during a host name's lookup, which
    // cannot be given up); once it answers true, the attempt ends (false) without a failure report,
    // its socket closed, and the client is as before it.
    bool Connect(const std::string& host, int port, const std::function<bool()>& cancelled = nullptr);
    bool SendData(const char* data, int length);
    // Replaces out with every byte received since the last call; false when nothing is pending.
    bool ReceiveData(std::vector<char>& out);
    unsigned PendingBytes();
    bool IsConnected() const { return connected.load(); }
    void Disconnect();

private:
    static void ThreadProcedure(CThread* self, void* parameter);
    // 0 once connected, kCancelled when the caller gave up, else the socket error; the socket blocks
    // again after.
    static constexpr int kCancelled = -1;
    int ConnectSocket(const sockaddr_in& address, const std::function<bool()>& cancelled);
    int RestoreBlocking();

    bool initialised = false;
    std::atomic<bool> connected{false};
    SOCKET socketHandle = INVALID_SOCKET;
    CCritSec lock;
    std::vector<char> buffer;
    CThread* thread = nullptr;
};

}  // namespace NET

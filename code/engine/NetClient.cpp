// TCP client: a connect that other sockets need not wait for, blocking sends under the network lock,
// a receive thread that collects the peer's bytes, the byte totals report and the traffic log.
#include "NetClient.h"

#include <ws2tcpip.h>

#include <cstring>

#include "CMemMan.h"
#include "CThread.h"
#include "LogFile.h"
#include "StartupOrder.h"

namespace NET {

namespace {

// Instance count and byte totals: changed and read only under the network lock.
unsigned g_instanceCount = 0;
unsigned g_bytesSent = 0;
unsigned g_bytesReceived = 0;

constexpr int kReadBlock = 4096;
// A flooding peer must not keep the network lock from every other socket operation. 64 blocks a
// pass loses nothing measurable against unbounded reading on loopback (bench_NetReceive); 16 halve it.
constexpr unsigned kMaxBytesPerPass = 64 * kReadBlock;
constexpr DWORD kConnectedPassMs = 20;
// How often a connection attempt looks whether its caller gave up.
constexpr DWORD kConnectSliceMs = 20;
constexpr DWORD kIdlePassMs = 100;

// Built during static start-up with the other locks, before any connection can exist.
struct NetworkLockMaker {
    NetworkLockMaker() { NetworkLock(); }
} g_networkLockMaker STARTUP_ORDER(STARTUP_LOCKS);

void WriteByteCount(unsigned total) {
    unsigned kilobytes = total / 1024;
    unsigned megabytes = kilobytes / 1024;
    if (megabytes > 7)
        StatLog << megabytes << "MB\n";
    else if (kilobytes > 100)
        StatLog << kilobytes << "KB\n";
    else
        StatLog << total << " bytes\n";
}

bool StartsWith(const char* data, int length, const char* prefix) {
    size_t n = strlen(prefix);
    return static_cast<size_t>(length) >= n && memcmp(data, prefix, n) == 0;
}

}  // namespace

CCritSec& NetworkLock() {
    // Never destroyed: sockets held by static objects may still close at exit.
    static CCritSec* lock = new CCritSec;
    return *lock;
}

bool IsIPAddress(const std::string& text) {
    if (text.empty()) return false;
    int dots = 0;
    for (char c : text) {
        if (c == '.')
            ++dots;
        else if (!(c >= '0' && c <= '9') && c != ' ')
            return false;
    }
    return dots == 3;
}

void ParseIPAddress(const std::string& text, unsigned char address[4]) {
    size_t pos = 0;
    for (int field = 0; field < 4; ++field) {
        size_t end = text.find('.', pos);
        if (end == std::string::npos) end = text.size();
        // atoi's reading (leading blanks, digits up to the first other character), kept modulo 256
        // as it goes so that no length of digits can overflow; equal to atoi's low byte otherwise.
        size_t i = pos;
        while (i < end && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
        unsigned value = 0;
        for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) value = (value * 10 + (text[i] - '0')) & 0xFF;
        address[field] = static_cast<unsigned char>(value);
        pos = end < text.size() ? end + 1 : end;
    }
}

bool IsReadable(SOCKET socket, bool* error) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval timeout = {0, 0};
    int result = select(0, &readable, nullptr, nullptr, &timeout);
    if (error) *error = result == SOCKET_ERROR;
    return result > 0;
}

Socket::Socket() {
    {
        CCritSecLock netLock(NetworkLock());
        if (g_instanceCount == 0) g_bytesSent = g_bytesReceived = 0;
        ++g_instanceCount;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 0), &data) == 0)
        wsaOk = true;
    else
        ErrorLog << "Failed to init WinSock library.\n";
}

Socket::~Socket() {
    if (wsaOk) WSACleanup();
    CCritSecLock netLock(NetworkLock());
    if (g_instanceCount-- == 1) {
        StatLog << "Network connection:\n";
        StatLog << "  -Total data sent: ";
        WriteByteCount(g_bytesSent);
        StatLog << "  -Total data received: ";
        WriteByteCount(g_bytesReceived);
        StatLog << "\n";
    }
}

SOCKET Socket::OpenStreamSocket() {
    SOCKET socketHandle = socket(AF_INET, SOCK_STREAM, 0);
    if (socketHandle == INVALID_SOCKET) ErrorLog << "Failed to create socket.\n";
    return socketHandle;
}

void Socket::CloseSocket(SOCKET& socketHandle) {
    if (socketHandle != INVALID_SOCKET) {
        shutdown(socketHandle, SD_BOTH);
        closesocket(socketHandle);
    }
    socketHandle = INVALID_SOCKET;
}

void Socket::ReportMisuse(const char* message, std::string stack) {
    ErrorLog << message << "  -attempt made from:\n" << StripFirstLine(stack) << "\n";
}

void Socket::AddBytesSent(unsigned count) {
    CCritSecLock netLock(NetworkLock());
    g_bytesSent += count;
}

void Socket::AddBytesReceived(unsigned count) {
    CCritSecLock netLock(NetworkLock());
    g_bytesReceived += count;
}

Client::Client() {
    if (!wsaOk) return;
    CCritSecLock netLock(NetworkLock());
    socketHandle = OpenStreamSocket();
    if (socketHandle == INVALID_SOCKET) return;
    // clang-format off
    thread = new2(CThread, CThread(ThreadProcedure,"NetClient",this));
    // clang-format on
    initialised = true;
}

Client::Client(SOCKET accepted) {
    // Kept even when this instance's start-up failed, so the destructor still closes it.
    socketHandle = accepted;
    if (!wsaOk) return;
    // clang-format off
    thread = new2(CThread, CThread(ThreadProcedure,"NetClient",this));
    // clang-format on
    connected = true;
    initialised = true;
}

Client::~Client() {
    if (thread) delete2(thread);
    thread = nullptr;
    {
        CCritSecLock netLock(NetworkLock());
        CloseSocket(socketHandle);
        connected = false;
        initialised = false;
    }
    std::vector<char>().swap(buffer);
}

bool Client::Connect(const std::string& host, int port, const std::function<bool()>& cancelled) {
    if (!initialised) {
        ReportMisuse("Error: Attempt to call net client Connect when not Init'd.\n", GetCallStack());
        return false;
    }
    if (connected) {
        ReportMisuse("Error: Attempt to connect to remove server when already connected.\n", GetCallStack());
        return false;
    }
    // A name lookup can wait on a name server: no lock is held for it. Nor can it be given up:
    // cancelled is first asked once the connection attempt waits.
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    if (IsIPAddress(host)) {
        unsigned char bytes[4];
        ParseIPAddress(host, bytes);
        memcpy(&address.sin_addr, bytes, 4);
    } else {
        addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
            ErrorLog << "Unable to resolve host \"" << host << "\" port " << port << "\n";
            return false;
        }
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    address.sin_port = htons(static_cast<u_short>(port));

    const int error = ConnectSocket(address, cancelled);
    if (error == kCancelled) {
        // The caller gave up, and nothing failed. The system would go on with the attempt's socket for
        // minutes, and a server that answered late would hold a connection nobody reads: it is closed,
        // and a fresh one leaves the client as it was before the attempt.
        CCritSecLock netLock(NetworkLock());
        CloseSocket(socketHandle);
        socketHandle = OpenStreamSocket();
        if (socketHandle == INVALID_SOCKET) initialised = false;
        return false;
    }
    if (error == 0) {
        {
            CCritSecLock clientLock(lock);
            std::vector<char>().swap(buffer);
        }
        connected = true;
        NetLog << "\nConnected to host \"" << host << "\" port " << port << "\n\n";
        return true;
    }
    ErrorLog << "Failed to connect to host \"" << host << "\" port " << port << "\n";
    NetLog << "\nFailed to connect to host \"" << host << "\" port " << port << "\n\n";
    if (error == WSAENETDOWN)
        ErrorLog << "  -no network connection available\n";
    else if (error == WSAECONNREFUSED)
        ErrorLog << "  -connection refused by server\n";
    return false;
}

// A server that never answers keeps a blocking connect for tens of seconds: the attempt is started
// without blocking, and waited for in short slices without the network lock, so that every other
// socket of the process goes on meanwhile and the caller can give up.
int Client::ConnectSocket(const sockaddr_in& address, const std::function<bool()>& cancelled) {
    {
        CCritSecLock netLock(NetworkLock());
        u_long nonBlocking = 1;
        if (ioctlsocket(socketHandle, FIONBIO, &nonBlocking) != 0) return WSAGetLastError();
        if (connect(socketHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return RestoreBlocking();
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            RestoreBlocking();
            return error;
        }
    }
    for (;;) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socketHandle, &writable);
        FD_SET(socketHandle, &failed);
        timeval slice = {0, static_cast<long>(kConnectSliceMs) * 1000};
        const int ready = select(0, nullptr, &writable, &failed, &slice);
        if (ready == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            RestoreBlocking();
            return error;
        }
        if (ready > 0) {
            int error = 0;
            int length = sizeof error;
            if (FD_ISSET(socketHandle, &failed) &&
                (getsockopt(socketHandle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 ||
                 error == 0))
                error = WSAECONNREFUSED;
            const int restored = RestoreBlocking();
            return error ? error : restored;
        }
        if (cancelled && cancelled()) {
            RestoreBlocking();
            return kCancelled;
        }
    }
}

int Client::RestoreBlocking() {
    CCritSecLock netLock(NetworkLock());
    u_long blocking = 0;
    return ioctlsocket(socketHandle, FIONBIO, &blocking) == 0 ? 0 : WSAGetLastError();
}

bool Client::SendData(const char* data, int length) {
    if (!initialised) {
        ReportMisuse("Error: Attempt to call NETCLIENT::SendData when not Init'd.\n", GetCallStack());
        return false;
    }
    if (!connected) {
        ReportMisuse("Error: Attempt to send data to server when not connected.\n", GetCallStack());
        return false;
    }
    if (length < 1 || !data) return false;

    int sentSoFar = 0;
    while (sentSoFar < length) {
        NetworkLock().Enter();
        int sent = send(socketHandle, data + sentSoFar, length - sentSoFar, 0);
        if (sent == 0 || sent == SOCKET_ERROR) {
            NetworkLock().Leave();
            Disconnect();
            return false;
        }
        AddBytesSent(static_cast<unsigned>(sent));
        NetworkLock().Leave();
        sentSoFar += sent;
    }

    // The login lines carry the player's name and password: only their first word is logged.
    // Nothing past length is read.
    if (StartsWith(data, length, "connect "))
        NetLog << "{SENT TO SERVER}connect (NAME/PASS REMOVED FOR SECURITY)\n";
    else if (length >= 4 && StartsWith(data, length, "RC "))
        NetLog << "{SENT TO SERVER}RC (NAME/PASS REMOVED FOR SECURITY)\n";
    else
        NetLog << "{SENT TO SERVER}" << std::string(data, strnlen(data, static_cast<size_t>(length)));
    return true;
}

bool Client::ReceiveData(std::vector<char>& out) {
    if (!initialised) {
        ReportMisuse("Error: Attempt to call NETCLIENT::ReceiveData when not Init'd.\n", GetCallStack());
        return false;
    }
    // The flag is read before the buffer: the receive thread appends a closed peer's last bytes
    // before it clears the flag, so those bytes are handed out before "not connected" is reported.
    bool wasConnected = connected;
    bool empty;
    {
        CCritSecLock clientLock(lock);
        empty = buffer.empty();
        if (!empty) {
            out.swap(buffer);  // the buffer keeps the caller's old storage for the next bytes
            buffer.clear();
        }
    }
    if (empty) {
        if (!wasConnected)
            ReportMisuse("Error: Attempt to receive data from server when not connected.\n", GetCallStack());
        return false;
    }
    NetLog.WriteBytes(out.data(), static_cast<unsigned>(out.size()));
    if (out.back() != '\n') NetLog << "\n";
    return true;
}

unsigned Client::PendingBytes() {
    if (!initialised) return 0;
    CCritSecLock clientLock(lock);
    return static_cast<unsigned>(buffer.size());
}

void Client::Disconnect() {
    if (!initialised) {
        ReportMisuse("Error: Attempt to call NETCLIENT::Disconnect when not Init'd.\n", GetCallStack());
        return;
    }
    if (!connected) return;
    CCritSecLock netLock(NetworkLock());
    if (socketHandle != INVALID_SOCKET) shutdown(socketHandle, SD_BOTH);
    connected = false;
}

void Client::ThreadProcedure(CThread* self, void* parameter) {
    Client* client = static_cast<Client*>(parameter);
    if (self->IsStopRequested()) return;
    char block[kReadBlock];
    for (;;) {
        while (!client->connected && !self->IsStopRequested()) Sleep(kIdlePassMs);
        if (self->IsStopRequested()) return;
        {
            CCritSecLock netLock(NetworkLock());
            bool selectFailed = false;
            unsigned readThisPass = 0;
            while (IsReadable(client->socketHandle, &selectFailed)) {
                int count = recv(client->socketHandle, block, kReadBlock, 0);
                if (count < 1) {  // closed by the peer, or broken
                    client->Disconnect();
                    break;
                }
                {
                    CCritSecLock clientLock(client->lock);
                    client->buffer.insert(client->buffer.end(), block, block + count);
                }
                AddBytesReceived(static_cast<unsigned>(count));
                readThisPass += static_cast<unsigned>(count);
                if (readThisPass >= kMaxBytesPerPass) break;
            }
            if (selectFailed) {
                // The socket is unusable: this client receives nothing any more.
                client->Disconnect();
                return;
            }
            sockaddr_in peer;
            int peerLength = sizeof peer;
            if (getpeername(client->socketHandle, reinterpret_cast<sockaddr*>(&peer), &peerLength) == SOCKET_ERROR) {
                int error = WSAGetLastError();
                if (error == WSAENOTCONN || error == WSAENETDOWN) client->Disconnect();
            }
        }
        Sleep(kConnectedPassMs);
        if (self->IsStopRequested()) return;
    }
}

}  // namespace NET

// Loopback peer and bounded waits for the network tests (127.0.0.1 only).
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <functional>
#include <string>

namespace NetTest {

inline bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 5000) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(5);
    }
    return true;
}

struct WinSock {
    WinSock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinSock() { WSACleanup(); }
};

// 127.0.0.1 at the port (0: any free one).
inline sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

inline SOCKET BoundLoopbackSocket(int* port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(0);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return s;
}

// A port on 127.0.0.1 that nothing listens on.
inline int UnusedPort() {
    WinSock winsock;
    int port = 0;
    closesocket(BoundLoopbackSocket(&port));
    return port;
}

inline bool WaitReadable(SOCKET s, int timeoutMs = 5000) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &timeout) > 0;
}

// The server side of one connection, driven from the test's own thread.
class LoopbackPeer {
public:
    LoopbackPeer() {
        m_listener = BoundLoopbackSocket(&m_port);
        m_listening = listen(m_listener, 4) == 0;
    }
    ~LoopbackPeer() {
        Close();
        closesocket(m_listener);
    }
    bool Listening() const { return m_listening; }
    int Port() const { return m_port; }

    bool Accept() {
        if (!WaitReadable(m_listener)) return false;
        m_peer = accept(m_listener, nullptr, nullptr);
        return m_peer != INVALID_SOCKET;
    }
    void Send(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            int n = send(m_peer, data.data() + done, static_cast<int>(data.size() - done), 0);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    std::string ReadExactly(size_t count) {
        std::string data;
        char buffer[4096];
        while (data.size() < count && WaitReadable(m_peer)) {
            int n = recv(m_peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data.append(buffer, n);
        }
        return data;
    }
    bool SeesClose() {
        char buffer[256];
        while (WaitReadable(m_peer)) {
            int n = recv(m_peer, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
        }
        return false;
    }
    void Close() {
        if (m_peer != INVALID_SOCKET) closesocket(m_peer);
        m_peer = INVALID_SOCKET;
    }

private:
    WinSock m_winsock;
    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_peer = INVALID_SOCKET;
    int m_port = 0;
    bool m_listening = false;
};

// A server that never answers: its listening socket takes no more connections than its queue holds,
// and the queue is filled at once, so the system drops every later attempt's requests and a
// connection attempt waits until its caller gives up (or the system does, after minutes).
class SilentServer {
public:
    SilentServer() {
        m_listener = BoundLoopbackSocket(&m_port);
        listen(m_listener, 1);
        const sockaddr_in address = LoopbackAddress(m_port);
        for (SOCKET& filler : m_fillers) {
            filler = socket(AF_INET, SOCK_STREAM, 0);
            u_long nonBlocking = 1;
            ioctlsocket(filler, FIONBIO, &nonBlocking);
            connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
        Sleep(100);  // the queue fills
    }
    ~SilentServer() {
        for (SOCKET filler : m_fillers) closesocket(filler);
        closesocket(m_listener);
    }
    int Port() const { return m_port; }

private:
    WinSock m_winsock;
    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_fillers[4] = {};  // more than the queue holds
    int m_port = 0;
};

}  // namespace NetTest

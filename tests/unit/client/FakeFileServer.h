// In-process file server on 127.0.0.1 for the download tests and benchmark: plays one scripted
// connection (welcome, reply to the request line, blocks) and records what the client sends.
#pragma once
#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace FakeFiles {

// One block on the wire: "SC", the number (little-endian), four unused bytes, the payload padded
// to the block size. The tag can be changed to make a block that is not data.
inline std::string Block(uint32_t number, const std::string& payload, int blockSize, const char* tag = "SC") {
    std::string block(tag, 2);
    for (int i = 0; i < 4; ++i) block += static_cast<char>((number >> (8 * i)) & 0xFF);
    block += "vtrl";
    block += payload;
    block.resize(static_cast<size_t>(blockSize), '\0');
    return block;
}

// The archive in blocks numbered from 0, in the given order (all in order when empty).
inline std::string Blocks(const std::string& archive, int blockSize, const std::vector<uint32_t>& order = {}) {
    const size_t payload = static_cast<size_t>(blockSize - 10);
    const uint32_t count = static_cast<uint32_t>((archive.size() + payload - 1) / payload);
    std::vector<uint32_t> numbers = order;
    if (numbers.empty())
        for (uint32_t n = 0; n < count; ++n) numbers.push_back(n);
    std::string wire;
    wire.reserve(numbers.size() * static_cast<size_t>(blockSize));
    for (uint32_t n : numbers) wire += Block(n, archive.substr(n * payload, payload), blockSize);
    return wire;
}

inline std::string Reply(size_t total, int blockSize) {
    return "44 " + std::to_string(total) + " dream " + std::to_string(blockSize) + "\n";
}

struct Script {
    std::string welcome = "10 Vantrel fake file server\n";
    std::string reply;                // sent once the request line arrived; nothing more when empty
    std::vector<std::string> pieces;  // sent after the reply, in order
    unsigned pauseMs = 0;             // between pieces
    bool closeAfterPieces = false;    // drop the connection once the pieces are out...
    unsigned closeDelayMs = 300;      // ...and the client had time to answer them
};

class Server {
public:
    Server() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_listening = listen(m_listener, 4) == 0;
    }
    ~Server() {
        m_stop = true;
        Finish(0);
        closesocket(m_listener);
        WSACleanup();
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int Port() const { return m_port; }
    bool Listening() const { return m_listening; }
    bool Accepted() const { return m_accepted; }

    // Serves the next connection with the script on a thread of its own.
    void Play(const Script& script) {
        m_script = script;
        m_deadline = GetTickCount() + 30000;
        m_sender = std::thread([this] { Send(); });
    }

    // Waits until the client said "BYE\n", closed, or the time ran out; returns what it sent.
    std::string Finish(unsigned timeoutMs = 10000) {
        m_deadline = GetTickCount() + timeoutMs;
        if (m_sender.joinable()) m_sender.join();
        if (m_reader.joinable()) m_reader.join();
        if (m_peer != INVALID_SOCKET) closesocket(m_peer);
        m_peer = INVALID_SOCKET;
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    std::string ReceivedSoFar() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    bool TimeLeft() const { return !m_stop && static_cast<int>(m_deadline.load() - GetTickCount()) > 0; }

    static bool Readable(SOCKET s, int timeoutMs) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        return select(0, &set, nullptr, nullptr, &timeout) > 0;
    }

    bool SendAll(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            int n =
                send(m_peer, data.data() + done, static_cast<int>(std::min<size_t>(data.size() - done, 1 << 20)), 0);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    void Send() {
        while (!Readable(m_listener, 100))
            if (!TimeLeft()) return;
        m_peer = accept(m_listener, nullptr, nullptr);
        if (m_peer == INVALID_SOCKET) return;
        m_accepted = true;
        m_reader = std::thread([this] { Read(); });
        if (!SendAll(m_script.welcome) || m_script.reply.empty()) return;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (m_received.find('\n') == std::string::npos && !m_closed && TimeLeft())
                m_changed.wait_for(lock, std::chrono::milliseconds(50));
            if (m_received.find('\n') == std::string::npos) return;
        }
        if (!SendAll(m_script.reply)) return;
        for (size_t i = 0; i < m_script.pieces.size(); ++i) {
            if (i > 0 && m_script.pauseMs) Sleep(m_script.pauseMs);
            if (!SendAll(m_script.pieces[i])) return;
        }
        if (!m_script.closeAfterPieces) return;
        Sleep(m_script.closeDelayMs);
        shutdown(m_peer, SD_BOTH);
    }

    void Read() {
        char buffer[4096];
        while (TimeLeft()) {
            if (!Readable(m_peer, 50)) continue;
            int n = recv(m_peer, buffer, sizeof buffer, 0);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (n <= 0) {
                m_closed = true;
            } else {
                m_received.append(buffer, static_cast<size_t>(n));
            }
            m_changed.notify_all();
            if (m_closed || m_received.find("BYE\n") != std::string::npos) return;
        }
    }

    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_peer = INVALID_SOCKET;
    int m_port = 0;
    bool m_listening = false;
    std::atomic<bool> m_accepted{false};
    std::atomic<bool> m_stop{false};
    std::atomic<DWORD> m_deadline{0};
    Script m_script;
    std::thread m_sender;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_received;
    bool m_closed = false;
};

}  // namespace FakeFiles

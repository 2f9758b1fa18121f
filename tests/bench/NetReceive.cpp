// Loopback throughput of a NET::Client's receive thread: a peer thread sends 16 MB, the user
// takes the buffer every millisecond (each take is also written to "_netlog.txt", as in play);
// prints MB/s and the largest single take.
#include <winsock2.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "NetClient.h"

int main() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is zero, so bind takes any free loopback port and getsockname reads back
    // the one chosen.
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    listen(listener, 1);
    const int port = ntohs(address.sin_port);
    // 16 << 20 is 16,777,216 bytes; the sender and the receiving loop both stop at this total.
    const size_t total = 16u << 20;

    NET::Client client;
    if (!client.Connect("127.0.0.1", port)) {
        printf("connect failed\n");
        return 1;
    }
    // Connect comes before accept: the listen backlog of one holds the client's connection until
    // accept takes it.
    SOCKET peer = accept(listener, nullptr, nullptr);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    std::thread sender([&] {
        std::vector<char> block(65536, 'x');
        size_t sent = 0;
        while (sent < total) {
            int n = send(peer, block.data(), static_cast<int>(block.size()), 0);
            // A failed send or a closed socket ends the sender early; the receiving loop then
            // stops only at its 60-second limit.
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    });
    size_t received = 0, largest = 0;
    std::vector<char> out;
    DWORD began = GetTickCount();
    // GetTickCount's difference is unsigned, so the 60,000 ms limit holds across its wrap.
    while (received < total && GetTickCount() - began < 60000) {
        if (client.PendingBytes() && client.ReceiveData(out)) {
            received += out.size();
            if (out.size() > largest) largest = out.size();
        }
        Sleep(1);
    }
    // The clock stops before join, so the time covers the receive and not the thread's end.
    QueryPerformanceCounter(&end);
    sender.join();
    double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    printf("received %zu bytes in %.3f s: %.1f MB/s, largest take %zu bytes\n", received, seconds,
           received / seconds / (1 << 20), largest);
    closesocket(peer);
    closesocket(listener);
    WSACleanup();
    return 0;
}

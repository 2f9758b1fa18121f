// Dream download throughput over loopback: a 20 MB archive in 4,096-byte blocks from the in-process
// file server, from the getter's creation to its completion, beside a bare NET::Client receiving
// the same bytes from the same server (taking its buffer every millisecond). Best of three each.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CMemMan.h"
#include "NetClient.h"
#include "QuorDataManager.h"
#include "QuorFileGetter.h"
#include "client/FakeFileServer.h"

namespace {

// 20 << 20 is 20,971,520 bytes, which is 5,120 blocks of 4,096 bytes.
const size_t kArchiveBytes = 20u << 20;
const int kBlockSize = 4096;
// The bare client sends this line once, after its first bytes arrive, so that the server plays the
// same reply it plays to the getter.
const char kRequest[] = "RC Bench bench bench 0 2 4096\n";

double Seconds(LARGE_INTEGER start, LARGE_INTEGER end) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The server answers with a reply for the whole archive in blocks, followed by the prepared block
// stream as a single piece.
FakeFiles::Script Script(const std::string& wire) {
    FakeFiles::Script script;
    script.reply = FakeFiles::Reply(kArchiveBytes, kBlockSize);
    script.pieces = {wire};
    return script;
}

// Seconds from the getter's creation to its completion; negative when it failed.
double TimeGetter(const std::string& wire) {
    // The file from the previous run is removed so that every timed download starts without it.
    DeleteFileA("vtrl_tmp\\bench\\bench.dream");
    FakeFiles::Server server;
    // This server's loopback address and port go into data\quorfile_ip.txt before the getter is
    // created.
    FILE* address = fopen("data\\quorfile_ip.txt", "wb");
    fprintf(address, "127.0.0.1 %d\n", server.Port());
    fclose(address);
    server.Play(Script(wire));
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    // clang-format off
    QUOR::FileGetter* getter = new2(QUOR::FileGetter, QUOR::FileGetter("bench","vtrl_tmp\\bench"));
    // clang-format on
    DWORD began = GetTickCount();
    while (!getter->IsFinished() && GetTickCount() - began < 120000) Sleep(1);
    QueryPerformanceCounter(&end);
    // Completion is read before the getter is deleted, because the getter is gone after delete2.
    const bool complete = getter->IsComplete();
    delete2(getter);
    server.Finish();
    std::string line;
    // Status lines queued during this run are drained, so the next run starts with none left over.
    while (QuorDataManager::PopStatusLine(line)) {
    }
    return complete ? Seconds(start, end) : -1.0;
}

// The same bytes through a bare connection: welcome, request, then everything the server sends.
double TimeClient(const std::string& wire) {
    // The expected total is the welcome line, plus the reply, plus the block stream. The loop
    // below stops once this many bytes have arrived.
    const size_t expected = std::string("10 Vantrel fake file server\n").size() +
                            FakeFiles::Reply(kArchiveBytes, kBlockSize).size() + wire.size();
    FakeFiles::Server server;
    server.Play(Script(wire));
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    NET::Client client;
    if (!client.Connect("127.0.0.1", server.Port())) return -1.0;
    size_t received = 0;
    bool requested = false;
    std::vector<char> out;
    DWORD began = GetTickCount();
    while (received < expected && GetTickCount() - began < 120000) {
        // Data is read only when some is pending, and each read adds the size of the chunk it
        // returned.
        if (client.PendingBytes() && client.ReceiveData(out)) {
            received += out.size();
            if (!requested) client.SendData(kRequest, static_cast<int>(sizeof kRequest - 1));
            requested = true;
        }
        Sleep(1);
    }
    QueryPerformanceCounter(&end);
    // The client says BYE before the server is told to finish, and the server gets 2,000 ms to do
    // so.
    client.SendData("BYE\n", 4);
    server.Finish(2000);
    return received >= expected ? Seconds(start, end) : -1.0;
}

}  // namespace

int main() {
    CreateDirectoryA("bench_dream_download", nullptr);
    SetCurrentDirectoryA("bench_dream_download");
    CreateDirectoryA("data", nullptr);
    QuorDataManager::GetPlayer().Name = "Bench";
    QuorDataManager::GetPlayer().Password = "bench";

    std::string archive(kArchiveBytes, '\0');
    unsigned x = 12345;
    // A fixed seed gives the same pseudo-random bytes on every run, and each byte is the top 8
    // bits of the next state.
    for (char& c : archive) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const std::string wire = FakeFiles::Blocks(archive, kBlockSize);

    // Both bests start at 1e9, so the first run's times always replace them.
    double bestGetter = 1e9, bestClient = 1e9;
    for (int run = 0; run < 3; ++run) {
        double g = TimeGetter(wire), c = TimeClient(wire);
        if (g < 0 || c < 0) {
            printf("run %d failed (getter %.3f s, client %.3f s)\n", run, g, c);
            return 1;
        }
        bestGetter = g < bestGetter ? g : bestGetter;
        bestClient = c < bestClient ? c : bestClient;
    }
    const double mb = static_cast<double>(kArchiveBytes) / (1 << 20);
    printf("20 MB dream in %d-byte blocks over loopback, best of 3:\n", kBlockSize);
    printf("  FileGetter, start to complete: %.3f s, %.1f MB/s\n", bestGetter, mb / bestGetter);
    printf("  NET::Client alone, same bytes: %.3f s, %.1f MB/s\n", bestClient, mb / bestClient);
    // The connection's rate as a share of the getter's: for example, a client time of 0.5 s and a
    // getter time of 0.625 s print 80%.
    printf("  download reaches %.0f%% of the connection's own rate\n", 100.0 * bestClient / bestGetter);
    return 0;
}

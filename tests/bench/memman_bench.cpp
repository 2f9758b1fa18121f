// Cost of a new2+delete2 pair against a plain new+delete pair, with 0 and 100,000 live blocks, on 1 and 4 threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "CMemMan.h"

namespace {

struct Payload {
    int values[8];
    explicit Payload(int v) { values[0] = v; }
};

const int kRing = 16;  // each pass frees the block made 16 passes earlier, so frees are not only of the newest block
const int kPairsPerThread = 400000;
const int kRounds = 5;

template <bool Tracked>
void Work(int pairs) {
    Payload* ring[kRing] = {};
    for (int i = 0; i < pairs; ++i) {
        Payload*& slot = ring[i % kRing];
        if (slot) {
            if (Tracked)
                delete2(slot);
            else
                delete slot;
        }
        slot = Tracked ? new2(Payload, Payload(i)) : new Payload(i);
    }
    for (Payload* p : ring) {
        if (!p) continue;
        if (Tracked)
            delete2(p);
        else
            delete p;
    }
}

// Wall-clock nanoseconds per pair as each thread sees it, for one run over the given number of live blocks.
template <bool Tracked>
double NanosecondsPerPair(int threads, int liveBlocks) {
    std::vector<Payload*> live;
    live.reserve(liveBlocks);
    for (int i = 0; i < liveBlocks; ++i) live.push_back(Tracked ? new2(Payload, Payload(i)) : new Payload(i));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            Work<Tracked>(kPairsPerThread);
        });
    while (ready.load() != threads) std::this_thread::yield();
    auto start = std::chrono::steady_clock::now();
    go.store(true);
    for (std::thread& worker : workers) worker.join();
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    for (Payload* p : live) {
        if (Tracked)
            delete2(p);
        else
            delete p;
    }
    return ns / kPairsPerThread;
}

}  // namespace

int main() {
    printf("new2+delete2 pair against new+delete pair (%d pairs per thread, %zu-byte objects)\n", kPairsPerThread,
           sizeof(Payload));
    printf("%-8s %-12s %14s %14s %8s\n", "threads", "live blocks", "plain ns/pair", "new2 ns/pair", "ratio");
    const int threadCounts[] = {1, 4};
    const int liveCounts[] = {0, 100000};
    for (int threads : threadCounts) {
        for (int live : liveCounts) {
            // Best of five rounds, the two kinds taking turns so that load from elsewhere hits both alike.
            double plain = 1e30, tracked = 1e30;
            for (int round = 0; round < kRounds; ++round) {
                plain = std::min(plain, NanosecondsPerPair<false>(threads, live));
                tracked = std::min(tracked, NanosecondsPerPair<true>(threads, live));
            }
            printf("%-8d %-12d %14.1f %14.1f %7.2fx\n", threads, live, plain, tracked, tracked / plain);
            fflush(stdout);
        }
    }
    const size_t left = CMemMan::Global().LiveCount();
    printf("blocks still tracked at the end: %zu\n", left);
    return left == 0 ? 0 : 1;
}

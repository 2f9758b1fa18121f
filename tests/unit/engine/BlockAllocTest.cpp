// Block pool: block growth, reuse of freed items, double and foreign frees, leaks at destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BlockAlloc.h"
#include "TestFiles.h"

namespace {

// These count Item constructions and destructions across all pools. Tests that check them zero
// them first, and they show that Alloc runs the constructor and Free runs the destructor.
int g_built = 0;
int g_destroyed = 0;

// 24 bytes of payload, so neighbouring items differ by one Item in pointer arithmetic.
struct Item {
    double payload[3];
    Item() { ++g_built; }
    ~Item() { ++g_destroyed; }
};

// Text added to "_error.txt" while the function runs.
template <class F>
std::string ErrorsDuring(F f) {
    // The watch is made before f runs, so Added holds only what f wrote.
    testfiles::LogWatch errors("_error.txt");
    f();
    return errors.Added();
}

// With 64 items per block, the 65th Alloc opens a second block and leaves 63 free. Freeing item 3
// runs its destructor, and the next Alloc returns the same slot, so 65 + 1 = 66 constructions.
// Freeing all 65 logs nothing and leaves 2 × 64 = 128 free.
TEST(BlockAlloc, SixtyFifthItemOpensSecondBlockAndFreedItemIsReused) {
    g_built = g_destroyed = 0;
    BlockAlloc<Item> pool(64);
    std::vector<Item*> items;
    for (int i = 0; i < 64; ++i) items.push_back(pool.Alloc());
    EXPECT_EQ(pool.BlockCount(), 1u);
    EXPECT_EQ(pool.TotalFree(), 0u);
    items.push_back(pool.Alloc());
    EXPECT_EQ(pool.BlockCount(), 2u);
    EXPECT_EQ(pool.TotalFree(), 63u);
    EXPECT_EQ(items[1], items[0] + 1);

    pool.Free(items[3]);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(pool.Alloc(), items[3]);
    EXPECT_EQ(pool.BlockCount(), 2u);
    EXPECT_EQ(g_built, 66);

    std::string errors = ErrorsDuring([&] {
        for (Item* item : items) pool.Free(item);
    });
    EXPECT_EQ(errors, "");
    EXPECT_EQ(pool.TotalFree(), 128u);
}

// Among many blocks the first block in creation order with a free item gives its lowest free item.
TEST(BlockAlloc, ManyBlocksReuseInBlockOrderAndFindEveryItem) {
    BlockAlloc<Item> pool(4);
    std::vector<Item*> items;
    for (int i = 0; i < 400; ++i) items.push_back(pool.Alloc());
    EXPECT_EQ(pool.BlockCount(), 100u);
    // With 4 items per block these lie in blocks 50, 50, 75 and 99, so the Allocs must return them
    // in block order, not in the order they were freed.
    for (int i : {301, 202, 203, 399}) pool.Free(items[i]);
    EXPECT_EQ(pool.Alloc(), items[202]);
    EXPECT_EQ(pool.Alloc(), items[203]);
    EXPECT_EQ(pool.Alloc(), items[301]);
    EXPECT_EQ(pool.Alloc(), items[399]);
    EXPECT_EQ(pool.BlockCount(), 100u);
    // Every 37th item is checked. Blocks fill in order, so item i sits at index i % 4 of its
    // block.
    for (size_t i = 0; i < items.size(); i += 37) {
        uint32_t index = 99;
        BlockAlloc<Item>::Block* block = pool.FindBlock(items[i], &index);
        ASSERT_NE(block, nullptr) << i;
        EXPECT_EQ(index, i % 4) << i;
        EXPECT_EQ(reinterpret_cast<Item*>(block->items) + index, items[i]) << i;
    }
    std::string errors = ErrorsDuring([&] {
        for (Item* item : items) pool.Free(item);
    });
    EXPECT_EQ(errors, "");
    EXPECT_EQ(pool.TotalFree(), 400u);
}

TEST(BlockAlloc, DoubleAndForeignFreesAreReportedAndChangeNothing) {
    BlockAlloc<Item> pool(4);
    Item* a = pool.Alloc();
    Item* b = pool.Alloc();
    uint32_t index = 99;
    BlockAlloc<Item>::Block* block = pool.FindBlock(b, &index);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(index, 1u);
    // Freeing with a known block and index skips the search that Free(pointer) does.
    pool.Free(b, block, index);
    EXPECT_EQ(pool.TotalFree(), 3u);

    const char* already = "trying to delete memory that was already free in BlockAlloc.\n";
    const char* missing = "trying to delete mem that doesn't exist in BlockAlloc.\n";
    EXPECT_EQ(ErrorsDuring([&] { pool.Free(b); }), already);
    EXPECT_EQ(ErrorsDuring([&] { pool.Free(b, block, index); }), already);
    Item outside;
    EXPECT_EQ(ErrorsDuring([&] { pool.Free(&outside); }), missing);
    // A pointer 4 bytes into a is not on an item boundary, so it counts as memory that is not in
    // the pool.
    EXPECT_EQ(ErrorsDuring([&] { pool.Free(reinterpret_cast<Item*>(reinterpret_cast<char*>(a) + 4)); }), missing);
    // Index 4 is one past the last slot of a 4-item block.
    EXPECT_EQ(ErrorsDuring([&] { pool.Free(a, block, 4); }), missing);
    EXPECT_EQ(pool.TotalFree(), 3u);
    // None of the rejected frees touched the free list, so b's slot is still the one handed out.
    EXPECT_EQ(pool.Alloc(), b);
    pool.Free(a);
    pool.Free(b);
}

// When a pool is destroyed with one item still live, the log must start with the leak message, and
// only the item that was freed was destroyed.
TEST(BlockAlloc, LiveItemAtDestructionIsReportedNotDestroyed) {
    g_destroyed = 0;
    std::string errors = ErrorsDuring([] {
        BlockAlloc<Item> pool(8);
        pool.Alloc();
        pool.Free(pool.Alloc());
    });
    EXPECT_EQ(errors.find("Something leaked that was made with BlockAlloc. That memory is going away now though...\n"
                          "  -call stack of allocator free:\n"),
              0u)
        << errors;
    EXPECT_EQ(g_destroyed, 1);
    // A pool that was never used and a pool whose items were all freed both go away without
    // writing to the log.
    EXPECT_EQ(ErrorsDuring([] {
                  BlockAlloc<Item> empty(8);
                  BlockAlloc<Item> used(8);
                  used.Free(used.Alloc());
              }),
              "");
}

}  // namespace

// Pool of fixed-size blocks of items with a free flag per item (the bones of models come from one).
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <list>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "LogFile.h"

template <class T>
class BlockAlloc {
public:
    struct Block {
        unsigned char* items;  // raw room for itemsPerBlock items, built only while allocated
        uint8_t* free;         // 1 = free
        int freeCount;
        uint32_t ordinal;  // place in creation order
    };

    explicit BlockAlloc(uint32_t itemsPerBlock)
        : m_itemsPerBlock(itemsPerBlock), m_bytesPerBlock(itemsPerBlock * static_cast<uint32_t>(sizeof(T))) {}
    BlockAlloc(const BlockAlloc&) = delete;
    BlockAlloc& operator=(const BlockAlloc&) = delete;

    ~BlockAlloc() {
        if (m_totalFree != static_cast<uint32_t>(m_blocks.size()) * m_itemsPerBlock) {
            std::string text =
                "Something leaked that was made with BlockAlloc. That memory is going away now though...\n";
            text += "  -call stack of allocator free:\n" + GetCallStack() + "\n";
            ErrorLog.Write(text.c_str());
        }
        // Items still alive are not destroyed: their memory just goes.
        for (Block& block : m_blocks) {
            ::operator delete(block.items);
            delete[] block.free;
        }
        m_blocks.clear();
        m_byOrdinal.clear();
        m_byAddress.clear();
        m_withFree.clear();
    }

    void AddBlock() {
        Block block;
        block.items = static_cast<unsigned char*>(::operator new(m_bytesPerBlock));
        block.free = new uint8_t[m_itemsPerBlock];
        for (uint32_t i = 0; i < m_itemsPerBlock; ++i) block.free[i] = 1;
        block.freeCount = static_cast<int>(m_itemsPerBlock);
        block.ordinal = static_cast<uint32_t>(m_blocks.size());
        m_blocks.push_back(block);
        m_byOrdinal.push_back(&m_blocks.back());
        m_byAddress[block.items] = &m_blocks.back();
        if (m_itemsPerBlock) m_withFree.insert(block.ordinal);
        m_totalFree += m_itemsPerBlock;
    }

    T* Alloc() {
        Block* block = nullptr;
        uint32_t index = 0;
        if (m_totalFree == 0) {
            AddBlock();
            block = &m_blocks.back();
        } else {
            block = m_byOrdinal[*m_withFree.begin()];  // the first block in list order with a free item
            while (!block->free[index]) ++index;
        }
        block->free[index] = 0;
        T* item = ::new (static_cast<void*>(block->items + index * sizeof(T))) T;
        if (--block->freeCount == 0) m_withFree.erase(block->ordinal);
        --m_totalFree;
        return item;
    }

    void Free(T* item) { Free(item, nullptr, 0); }

    void Free(T* item, Block* hint, uint32_t hintIndex) {
        Block* block = hint;
        uint32_t index = hintIndex;
        if (block) {
            if (index >= m_itemsPerBlock) return PoolError("trying to delete mem that doesn't exist in BlockAlloc.\n");
        } else {
            block = FindBlock(item, &index);
            if (!block) return PoolError("trying to delete mem that doesn't exist in BlockAlloc.\n");
        }
        // Checked with a hint too, so a double free never corrupts the counts.
        if (block->free[index]) return PoolError("trying to delete memory that was already free in BlockAlloc.\n");
        reinterpret_cast<T*>(block->items + index * sizeof(T))->~T();
        block->free[index] = 1;
        if (block->freeCount++ == 0) m_withFree.insert(block->ordinal);
        ++m_totalFree;
    }

    // The block holding this item and its index there (the hint that Free takes); null when it is no item of ours.
    Block* FindBlock(const T* item, uint32_t* index) {
        const unsigned char* address = reinterpret_cast<const unsigned char*>(item);
        auto after = m_byAddress.upper_bound(address);  // the block that starts at or before the item
        if (after == m_byAddress.begin()) return nullptr;
        Block& block = *std::prev(after)->second;
        if (address >= block.items + m_bytesPerBlock) return nullptr;
        if ((address - block.items) % sizeof(T) != 0) return nullptr;
        *index = static_cast<uint32_t>((address - block.items) / sizeof(T));
        return &block;
    }

    uint32_t BlockCount() const { return static_cast<uint32_t>(m_blocks.size()); }
    uint32_t TotalFree() const { return m_totalFree; }

private:
    static void PoolError(const char* text) {
        ErrorLog.Write(text);
        // Without a debugger a break would end the process; the report is enough then.
        if (IsDebuggerPresent()) DebugBreak();
    }

    std::list<Block> m_blocks;
    // Lookups beside the list, so that a pool of many blocks allocates and frees without walking it:
    // blocks by creation order and by address, and the ordinals of blocks with a free item.
    std::vector<Block*> m_byOrdinal;
    std::map<const unsigned char*, Block*> m_byAddress;
    std::set<uint32_t> m_withFree;
    uint32_t m_itemsPerBlock;
    uint32_t m_bytesPerBlock;
    uint32_t m_totalFree = 0;
};

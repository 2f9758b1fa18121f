// Temporary: the block pool and the profiler scope until the memory-manager branch lands.
#pragma once
#if __has_include("BlockAlloc.h")
#include "BlockAlloc.h"
#else
#include <cstdint>
#include <new>
template <class T>
class BlockAlloc {
public:
    explicit BlockAlloc(uint32_t) {}
    T* Alloc() { return new T; }
    void Free(T* item) { delete item; }
};
#endif
#if __has_include("CProfiler.h")
#include "CProfiler.h"
#else
#include <string>
class ProfileScope {
public:
    explicit ProfileScope(const std::string&) {}
};
#endif

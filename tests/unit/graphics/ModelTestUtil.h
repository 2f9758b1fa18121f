// Helpers of the mesh, bone and model tests: log watching, file bytes, the bone pool.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "GBMesh.h"

namespace modeltest {

// Text a log file gained since the watch began, with CR LF turned back into LF.
class Log {
public:
    explicit Log(const char* fileName = "_error.txt") : m_fileName(fileName), m_start(Size()) {}
    std::string Added() const {
        std::string text, out;
        if (FILE* f = fopen(m_fileName.c_str(), "rb")) {
            if (fseek(f, m_start, SEEK_SET) == 0) {
                char buffer[4096];
                size_t n;
                while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            }
            fclose(f);
        }
        for (char c : text)
            if (c != '\r') out += c;
        return out;
    }
    bool Has(const std::string& part) const { return Added().find(part) != std::string::npos; }

private:
    long Size() const {
        long size = 0;
        if (FILE* f = fopen(m_fileName.c_str(), "rb")) {
            fseek(f, 0, SEEK_END);
            size = ftell(f);
            fclose(f);
        }
        return size;
    }
    std::string m_fileName;
    long m_start;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> data;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
        fclose(f);
    }
    return data;
}

inline void WriteBytes(const std::string& path, const void* data, size_t size) {
    if (FILE* f = fopen(path.c_str(), "wb")) {
        if (size) fwrite(data, 1, size, f);
        fclose(f);
    }
}

inline void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, text.data(), text.size()); }

// The bone pool lives for the whole test program, as it does in the game.
inline void EnsureBonePool() { G::CreateBoneAllocator(); }

// Frees a tree taken from the pool, when there is one.
inline void FreeTree(Bone*& root) {
    if (root) G::FreeBone(root);
    root = nullptr;
}

}  // namespace modeltest

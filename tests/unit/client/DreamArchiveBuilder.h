// Dream archives for tests and benchmarks: "QR01", 24 unused bytes, then one "QZ" entry per member
// packed by its method (0 inverted LZW, 1 inverted bytes, 2 bzip2).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bzlib.h"
#include "engine/LzwTestEncoder.h"

namespace DreamArchive {

enum Method : uint32_t { Lzw = 0, Stored = 1, Bzip2 = 2 };

inline std::string Invert(std::string bytes) {
    for (char& c : bytes) c = static_cast<char>(~c);
    return bytes;
}

inline std::string PackBzip2(const std::string& data) {
    std::vector<char> packed(data.size() + data.size() / 100 + 600);
    unsigned length = static_cast<unsigned>(packed.size());
    if (BZ2_bzBuffToBuffCompress(packed.data(), &length, const_cast<char*>(data.data()),
                                 static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK)
        return std::string();
    return std::string(packed.data(), length);
}

inline std::string PackLzw(const std::string& data) {
    std::vector<unsigned char> codes =
        LzwTestEncode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), 4094);
    return Invert(std::string(codes.begin(), codes.end()));
}

inline std::string Pack(uint32_t method, const std::string& data) {
    switch (method) {
        case Lzw:
            return PackLzw(data);
        case Stored:
            return Invert(data);
        case Bzip2:
            return PackBzip2(data);
        default:
            return data;
    }
}

inline std::string Header() { return std::string("QR01") + std::string(24, '\0'); }

inline void PutLittleEndian32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An entry with already packed bytes; the recorded packed size may differ from the bytes that follow.
inline std::string Entry(const std::string& name, uint32_t method, const std::string& packed, uint32_t packedSize) {
    std::string entry = "QZ";
    std::string field = name.substr(0, 48);
    field.resize(48, '\0');
    entry += field;
    PutLittleEndian32(entry, packedSize);
    PutLittleEndian32(entry, 0);
    PutLittleEndian32(entry, method);
    return entry + packed;
}

inline std::string Entry(const std::string& name, uint32_t method, const std::string& packed) {
    return Entry(name, method, packed, static_cast<uint32_t>(packed.size()));
}

// A member packed by its own method.
inline std::string Member(const std::string& name, uint32_t method, const std::string& data) {
    return Entry(name, method, Pack(method, data));
}

// A small map of 2 x 2 cells that the map loader accepts.
inline std::string SmallMap() {
    std::string map = "MAP V01.10 Quorvale\nwidth=2\nheight=2\nBODY\n";
    const unsigned char body[] = {1, 0, 2, 0, 3, 0, 4, 0,   // floors
                                  0, 0, 0, 0, 0, 0, 0, 0,   // objects
                                  0, 0, 0, 0, 0, 0, 0, 0};  // walls
    return map + std::string(reinterpret_cast<const char*>(body), sizeof body);
}

}  // namespace DreamArchive

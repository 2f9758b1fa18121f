// Little-endian byte reading bounded by the end of the data, and appending, for the binary model cache.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteReader {
public:
    ByteReader(const uint8_t* data, const uint8_t* end) : m_start(data), m_pos(data), m_end(end) {}

    size_t Left() const { return m_pos <= m_end ? static_cast<size_t>(m_end - m_pos) : 0; }
    size_t Consumed() const { return static_cast<size_t>(m_pos - m_start); }
    const uint8_t* Pos() const { return m_pos; }

    bool Bytes(void* out, size_t count) {
        if (count > Left()) return false;
        if (count) memcpy(out, m_pos, count);
        m_pos += count;
        return true;
    }
    // Hands out the address of count bytes and steps over them.
    bool View(const uint8_t** out, size_t count) {
        if (count > Left()) return false;
        *out = m_pos;
        m_pos += count;
        return true;
    }
    bool U8(uint8_t& out) { return Bytes(&out, 1); }
    bool U16(uint16_t& out) {
        uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        out = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint32_t& out) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        out = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
              (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    bool F32(float& out) {
        uint32_t bits;
        if (!U32(bits)) return false;
        memcpy(&out, &bits, 4);
        return true;
    }
    // A string of an 8-bit length.
    bool ShortString(std::string& out) {
        uint8_t length;
        const uint8_t* text;
        if (!U8(length) || !View(&text, length)) return false;
        out.assign(reinterpret_cast<const char*>(text), length);
        return true;
    }

private:
    const uint8_t* m_start;
    const uint8_t* m_pos;
    const uint8_t* m_end;
};

inline void PutU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }
inline void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void PutF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    PutU32(out, bits);
}
inline void PutBytes(std::vector<uint8_t>& out, const void* data, size_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + count);
}
// The caller has checked that the text fits an 8-bit length.
inline void PutShortString(std::vector<uint8_t>& out, const std::string& text) {
    PutU8(out, static_cast<uint8_t>(text.size()));
    PutBytes(out, text.data(), text.size());
}

// The cache stores packed colours with red in bits 16-23; a program that packs red low swaps the
// red and blue bytes of every colour element on save and load.
bool PackedColorsNeedSwap();
void SwapColorElements(uint8_t* vertices, uint32_t vertexCount, uint32_t stride,
                       const std::vector<uint32_t>& colorOffsets);

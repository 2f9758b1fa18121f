// Test-only LZW encoder and code writer matching the decoder: MSB first, 9-bit start, early change.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Packs codes most significant bit first; the caller chooses every width.
class LzwBitWriter {
public:
    void Put(unsigned code, int width) {
        m_acc = (m_acc << width) | code;
        m_bits += width;
        while (m_bits >= 8) {
            m_bits -= 8;
            m_bytes.push_back(static_cast<unsigned char>(m_acc >> m_bits));
        }
        m_acc &= (uint64_t(1) << m_bits) - 1;
    }
    // Pads the last byte with zero bits.
    std::vector<unsigned char> Finish() {
        if (m_bits) m_bytes.push_back(static_cast<unsigned char>(m_acc << (8 - m_bits)));
        m_bits = 0;
        m_acc = 0;
        return m_bytes;
    }

private:
    std::vector<unsigned char> m_bytes;
    uint64_t m_acc = 0;
    int m_bits = 0;
};

// Encodes data; emits a clear code first and whenever the dictionary reaches clearAt entries
// (0: never again). The widths follow the decoder, whose dictionary is one entry behind.
inline std::vector<unsigned char> LzwTestEncode(const unsigned char* data, size_t length, size_t clearAt,
                                                bool writeEnd = true) {
    LzwBitWriter writer;
    std::unordered_map<uint32_t, uint32_t> table;
    uint32_t nextCode = 258;
    int width = 9;
    size_t decoderSize = 258;
    bool firstAfterClear = true;
    auto emit = [&](unsigned code) {
        writer.Put(code, width);
        if (code == 256) {
            width = 9;
            decoderSize = 258;
            firstAfterClear = true;
            return;
        }
        if (code == 257) return;
        if (!firstAfterClear) {
            ++decoderSize;
            if (decoderSize + 1 == (size_t(1) << width)) ++width;
        }
        firstAfterClear = false;
    };
    emit(256);
    if (length == 0) {
        if (writeEnd) emit(257);
        return writer.Finish();
    }
    uint32_t w = data[0];
    for (size_t i = 1; i < length; ++i) {
        uint32_t key = (w << 8) | data[i];
        auto found = table.find(key);
        if (found != table.end()) {
            w = found->second;
            continue;
        }
        emit(w);
        table.emplace(key, nextCode++);
        w = data[i];
        if (clearAt && nextCode >= clearAt) {
            emit(w);
            emit(256);
            table.clear();
            nextCode = 258;
            if (++i >= length) {
                if (writeEnd) emit(257);
                return writer.Finish();
            }
            w = data[i];
        }
    }
    emit(w);
    if (writeEnd) emit(257);
    return writer.Finish();
}

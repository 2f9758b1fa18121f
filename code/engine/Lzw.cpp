// LZW decoder and its dictionary.
#include "Lzw.h"

#include <cstring>

#include "LogFile.h"

LzwDictionary::LzwDictionary(bool buildIndex) : m_buildIndex(buildIndex), m_width(9) {}

LzwDictionary::~LzwDictionary() {}

void LzwDictionary::Reset() {
    m_entries.clear();
    m_pool.clear();
    for (std::vector<uint16_t>& list : m_index) list.clear();
    for (int b = 0; b < 256; ++b) {
        m_pool.push_back(static_cast<unsigned char>(b));
        m_entries.push_back(Entry{static_cast<size_t>(b), 1});
        if (m_buildIndex) m_index[b].push_back(static_cast<uint16_t>(b));
    }
    m_entries.push_back(Entry{256, 0});  // clear
    m_entries.push_back(Entry{256, 0});  // end
    m_width = 9;
}

void LzwDictionary::Add(const std::vector<unsigned char>& entry) { Add(entry.data(), entry.size()); }

void LzwDictionary::Add(const unsigned char* bytes, size_t length) {
    if (m_entries.size() >= 4096) ErrorLog << "lzw dict: Adding even though dict is past 12 bits...\n";
    size_t offset = m_pool.size();
    m_pool.insert(m_pool.end(), bytes, bytes + length);
    m_entries.push_back(Entry{offset, length});
    if (m_buildIndex && length > 0) m_index[bytes[0]].push_back(static_cast<uint16_t>(m_entries.size() - 1));
    // One step early: the width grows when the dictionary is one short of filling it.
    if (static_cast<size_t>(m_width) < 8 * sizeof(size_t) - 1 && m_entries.size() + 1 == (size_t(1) << m_width))
        ++m_width;
}

void LzwDecode(const unsigned char* data, int length, std::vector<unsigned char>& out) {
    LzwDecode(data, length, out, kLzwOutputLimit);
}

// The previous string w is always the last bytes written to out, so a new entry (w plus the first
// byte of the current one) is the range of out that starts at w: no entry is copied twice.
void LzwDecode(const unsigned char* data, int length, std::vector<unsigned char>& out, size_t outputLimit) {
    LzwDictionary dict(false);
    const size_t start = out.size();
    size_t wOffset = 0, wLength = 0;  // w within out; empty when wLength is 0
    uint64_t accumulator = 0;
    int bits = 0;
    for (int i = 0; i < length; ++i) {
        accumulator = (accumulator << 8) | data[i];
        bits += 8;
        const int width = dict.CodeWidth();
        if (bits < width) continue;
        bits -= width;
        const unsigned code = static_cast<uint16_t>(accumulator >> bits);
        accumulator &= (uint64_t(1) << bits) - 1;

        if (code == 256) {
            wLength = 0;
            dict.Reset();
            continue;
        }
        if (code == 257) return;

        const size_t size = dict.Size();
        const unsigned char* source;
        size_t entryLength;
        if (code < size) {
            source = dict.EntryBytes(code);
            entryLength = dict.EntryLength(code);
        } else {
            if (code > size) {
                ErrorLog << "The impossible happened when doing lzw decode.. code bigger than dict.\n";
                return;
            }
            source = nullptr;  // w followed by its own first byte
            entryLength = wLength ? wLength + 1 : 0;
        }
        if (out.size() - start + entryLength > outputLimit) {
            ErrorLog << "Error: lzw decode stopped, its output would pass " << static_cast<long long>(outputLimit)
                     << " bytes.\n";
            return;
        }
        const size_t entryOffset = out.size();
        out.resize(entryOffset + entryLength);
        if (source) {
            if (entryLength) memcpy(out.data() + entryOffset, source, entryLength);
        } else if (entryLength) {
            memcpy(out.data() + entryOffset, out.data() + wOffset, wLength);
            out[entryOffset + wLength] = out[wOffset];
        }
        if (wLength) {
            dict.Add(out.data() + wOffset, wLength + 1);
            if (dict.CodeWidth() > 16) {
                ErrorLog << "Error: lzw decode stopped, the code width would pass 16 bits.\n";
                return;
            }
        }
        wOffset = entryOffset;
        wLength = entryLength;
    }
}

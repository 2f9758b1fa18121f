// LZW decoder and its dictionary.
#include "Lzw.h"

#include <algorithm>
#include <cstring>

#include "LogFile.h"

namespace {

// Both buffers keep this many spare bytes past their data, so short copies run in whole words.
const size_t kSlack = 16;

// Copies n bytes in 8-byte steps, writing and reading up to 7 bytes past n; long runs go to memcpy.
inline void CopyWithSlack(unsigned char* dst, const unsigned char* src, size_t n) {
    if (n > 64) {
        memcpy(dst, src, n);
        return;
    }
    for (size_t i = 0; i < n; i += 8) memcpy(dst + i, src + i, 8);
}

}  // namespace

LzwDictionary::LzwDictionary(bool buildIndex) : m_buildIndex(buildIndex), m_width(9) {}

LzwDictionary::~LzwDictionary() {}

void LzwDictionary::Reset() {
    m_entries.clear();
    for (std::vector<uint16_t>& list : m_index) list.clear();
    unsigned char* pool = ReservePool(0);
    m_poolUsed = 0;
    pool = ReservePool(256);
    for (int b = 0; b < 256; ++b) {
        pool[b] = static_cast<unsigned char>(b);
        m_entries.push_back(Entry{static_cast<size_t>(b), 1});
        if (m_buildIndex) m_index[b].push_back(static_cast<uint16_t>(b));
    }
    m_poolUsed = 256;
    m_entries.push_back(Entry{256, 0});  // clear
    m_entries.push_back(Entry{256, 0});  // end
    m_width = 9;
}

// Room for length more bytes (plus the slack) after the used part; returns where they go.
unsigned char* LzwDictionary::ReservePool(size_t length) {
    size_t need = m_poolUsed + length + kSlack;
    if (m_pool.size() < need) m_pool.resize(std::max(need, m_pool.size() * 2));
    return m_pool.data() + m_poolUsed;
}

void LzwDictionary::WarnIfPast12Bits() {
    if (m_entries.size() >= 4096) ErrorLog << "lzw dict: Adding even though dict is past 12 bits...\n";
}

// One step early: the width grows when the dictionary is one short of filling it.
void LzwDictionary::GrowWidth() {
    if (static_cast<size_t>(m_width) < 8 * sizeof(size_t) - 1 && m_entries.size() + 1 == (size_t(1) << m_width))
        ++m_width;
}

void LzwDictionary::Add(const std::vector<unsigned char>& entry) { Add(entry.data(), entry.size()); }

void LzwDictionary::Add(const unsigned char* bytes, size_t length) {
    WarnIfPast12Bits();
    if (length) memcpy(ReservePool(length), bytes, length);
    m_entries.push_back(Entry{m_poolUsed, length});
    m_poolUsed += length;
    if (m_buildIndex && length > 0) m_index[bytes[0]].push_back(static_cast<uint16_t>(m_entries.size() - 1));
    GrowWidth();
}

void LzwDictionary::AddWithSlack(const unsigned char* bytes, size_t length) {
    WarnIfPast12Bits();
    CopyWithSlack(ReservePool(length), bytes, length);
    m_entries.push_back(Entry{m_poolUsed, length});
    m_poolUsed += length;
    if (m_buildIndex && length > 0) m_index[bytes[0]].push_back(static_cast<uint16_t>(m_entries.size() - 1));
    GrowWidth();
}

void LzwDecode(const unsigned char* data, int length, std::vector<unsigned char>& out) {
    LzwDecode(data, length, out, kLzwOutputLimit);
}

namespace {

// The decoder writes past out's data into spare room and gives out its true size on every exit.
class OutputBuffer {
public:
    explicit OutputBuffer(std::vector<unsigned char>& out) : m_out(out), m_used(out.size()) {}
    ~OutputBuffer() { m_out.resize(m_used); }
    size_t Used() const { return m_used; }
    unsigned char* Data() { return m_out.data(); }
    // Room for n more bytes and the slack; out's own growth doubles its capacity.
    unsigned char* Reserve(size_t n) {
        if (m_out.size() < m_used + n + kSlack) m_out.resize(std::max(m_used + n + kSlack, m_used + (256u << 10)));
        return m_out.data() + m_used;
    }
    void Commit(size_t n) { m_used += n; }

private:
    std::vector<unsigned char>& m_out;
    size_t m_used;
};

}  // namespace

// The previous string w is always the last bytes written to out and also a dictionary entry, so
// a new entry (w plus the first byte of the current one) is copied from out, the current one from
// the dictionary, and nothing is copied twice.
void LzwDecode(const unsigned char* data, int length, std::vector<unsigned char>& out, size_t outputLimit) {
    LzwDictionary dict(false);
    const size_t start = out.size();
    if (length > 0) {
        // Members shrink to about a third; reserving once spares the copies and page faults of growth.
        size_t guess = std::min(outputLimit, static_cast<size_t>(length) * 4) + kSlack;
        if (out.capacity() - start < guess) out.reserve(start + guess);
    }
    OutputBuffer buffer(out);
    size_t wCode = 0, wLength = 0;  // w as a dictionary code; empty when wLength is 0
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
        size_t entryLength;
        if (code < size) {
            entryLength = dict.EntryLength(code);
        } else {
            if (code > size) {
                ErrorLog << "The impossible happened when doing lzw decode.. code bigger than dict.\n";
                return;
            }
            entryLength = wLength ? wLength + 1 : 0;  // w followed by its own first byte
        }
        if (buffer.Used() - start + entryLength > outputLimit) {
            ErrorLog << "Error: lzw decode stopped, its output would pass " << static_cast<long long>(outputLimit)
                     << " bytes.\n";
            return;
        }
        unsigned char* dst = buffer.Reserve(entryLength);
        if (code < size) {
            CopyWithSlack(dst, dict.EntryBytes(code), entryLength);
        } else if (entryLength) {
            const unsigned char* w = dict.EntryBytes(wCode);
            CopyWithSlack(dst, w, wLength);
            dst[wLength] = w[0];
        }
        buffer.Commit(entryLength);
        if (wLength) {
            // w ends just before the current entry in out.
            dict.AddWithSlack(dst - wLength, wLength + 1);
            if (dict.CodeWidth() > 16) {
                ErrorLog << "Error: lzw decode stopped, the code width would pass 16 bits.\n";
                return;
            }
        }
        // A code naming the entry being defined is that new entry once it is added.
        wCode = code;
        wLength = entryLength;
    }
}

// LZW decoder and its dictionary.
#include "Lzw.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "LogFile.h"
#include "LogRepeats.h"

namespace {

// Both buffers keep this many spare bytes past their data, so short copies run in whole words.
const size_t kSlack = 16;

// Copies n bytes in 8-byte steps, writing and reading up to 7 bytes past n; long runs go to memcpy.
// The n source bytes end at or before dst; only the bytes read past them may overlap it.
inline void CopyWithSlack(unsigned char* dst, const unsigned char* src, size_t n) {
    if (n > 64) {
        memcpy(dst, src, n);
        return;
    }
    for (size_t i = 0; i < n; i += 8) memmove(dst + i, src + i, 8);
}

}  // namespace

LzwDictionary::LzwDictionary(bool buildIndex, LogRepeats* repeats)
    : m_buildIndex(buildIndex), m_repeats(repeats), m_width(9) {}

LzwDictionary::~LzwDictionary() { ReportPast12Bits(); }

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
    if (m_entries.size() >= 4096) ++m_past12Bits;
}

void LzwDictionary::ReportPast12Bits() {
    if (m_past12Bits == 0) return;
    static const char kHead[] = "lzw dict: Adding even though dict is past 12 bits...";
    std::string line = kHead;
    if (m_past12Bits > 1) line += " (and " + std::to_string(m_past12Bits - 1) + " more)";
    WriteRepeated(m_repeats, ErrorLog, kHead, line + "\n");
    m_past12Bits = 0;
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

void LzwDictionary::AddReference(size_t offset, size_t length) {
    WarnIfPast12Bits();
    m_entries.push_back(Entry{offset, length});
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

// Every string the decoder puts in its dictionary also stands in out: the previous string w is
// the last bytes written, and a new entry (w plus the first byte of the current string) is the
// range of out that starts at w. So the dictionary keeps ranges of out, and each code costs one copy.
bool LzwDecode(const unsigned char* data, int length, std::vector<unsigned char>& out, size_t outputLimit,
               LogRepeats* repeats) {
    LzwDictionary dict(false, repeats);
    const size_t start = out.size();
    if (length > 0) {
        // Members shrink to about a third; reserving once spares the copies and page faults of growth.
        size_t guess = std::min(outputLimit, static_cast<size_t>(length) * 4) + kSlack;
        if (out.capacity() - start < guess) out.reserve(start + guess);
    }
    OutputBuffer buffer(out);
    size_t wLength = 0;  // w is the wLength bytes before the end of out; empty when 0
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
        if (code == 257) return false;

        const size_t size = dict.Size();
        size_t entryLength;
        if (code < size) {
            entryLength = dict.EntryLength(code);
        } else {
            if (code > size) {
                dict.ReportPast12Bits();
                WriteRepeatedLine(repeats, ErrorLog,
                                  "The impossible happened when doing lzw decode.. code bigger than dict.");
                return false;
            }
            entryLength = wLength ? wLength + 1 : 0;  // w followed by its own first byte
        }
        if (buffer.Used() - start + entryLength > outputLimit) {
            dict.ReportPast12Bits();
            static const char kHead[] = "Error: lzw decode stopped, its output would pass";
            WriteRepeated(repeats, ErrorLog, kHead,
                          std::string(kHead) + " " + std::to_string(static_cast<long long>(outputLimit)) + " bytes.\n");
            return true;
        }
        const size_t offset = buffer.Used();
        unsigned char* dst = buffer.Reserve(entryLength);
        if (code < 256) {
            dst[0] = static_cast<unsigned char>(code);
        } else if (code < size) {
            // The source lies wholly before dst, so reading past its end only fills the spare room.
            CopyWithSlack(dst, buffer.Data() + dict.m_entries[code].offset, entryLength);
        } else if (entryLength) {
            CopyWithSlack(dst, dst - wLength, wLength);
            dst[wLength] = dst[-static_cast<ptrdiff_t>(wLength)];
        }
        buffer.Commit(entryLength);
        if (wLength) {
            dict.AddReference(offset - wLength, wLength + 1);
            if (dict.CodeWidth() > 16) {
                dict.ReportPast12Bits();
                WriteRepeatedLine(repeats, ErrorLog, "Error: lzw decode stopped, the code width would pass 16 bits.");
                return false;
            }
        }
        wLength = entryLength;
    }
    return false;
}

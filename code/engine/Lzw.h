// LZW decoding of dream-archive members: MSB-first codes from 9 bits, 256 clear, 257 end, early change.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class LogRepeats;

// Entries added through Add are kept back to back in one byte pool; the code of an entry is its index.
class LzwDictionary {
public:
    // Its warning is written through repeats when given (a caller's repeat limit), otherwise to the log.
    explicit LzwDictionary(bool buildIndex, LogRepeats* repeats = nullptr);
    // Writes the past-12-bits warning, once for the dictionary's whole life.
    ~LzwDictionary();

    // Single bytes 0 to 255, two empty entries for the clear and end codes, width 9.
    void Reset();
    void Add(const std::vector<unsigned char>& entry);
    void Add(const unsigned char* bytes, size_t length);
    int CodeWidth() const { return m_width; }

    size_t Size() const { return m_entries.size(); }
    const unsigned char* EntryBytes(size_t code) const { return m_pool.data() + m_entries[code].offset; }
    size_t EntryLength(size_t code) const { return m_entries[code].length; }
    // Codes of the entries that begin with the given byte (kept only with buildIndex).
    const std::vector<uint16_t>& IndexList(unsigned char first) const { return m_index[first]; }

private:
    friend bool LzwDecode(const unsigned char*, int, std::vector<unsigned char>&, size_t, LogRepeats*);
    // The decoder's entries are ranges of its own output (offset and length), not copies; only
    // the decoder reads them.
    void AddReference(size_t offset, size_t length);
    void WarnIfPast12Bits();
    // One line for every addition past 12 bits so far: "... (and N more)" counts the others.
    void ReportPast12Bits();
    void GrowWidth();
    unsigned char* ReservePool(size_t length);

    struct Entry {
        size_t offset;
        size_t length;
    };
    std::vector<Entry> m_entries;
    std::vector<unsigned char> m_pool;  // entries back to back, with spare bytes past m_poolUsed
    size_t m_poolUsed = 0;
    std::vector<uint16_t> m_index[256];
    bool m_buildIndex;
    LogRepeats* m_repeats;
    int m_width;
    // Additions past 12 bits not yet reported: a member can make one per code, and a log line
    // per code costs seconds.
    uint64_t m_past12Bits = 0;
};

// Network input is bounded: decoding stops with a log line past this much output.
const size_t kLzwOutputLimit = 64u << 20;

// With another output limit (bytes added by this call). True when decoding stopped at the limit,
// so that a caller can refuse a member whose output would be larger. Its lines (what stopped the
// decoding, the dictionary's past-12-bits report) go through repeats when given (the repeat limit
// of a caller that decodes member after member), otherwise straight to the log.
bool LzwDecode(const unsigned char* data, int length, std::vector<unsigned char>& out, size_t outputLimit,
               LogRepeats* repeats = nullptr);

// Appends the decoded bytes to out (out is not cleared); errors end decoding and keep what came out.
void LzwDecode(const unsigned char* data, int length, std::vector<unsigned char>& out);

// Shape archives: the game's 8-bit floor and wall images (QSH and QS2) in a table indexed by slot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class LogRepeats;

struct ShapeImage {
    uint8_t transparent = 0;  // the pixel value of an empty pixel
    // height rows of width bytes; row 0 is the last row the archive stores.
    std::vector<std::vector<uint8_t>> rows;

    // New bytes are 0; a negative side counts as 0.
    void SetSize(int width, int height);
    void CopyFrom(const ShapeImage& source);
    int Width() const { return rows.empty() ? 0 : static_cast<int>(rows[0].size()); }
    int Height() const { return static_cast<int>(rows.size()); }
};

// Images by slot; a slot may be empty (null). The set owns its images.
class ShapeSet {
public:
    // QS2 slots lie in 0 .. kMaxQS2Slots - 1.
    static constexpr int kMaxQS2Slots = 1024;

    ShapeSet() = default;
    ~ShapeSet() { Clear(); }
    ShapeSet(const ShapeSet&) = delete;
    ShapeSet& operator=(const ShapeSet&) = delete;

    // By the file name's extension, in any case: ".qsh" alone, or ".qs2" on top of the QSH archive of
    // the same name from the same folder or else from "patches\default\". The loads write what is
    // wrong with a file through repeats when there is one (a server line's load: its connection's
    // limit), otherwise through a limit of their own.
    bool Load(const std::string& path, LogRepeats* repeats = nullptr);
    // The files Load(path) may read: for a ".qs2" archive, the QSH archive beside it, the one in
    // "patches\default\" and the archive itself, in that order; otherwise the file alone.
    static std::vector<std::string> FilesOf(const std::string& path);
    // Empties the set first.
    bool LoadQSH(const std::string& path, LogRepeats* repeats = nullptr);
    // Adds the archive's images on top of the set, each at its slot number + slotBase.
    bool LoadQS2(const std::string& path, int slotBase, LogRepeats* repeats = nullptr);

    void Clear();
    // Appends empty slots.
    void AddEmptySlots(size_t count) { m_slots.resize(m_slots.size() + count, nullptr); }
    const std::vector<ShapeImage*>& Slots() const { return m_slots; }
    size_t SlotCount() const { return m_slots.size(); }
    // Null for an empty slot or one outside the set.
    const ShapeImage* Get(int slot) const;
    size_t ImageCount() const;

private:
    void Store(int slot, ShapeImage* image);

    std::vector<ShapeImage*> m_slots;
};

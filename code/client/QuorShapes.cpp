// Shape archives: QSH lists of 8-bit images and QS2 archives whose images name their slot.
#include "QuorShapes.h"

#include <cstdio>
#include <cstring>

#include "CMemMan.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "Utilities.h"

namespace {

const char kDefaultPatches[] = "patches\\default\\";

struct BinaryFile {
    FILE* file;
    explicit BinaryFile(const std::string& path) : file(fopen(path.c_str(), "rb")) {}
    ~BinaryFile() {
        if (file) fclose(file);
    }
    bool Read(void* out, size_t size) { return fread(out, 1, size, file) == size; }
};

uint16_t U16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

// Rows come last row first: the first row read is row height - 1. False when the file ends inside
// them; the rows not read stay 0. The QS2 loader hears of each row that could not be read.
template <class OnCutRow>
bool ReadRows(BinaryFile& in, ShapeImage& image, OnCutRow onCutRow) {
    bool whole = true;
    for (int row = image.Height() - 1; row >= 0; --row) {
        std::vector<uint8_t>& bytes = image.rows[row];
        if (bytes.empty() || in.Read(bytes.data(), bytes.size())) continue;
        whole = false;
        if (!onCutRow()) break;
    }
    return whole;
}

// The kinds of message hold no path, so that a dream's archives share them.
void LogEarlyEnd(LogRepeats& repeats, const std::string& path, size_t stored, unsigned count) {
    repeats.Write("Warning: EOF hit, but only",
                  "Warning: EOF hit, but only " + std::to_string(static_cast<int>(stored)) + " of the " +
                      std::to_string(static_cast<int>(count)) + " images were loaded from " + path +
                      ".  Will use what we got...\n");
}

const char kCutImageHead[] = "Warning: EOF hit mid-pixel-data while reading";

std::string CutImageLine(const std::string& path) {
    return std::string(kCutImageHead) + " " + path + ".  Will discard this image...\n";
}

// The extension of the file name alone, in lower case: a dot in a folder name does not count.
std::string FileExtension(const std::string& path) {
    const std::string fileName = GetFileName(path);
    return fileName.find('.') == std::string::npos ? std::string() : ToLower(GetExtension(fileName));
}

}  // namespace

// Pixels inside both the old and the new size keep their values.
void ShapeImage::SetSize(int width, int height) {
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    rows.resize(height > 0 ? static_cast<size_t>(height) : 0);
    for (std::vector<uint8_t>& row : rows) row.resize(w, 0);
}

void ShapeImage::CopyFrom(const ShapeImage& source) {
    transparent = source.transparent;
    SetSize(source.Width(), source.Height());
    for (size_t row = 0; row < rows.size(); ++row)
        if (!rows[row].empty()) memcpy(rows[row].data(), source.rows[row].data(), rows[row].size());
}

void ShapeSet::Clear() {
    for (ShapeImage* image : m_slots)
        if (image) delete2(image);
    m_slots.clear();
}

const ShapeImage* ShapeSet::Get(int slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < m_slots.size() ? m_slots[slot] : nullptr;
}

size_t ShapeSet::ImageCount() const {
    size_t count = 0;
    for (ShapeImage* image : m_slots)
        if (image) ++count;
    return count;
}

void ShapeSet::Store(int slot, ShapeImage* image) {
    if (static_cast<size_t>(slot) >= m_slots.size()) m_slots.resize(slot + 1, nullptr);
    if (m_slots[slot]) delete2(m_slots[slot]);
    m_slots[slot] = image;
}

bool ShapeSet::Load(const std::string& path, LogRepeats* repeats) {
    const std::string extension = FileExtension(path);
    if (extension == "qsh") return LoadQSH(path, repeats);
    if (extension != "qs2") {
        static const char kHead[] = "QSH/QS2 loader encountered an unknown extension to load, for file:";
        WriteRepeated(repeats, ErrorLog, kHead, std::string(kHead) + " " + path + "\n");
        return false;
    }
    const std::vector<std::string> files = FilesOf(path);
    bool loaded = LoadQSH(files[0], repeats);
    if (!loaded) loaded = LoadQSH(files[1], repeats);
    const bool patched = LoadQS2(files[2], 0, repeats);
    return patched || loaded;
}

std::vector<std::string> ShapeSet::FilesOf(const std::string& path) {
    if (FileExtension(path) != "qs2") return {path};
    const std::string name = StripExtension(GetFileName(path));
    return {GetDirectory(path) + name + ".qsh", kDefaultPatches + name + ".qsh", path};
}

bool ShapeSet::LoadQSH(const std::string& path, LogRepeats* given) {
    Clear();
    if (GetFileLength(path.c_str()) == 0) return false;
    LoadRepeats repeats(given);
    BinaryFile in(path);
    if (!in.file) {
        repeats->Write("Unable to open a QSH archive", "Unable to open " + path + " to load QSH data.\n");
        return false;
    }
    uint8_t header[4];
    if (!in.Read(header, 2)) return true;  // a one-byte file holds no images
    const unsigned count = U16(header);
    m_slots.assign(count, nullptr);
    if (fseek(in.file, 2L * count, SEEK_CUR) != 0) return true;

    // The archive may be shorter than its count and sizes claim: loading stops at its end.
    for (unsigned k = 0; k < count; ++k) {
        if (!in.Read(header, 4)) {
            LogEarlyEnd(*repeats, path, k, count);
            break;
        }
        ShapeImage* image = new2(ShapeImage, ShapeImage());
        image->SetSize(header[0], header[1]);
        const bool whole = ReadRows(in, *image, [] { return false; });
        if (image->Width() > 0 && image->Height() > 0) image->transparent = image->rows[0][0];
        m_slots[k] = image;
        if (!whole) {
            // The rows not read stay 0.
            repeats->Write(kCutImageHead, CutImageLine(path));
            if (k + 1 < count) LogEarlyEnd(*repeats, path, k + 1, count);
            break;
        }
    }
    return true;
}

bool ShapeSet::LoadQS2(const std::string& path, int slotBase, LogRepeats* given) {
    if (GetFileLength(path.c_str()) == 0) return false;
    // A line per bad image or cut row would let a small archive write a flood: the first ten of each
    // kind whole, then the count.
    LoadRepeats repeats(given);
    BinaryFile in(path);
    if (!in.file) {
        repeats->Write("Unable to open a QS2 archive", "Unable to open " + path + " to load QS2 data.\n");
        return false;
    }
    char magic[8];
    if (!in.Read(magic, 8) || (memcmp(magic, "QSH2.002", 8) != 0 && memcmp(magic, "QSH2.001", 8) != 0)) {
        repeats->Write("QS2 format version isn't recognized",
                       "QS2 format version for " + path + " isn't recognized...\n");
        return false;
    }
    // Fields the file cuts short read as 0; the image loop then meets the end of the file.
    uint8_t header[8] = {};
    in.Read(header, sizeof header);
    const unsigned count = U16(header);
    if (header[4] != 0) {
        repeats->Write("A QS2 archive is encrypted", path + " is encrypted.  We cannot load that yet.\n");
        return false;
    }

    const std::string cutLine = CutImageLine(path);
    static const char kSlotHead[] = "Erp... trying to load into an image index that's not a sane value";
    const std::string slotLine =
        "Erp... " + path + "... trying to load into an image index that's not a sane value... ignoring it.\n";
    size_t stored = 0;
    for (unsigned i = 0; i < count; ++i) {
        uint8_t imageHeader[6];
        if (!in.Read(imageHeader, sizeof imageHeader)) {
            repeats.FlushOwn();  // the counts of this archive's images come before its end
            LogEarlyEnd(*repeats, path, stored, count);
            return true;
        }
        const int slot = static_cast<int16_t>(static_cast<uint16_t>(U16(imageHeader + 4) + slotBase));
        ShapeImage* image = new2(ShapeImage, ShapeImage());
        image->SetSize(imageHeader[0], imageHeader[1]);
        const bool whole = ReadRows(in, *image, [&repeats, &cutLine] {
            repeats->Write(kCutImageHead, cutLine);
            return true;
        });
        if (!whole) {
            delete2(image);
            continue;
        }
        if (slot < 0 || slot >= kMaxQS2Slots) {
            repeats->Write(kSlotHead, slotLine);
            delete2(image);
            continue;
        }
        Store(slot, image);
        ++stored;
    }
    return true;
}

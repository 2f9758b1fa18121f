// The map grid: a dream's map file read into a square grid whose diagonals are the game's staggered rows.
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "LogFile.h"
#include "LogRepeats.h"
#include "MainGame.h"
#include "QuorGfxLoader.h"
#include "Utilities.h"

namespace QUOR {

namespace {

// A file as Windows knows it: which one (volume and index, whatever path names it), its size and its
// last write.
struct FileStamp {
    uint32_t volume = 0;
    uint64_t index = 0;
    uint64_t size = 0;
    uint64_t writeTime = 0;
    // Written long enough before it was read that a later write shows in the write time. A file
    // system keeps write times to its own step (a clock tick, or 2 s on FAT), so a file rewritten
    // within the step of its last write keeps the same time.
    bool settled = false;

    bool operator==(const FileStamp& other) const {
        return volume == other.volume && index == other.index && size == other.size && writeTime == other.writeTime;
    }
};

struct MapGrid {
    int32_t width = 0;  // grid sides, always equal; 0 while no map is loaded
    int32_t height = 0;
    int32_t fileWidth = 0;  // W and H of the last header read to its end
    int32_t fileHeight = 0;
    std::vector<MapCell> cells;  // row by row
    uint32_t generation = 0;
    // The file the cells were read from, while no setter has changed them since.
    std::optional<FileStamp> source;
};

MapGrid g_map;

const char kMapVersion[] = "MAP V01.10 Quorvale";
// The version line is short: a file without a line feed in its first bytes is no map, and is not
// read to its end looking for one.
const size_t kMaxVersionLineBytes = 64;
// Header lines longer than this are cut (the rest of the line is skipped): no header needs more.
const size_t kMaxHeaderLine = 1024;
// A header ends at its body line within this many bytes, or is taken to have none.
const size_t kMaxHeaderBytes = 64 << 10;
// How long after its last write a map file's write time tells every later write (in 100 ns, the
// unit of file times): longer than any file system's step.
const uint64_t kSettledAfter = 3ull * 10000000;

struct FileCloser {
    FILE* file;
    ~FileCloser() {
        if (file) fclose(file);
    }
};

enum class LineRead {
    End,    // the file ended before any byte
    Whole,  // a line up to its line feed or the end of the file
    Cut,    // the byte budget ran out first
};

// A line up to a single '\n' (a '\r' before it stays in the line) that takes its bytes, feed
// included, from budget; kept up to kMaxHeaderLine bytes.
LineRead ReadLine(FILE* file, std::string& line, size_t& budget) {
    line.clear();
    bool any = false;
    for (;;) {
        if (budget == 0) return LineRead::Cut;
        const int c = fgetc(file);
        if (c == EOF) return any ? LineRead::Whole : LineRead::End;
        --budget;
        any = true;
        if (c == '\n') return LineRead::Whole;
        if (line.size() < kMaxHeaderLine) line += static_cast<char>(c);
    }
}

// The C library's decimal conversion (leading digits, 0 when none), kept within int32.
int32_t ParseDecimal(const std::string& text) {
    long long value = strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void EmptyGrid() {
    g_map.width = 0;
    g_map.height = 0;
    std::vector<MapCell>().swap(g_map.cells);
}

bool Inside(int gx, int gy) { return gx >= 0 && gy >= 0 && gx < g_map.width && gy < g_map.height; }

MapCell& CellAt(int gx, int gy) { return g_map.cells[static_cast<size_t>(gy) * g_map.width + gx]; }

std::optional<FileStamp> StampOf(FILE* file) {
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
    FileStamp stamp;
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    stamp.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    stamp.writeTime = (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t nowTime = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    stamp.settled = stamp.writeTime + kSettledAfter <= nowTime;
    return stamp;
}

// Any setter that reaches a cell: the grid is no longer what its file makes.
MapCell& ChangeCell(int gx, int gy) {
    g_map.source.reset();
    return CellAt(gx, gy);
}

// The box stops the frame loop until it is answered: once the connection has shown it, the map
// is logged instead (through its repeat limit).
void ReportEncryptedMap(const std::string& path, LogRepeats* repeats, EncryptedMapBox* shown) {
    if (shown && !shown->FirstTime()) {
        static const char kHead[] = "This map is encrypted.  Encrypted dreams are not yet supported:";
        WriteRepeated(repeats, ErrorLog, kHead, std::string(kHead) + " " + path + "\n");
        return;
    }
    MessageBoxA(g_mainWindow, "This map is encrypted.  Encrypted dreams are not yet supported.",
                "Evil Encrypted Dreams...", MB_OK);
}

// Reads one body array of count bytes at offset into out; bytes past the end of the file are missing
// (out is shorter).
void ReadBodyArray(FILE* file, long long offset, size_t count, std::vector<uint8_t>& out) {
    out.resize(count);
    size_t got = 0;
    if (_fseeki64(file, offset, SEEK_SET) == 0) got = fread(out.data(), 1, count, file);
    out.resize(got);
}

}  // namespace

bool EncryptedMapBox::FirstTime() {
    const bool first = !m_shown;
    m_shown = true;
    return first;
}

bool LoadMap(const std::string& path, LogRepeats* repeats, EncryptedMapBox* shown) {
    FileCloser file{fopen(path.c_str(), "rb")};
    const std::optional<FileStamp> stamp = file.file ? StampOf(file.file) : std::nullopt;
    // Read again, the same file would give the cells the grid holds: a server that names one map
    // over and over costs no read (and the renderers keep their batches).
    if (stamp && g_map.source == stamp) return true;
    ++g_map.generation;
    g_map.source.reset();
    EmptyGrid();

    if (!file.file) {
        static const char kHead[] = "Failed to load quor .map file:";
        WriteRepeated(repeats, ErrorLog, kHead, std::string(kHead) + " " + path + "\n");
        return false;
    }

    std::string line;
    size_t budget = kMaxVersionLineBytes;
    const LineRead version = ReadLine(file.file, line, budget);
    if (line != kMapVersion) {
        static const char kHead[] = "Warning: Unrecognized map version found in map file:";
        WriteRepeated(
            repeats, ErrorLog, kHead,
            std::string(kHead) + " " + path + "\n  -load may potentially be invalid.\n  -version=" + line + "\n");
    }

    int32_t width = 0, height = 0;
    std::vector<std::string> pieces;
    // A version line that does not end within its bytes is no map's: no header is read, and the
    // dimensions fail it.
    budget = version == LineRead::Cut ? 0 : kMaxHeaderBytes;
    bool bodyLine = false;
    while (ReadLine(file.file, line, budget) == LineRead::Whole) {
        Tokenize(line, pieces, "=");
        if (pieces.size() == 2) {
            if (pieces[0] == "width") {
                width = ParseDecimal(pieces[1]);
            } else if (pieces[0] == "height") {
                height = ParseDecimal(pieces[1]);
            } else if (pieces[0] == "encoded" && pieces[1][0] == '1') {
                // Nothing here can decipher such a map.
                EmptyGrid();
                ReportEncryptedMap(path, repeats, shown);
                return false;
            }
        }
        if (!pieces.empty() && pieces[0] == "BODY") {
            bodyLine = true;
            break;
        }
    }

    g_map.fileWidth = width;
    g_map.fileHeight = height;
    const long long side = 2LL * (static_cast<long long>(width) + height);
    if (width <= 0 || height <= 0 || side > kMaxMapGridSide) {
        static const char kHead[] = "map dimensions loaded from file are bad:";
        WriteRepeated(repeats, ErrorLog, kHead,
                      std::string(kHead) + " " + std::to_string(width) + "x" + std::to_string(height) + "\n");
        return false;
    }

    // Without a body line (the file ended, or the header's bytes did) there is no body.
    if (!bodyLine) _fseeki64(file.file, 0, SEEK_END);
    const long long bodyStart = _ftelli64(file.file);
    const size_t cellCount = static_cast<size_t>(side * side);
    try {
        g_map.cells.assign(cellCount, MapCell{0xFFFF, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        static const char kHead[] = "Error: no memory for a map grid of";
        WriteRepeated(
            repeats, ErrorLog, kHead,
            std::string(kHead) + " " + std::to_string(side) + " x " + std::to_string(side) + " cells: " + path + "\n");
        EmptyGrid();
        return false;
    }
    g_map.width = g_map.height = static_cast<int32_t>(side);

    // Cells the file does not supply (a short body) keep their initial values.
    const size_t fileCells = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> bytes;

    ReadBodyArray(file.file, bodyStart, 2 * fileCells, bytes);
    size_t at = 0;
    {
        // A wide map puts a whole triangle of cells outside: the first ten whole, then their count; that
        // of a load a server line started comes when its connection ends.
        LoadRepeats outside(repeats);
        static const char kOutsideHead[] = "coord less than 0 after deskew transform while loading map";
        const std::string outsideLine = std::string(kOutsideHead) + " " + path + "\n";
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y, at += 2) {
                int gx, gy;
                MapGameToGrid(x, y, &gx, &gy);
                if (gx < 0 || gy < 0) outside->Write(kOutsideHead, outsideLine);
                if (at + 2 <= bytes.size() && Inside(gx, gy))
                    CellAt(gx, gy).floor = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
            }
        }
    }

    ReadBodyArray(file.file, bodyStart + 2 * static_cast<long long>(fileCells), 2 * fileCells, bytes);
    at = 0;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y, at += 2) {
            int gx, gy;
            MapGameToGrid(x, y, &gx, &gy);
            if (at + 2 <= bytes.size() && Inside(gx, gy))
                CellAt(gx, gy).object = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        }
    }

    // Per column: the B walls of every row, then the A walls.
    ReadBodyArray(file.file, bodyStart + 4 * static_cast<long long>(fileCells), 2 * fileCells, bytes);
    at = 0;
    for (int x = 0; x < width; ++x) {
        for (int pass = 0; pass < 2; ++pass) {
            for (int y = 0; y < height; ++y, ++at) {
                int gx, gy;
                MapGameToGrid(x, y, &gx, &gy);
                if (at < bytes.size() && Inside(gx, gy)) {
                    MapCell& cell = CellAt(gx, gy);
                    (pass == 0 ? cell.wallB : cell.wallA) = bytes[at];
                }
            }
        }
    }
    // A file written just now may change unseen: it is read again next time.
    if (stamp && stamp->settled) g_map.source = stamp;
    return true;
}

uint32_t MapGeneration() { return g_map.generation; }

// Integer division rounds toward zero; the sums are taken in 64 bits so that no file height overflows them.
void MapGameToGrid(int x, int y, int* gx, int* gy) {
    const long long h = g_map.fileHeight;
    *gx = static_cast<int>(x + static_cast<long long>(y) / 2);
    *gy = static_cast<int>((static_cast<long long>(y) + 1) / 2 + 2 * h - x);
}

void MapGridToGame(int gx, int gy, int* x, int* y) {
    const long long h = g_map.fileHeight;
    *x = static_cast<int>((static_cast<long long>(gx) - gy + 2 * h + 1) / 2);
    *y = static_cast<int>(static_cast<long long>(gx) + gy - 2 * h);
}

int MapGetFloor(int gx, int gy) { return Inside(gx, gy) ? CellAt(gx, gy).floor : 161; }

void MapSetFloor(int gx, int gy, uint16_t floor) {
    if (Inside(gx, gy)) ChangeCell(gx, gy).floor = floor;
}

int MapGetObject(int gx, int gy) { return Inside(gx, gy) ? CellAt(gx, gy).object : 0; }

void MapSetObject(int gx, int gy, uint16_t object) {
    if (Inside(gx, gy)) ChangeCell(gx, gy).object = object;
}

int MapGetWallA(int gx, int gy) { return Inside(gx, gy) ? static_cast<int8_t>(CellAt(gx, gy).wallA) : 0; }

int MapGetWallB(int gx, int gy) { return Inside(gx, gy) ? static_cast<int8_t>(CellAt(gx, gy).wallB) : 0; }

void MapSetWallA(int gx, int gy, uint8_t wall) {
    if (Inside(gx, gy)) ChangeCell(gx, gy).wallA = wall;
}

void MapSetWallB(int gx, int gy, uint8_t wall) {
    if (Inside(gx, gy)) ChangeCell(gx, gy).wallB = wall;
}

void MapGetSize(int* width, int* height) {
    *width = g_map.width;
    *height = g_map.height;
}

}  // namespace QUOR

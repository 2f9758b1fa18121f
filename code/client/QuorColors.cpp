// The avatars' colour tables from "data\colors\" and the palette read from the end of a PCX file.
#include "QuorColors.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LogFile.h"
#include "LogRepeats.h"

PaletteColor PcxPalette[256];
ColorTable ColorTables[COLOR_TABLE_COUNT];

namespace {

const char kColorPairsPath[] = "data\\colors\\colors.txt";

const char* const kIndexFiles[COLOR_TABLE_COUNT] = {
    "data\\colors\\badge.txt", "data\\colors\\bracer.txt", "data\\colors\\boot.txt", "data\\colors\\cape.txt",
    "data\\colors\\eye.txt",   "data\\colors\\fur.txt",    "data\\colors\\hair.txt", "data\\colors\\marking.txt",
    "data\\colors\\pants.txt", "data\\colors\\vest.txt",
};

// Words longer than this keep their first characters only: no colour name or number needs more.
const size_t kMaxWord = 256;

// Read in binary, so that a 0x1A byte cannot end a file early; CR is a blank like any other.
struct TextFile {
    FILE* file;
    explicit TextFile(const std::string& path) : file(fopen(path.c_str(), "rb")) {}
    ~TextFile() {
        if (file) fclose(file);
    }

    // The next run of non-blank characters; false at the end of the file.
    bool Word(std::string& word) {
        word.clear();
        int c;
        while ((c = fgetc(file)) != EOF && isspace(c)) {
        }
        if (c == EOF) return false;
        do {
            if (word.size() < kMaxWord) word += static_cast<char>(c);
        } while ((c = fgetc(file)) != EOF && !isspace(c));
        return true;
    }

    // A whole word of decimal digits with an optional sign, within int32; false otherwise, which ends
    // the reading as the end of the file would.
    bool Number(int& value) {
        std::string word;
        if (!Word(word)) return false;
        size_t at = word[0] == '-' || word[0] == '+' ? 1 : 0;
        if (at == word.size() || word.size() - at > 10) return false;
        for (size_t i = at; i < word.size(); ++i)
            if (word[i] < '0' || word[i] > '9') return false;
        long long parsed = strtoll(word.c_str(), nullptr, 10);
        if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
        value = static_cast<int>(parsed);
        return true;
    }
};

}  // namespace

const char* ColorIndexFilePath(ColorTableId table) {
    return table >= 0 && table < COLOR_TABLE_COUNT ? kIndexFiles[table] : "";
}

void LoadColorTables() {
    ColorNames names;
    LoadColorPairs(names);
    for (int table = 0; table < COLOR_TABLE_COUNT; ++table)
        LoadColorIndexFile(kIndexFiles[table], names, ColorTables[table]);
}

void LoadColorPairs(ColorNames& names) {
    names.clear();
    TextFile in(kColorPairsPath);
    if (!in.file) {
        ErrorLog << "Failed to open " << kColorPairsPath << " to load color pairs.\n";
        return;
    }
    std::string name;
    bool ended = false;
    while (in.Word(name)) {
        if (name == "End") {
            ended = true;
            break;
        }
        int red, green, blue;
        if (!in.Number(red) || !in.Number(green) || !in.Number(blue)) break;
        // The first colour of a name stays.
        names.emplace(
            name, PaletteColor{0, static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)});
    }
    if (!ended) ErrorLog << "Error in file " << kColorPairsPath << ", some colors may be wrong...\n";
}

void LoadColorIndexFile(const std::string& path, const ColorNames& names, ColorTable& table) {
    if (names.empty()) return;
    TextFile in(path);
    if (!in.file) {
        ErrorLog << "Failed to open " << path << " to load color indices from.\n";
        return;
    }
    memset(table.colors, 0, sizeof table.colors);
    // A line per bad pair would let a small file write a flood: the first ten of each kind
    // whole, then the count.
    LogRepeats repeats(ErrorLog);
    int index;
    std::string name;
    bool ended = false;
    while (in.Number(index)) {
        if (index < 0) {
            ended = true;
            break;
        }
        if (!in.Word(name)) break;
        if (index >= 64) {
            repeats.Write("Color index too high in file " + path, "Color index too high (" + std::to_string(index) +
                                                                      ") in file " + path + "...  ignoring it.\n");
            continue;
        }
        ColorNames::const_iterator found = names.find(name);
        if (found == names.end()) {
            repeats.Write("No such color, referanced in file " + path,
                          "No such color (" + name + "), referanced in file " + path + "\n");
            continue;
        }
        table.colors[index] = found->second;
    }
    repeats.Flush();
    if (!ended) ErrorLog << "Error in file " << path << "\n";
}

void LoadPcxPalette(const std::string& path, LogRepeats* repeats) {
    uint8_t bytes[768];
    FILE* file = fopen(path.c_str(), "rb");
    bool read = false;
    if (file) {
        // The palette is the file's last 768 bytes; a shorter file has none.
        long long length = _fseeki64(file, 0, SEEK_END) == 0 ? _ftelli64(file) : -1;
        read = length >= 768 && _fseeki64(file, length - 768, SEEK_SET) == 0 &&
               fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
        fclose(file);
    }
    if (!read) {
        static const char kHead[] = "Failed to open file to read pcx palette";
        WriteRepeated(repeats, ErrorLog, kHead, std::string(kHead) + " (" + path + ")\n");
        return;
    }
    for (int i = 0; i < 256; ++i) {
        PcxPalette[i].red = bytes[3 * i];
        PcxPalette[i].green = bytes[3 * i + 1];
        PcxPalette[i].blue = bytes[3 * i + 2];
    }
}

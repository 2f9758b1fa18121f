// The palette that shape pixels index and the avatars' colour tables, one per body part.
#pragma once
#include <cstdint>
#include <map>
#include <string>

class LogRepeats;

struct PaletteColor {
    uint8_t zero;  // always 0
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// Colour i is the colour of shape pixel value i; all black until the game server names a palette.
extern PaletteColor PcxPalette[256];

struct ColorTable {
    PaletteColor colors[64];
};

// The ten tables, in the order they are loaded; each has its own index file under "data\colors\".
enum ColorTableId {
    COLORS_BADGE,
    COLORS_BRACER,
    COLORS_BOOT,
    COLORS_CAPE,
    COLORS_EYE,
    COLORS_FUR,
    COLORS_HAIR,
    COLORS_MARKING,
    COLORS_PANTS,
    COLORS_VEST,
    COLOR_TABLE_COUNT
};
extern ColorTable ColorTables[COLOR_TABLE_COUNT];
// "data\colors\badge.txt" and so on.
const char* ColorIndexFilePath(ColorTableId table);

// Colour names as "data\colors\colors.txt" spells them (case counts).
using ColorNames = std::map<std::string, PaletteColor>;

// Fills the ten tables from their index files through the names of "data\colors\colors.txt".
void LoadColorTables();
void LoadColorPairs(ColorNames& names);
// With no names the table keeps its content; an index file that cannot be opened too.
void LoadColorIndexFile(const std::string& path, const ColorNames& names, ColorTable& table);

// Replaces the palette with the last 768 bytes of the file (red, green, blue per entry); a file
// shorter than that leaves it as it was. A file named by the game server reports its failure
// through the server's repeat limit (repeats), so that a server cannot fill the log with it.
void LoadPcxPalette(const std::string& path, LogRepeats* repeats = nullptr);

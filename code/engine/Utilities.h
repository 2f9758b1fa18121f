// Path, file, text and bit helpers shared by the loaders; paths use '\' as their only separator.
#pragma once
#include <string>
#include <vector>

std::string GetDirectory(const std::string& path);
std::string GetFileName(const std::string& path);
std::string GetExtension(const std::string& path);
std::string StripExtension(const std::string& path);
// Creates every folder named before a '\'; a folder path must end with '\' for its last folder.
void CreateDirectories(const std::string& path);
// Whether a path read from outside (a server, an archive) names a file inside the folder it is
// joined to: no drive, no root, no step upwards, no device name; '\' and '/' both separate steps.
bool IsSafeRelativePath(const std::string& path);
// Whether any step of a path is a reserved device name ("COM1", "aux.png", "nul"): opening it reaches
// the device, whatever the folder, so every loader asks this before it opens a file.
bool NamesDevice(const std::string& path);

// 0 when the file cannot be opened, so an empty file counts as missing.
long GetFileLength(const char* path);
std::string ReadWholeFile(const std::string& path, bool binary);
void ReadLines(std::vector<std::string>& out, const std::string& path);
// Appends lines up to the first empty one; out is not cleared.
bool LoadStringList(std::vector<std::string>& out, const std::string& path);

void Tokenize(const std::string& text, std::vector<std::string>& out, const std::string& delimiters);
std::string ToLower(const std::string& text);
bool IsPrintable(char c);
bool IsAlpha(char c);
unsigned ParseHex(const std::string& text);

unsigned CountBits(unsigned value);
int HighestBit(unsigned value);

// The common file dialogs; "" when cancelled.
std::string OpenFileDialog(const std::string& pattern, const std::string& description, const std::string& folder);
std::string SaveFileDialog(const std::string& pattern, const std::string& description, const std::string& folder);

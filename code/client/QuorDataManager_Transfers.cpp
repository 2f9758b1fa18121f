// Dream transfers of the world-state store: starting a download, the per-frame completion check
// with the dream load sequence, ending a transfer, and unpacking a "QR01" dream archive.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CMemMan.h"
#include "CProfiler.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "Lzw.h"
#include "QuorDataManager.h"
#include "QuorDialogue.h"
#include "QuorFileGetter.h"
#include "QuorGfxLoader.h"
#include "Utilities.h"
#include "bzlib.h"

namespace {

constexpr size_t kArchiveHeaderBytes = 28;
constexpr size_t kEntryHeaderBytes = 62;
constexpr size_t kNameBytes = 48;
enum Method : uint32_t { MethodLzw = 0, MethodStored = 1, MethodBzip2 = 2 };
// bzip2 output starts at 1 MiB and doubles up to the member's limit; a member that needs more gets no output.
constexpr size_t kBzip2FirstBuffer = 1u << 20;
// One decoded member may reach this; a larger one is dropped.
constexpr size_t kMemberLimit = 64u << 20;
// A dream holds a map and a few dozen shape archives of a few megabytes in all. These bound what a
// hostile archive of small members can cost: the bytes decoded (those of dropped members too, so
// that the time is bounded as well as the disk) and the members written.
constexpr size_t kDreamByteLimit = 256u << 20;
constexpr size_t kDreamMemberLimit = 256;

uint32_t ReadLittleEndian32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// The library's one-shot call decodes from the start on every try; one stream grown in place
// gives the same output and result codes without decoding the first megabytes again, and stops
// decoding as soon as the output reaches the limit.
// Returns BZ_OK, the library's error, or BZ_OUTBUFF_FULL when the output would pass the limit; out
// is empty unless BZ_OK. produced tells the bytes decoded either way.
int DecodeBzip2(const unsigned char* data, size_t length, size_t limit, std::vector<unsigned char>& out,
                size_t& produced) {
    bz_stream stream;
    memset(&stream, 0, sizeof stream);
    produced = 0;
    int result = BZ2_bzDecompressInit(&stream, 0, 0);
    if (result != BZ_OK) return result;
    size_t capacity = std::min(kBzip2FirstBuffer, limit);
    out.resize(capacity);
    stream.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(data));
    stream.avail_in = static_cast<unsigned>(length);
    stream.next_out = reinterpret_cast<char*>(out.data());
    stream.avail_out = static_cast<unsigned>(capacity);
    for (;;) {
        result = BZ2_bzDecompress(&stream);
        if (result == BZ_STREAM_END) {
            result = BZ_OK;
            break;
        }
        if (result != BZ_OK) break;
        if (stream.avail_out > 0) {  // the input ran out before the stream's end
            result = BZ_UNEXPECTED_EOF;
            break;
        }
        if (capacity >= limit) {
            result = BZ_OUTBUFF_FULL;
            break;
        }
        const size_t used = capacity;
        capacity = std::min(capacity * 2, limit);
        out.resize(capacity);
        stream.next_out = reinterpret_cast<char*>(out.data() + used);
        stream.avail_out = static_cast<unsigned>(capacity - used);
    }
    produced = capacity - stream.avail_out;
    BZ2_bzDecompressEnd(&stream);
    if (result == BZ_OK)
        out.resize(produced);
    else
        out.clear();
    return result;
}

bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && written;
}

// Unpacks one member's packed bytes by its method into out, which is empty when nothing usable
// came out. The output may reach limit bytes; a member that needs more gets none and sets pastLimit.
// Returns the bytes decoded, those of a member that gets none included.
size_t DecodeMember(const unsigned char* packed, size_t packedSize, uint32_t method, const std::string& name,
                    const std::string& outputPath, const std::string& archivePath, size_t limit,
                    std::vector<unsigned char>& out, bool& pastLimit, LogRepeats& repeats) {
    out.clear();
    pastLimit = false;
    if (method == MethodStored) {
        pastLimit = packedSize > limit;
        if (pastLimit) return limit;
        out.assign(packed, packed + packedSize);
        for (unsigned char& b : out) b = static_cast<unsigned char>(~b);
        return out.size();
    }
    if (method == MethodLzw) {
        std::vector<unsigned char> inverted(packed, packed + packedSize);
        for (unsigned char& b : inverted) b = static_cast<unsigned char>(~b);
        pastLimit = LzwDecode(inverted.data(), static_cast<int>(inverted.size()), out, limit);
        const std::string where = "\" in dream file: " + archivePath;
        if (out.empty())
            repeats.Write("Data decompression (lzw) failed on file",
                          "Data decompression (lzw) failed on file \"" + name + where + "\n");
        else if (out.size() < packedSize)
            repeats.Write("Data decompression (lzw) has a suspicious size on file",
                          "Data decompression (lzw) has a suspicious size on file \"" + name + where + " ...\n");
        if (!pastLimit) return out.size();
        out.clear();
        return limit;  // it needed more
    }
    if (method == MethodBzip2) {
        size_t decoded = 0;
        const int result = DecodeBzip2(packed, packedSize, limit, out, decoded);
        pastLimit = result == BZ_OUTBUFF_FULL;
        if (result != BZ_OK && !pastLimit)
            repeats.Write("error while doing bz2 decompression for file",
                          "error while doing bz2 decompression for file " + outputPath +
                              ", result=" + std::to_string(result) + "\n");
        return decoded;
    }
    repeats.Write("Unsupported compression method for file", "Unsupported compression method for file \"" + name +
                                                                 "\" in dream \"" + archivePath + "\": method " +
                                                                 std::to_string(static_cast<int>(method)) + "\n");
    return 0;
}

void LogDreamByteLimit(const std::string& archivePath) {
    ErrorLog << "Warning: Dream file " << archivePath << " unpacks to more than "
             << static_cast<long long>(kDreamByteLimit) << " bytes; the rest is not unpacked.\n";
}

// Unpacks, loads the map and the dream's floors and walls, and tells the server; false on a failure.
bool LoadDream(const std::string& archivePath) {
    QuorDataManager::PushStatusLine("> Decompressing dream...");
    if (!QuorDataManager::ExtractDreamArchive(archivePath)) return false;
    QuorDataManager::PushStatusLine("> Loading dream...");
    const std::string folder = GetDirectory(archivePath);
    {
        ProfileScope scope("Load dream map and shapes");
        if (!QUOR::LoadMap(folder + "default.map")) return false;
        QUOR::LoadDreamFloorsAndWalls(folder);
    }
    QuorDataManager::PushStatusLine("> Dream load succeeded.");
    QUOR::SendLine("brindlecove");
    return true;
}

}  // namespace

// bzip2 is built without its standard I/O, so its consistency checks end here. They stand for a
// fault in the library or a damaged process, never for bad input (that is a result code), and the
// library cannot go on after one.
extern "C" void bz_internal_error(int code) {
    ErrorLog << "Error: bzip2 internal error " << code << ", the program cannot go on.\n  -call stack:\n"
             << GetCallStack() << "\n";
    abort();
}

namespace QuorDataManager {

bool StartDownload(const std::string& id, uint32_t type, const std::string& folder) {
    std::list<QUOR::TransferInfo>& transfers = GetTransfers();
    // One getter per file: a second would write the archive that the first is writing (or deletes).
    const std::string archivePath = folder + "\\" + id + ".dream";
    for (QUOR::TransferInfo& running : transfers) {
        if (running.getter && running.getter->GetArchivePath() == archivePath) {
            // Only the server names dreams, and it may name one on every line.
            const std::string head =
                "Warning: Dream \"" + id + "\" is already being downloaded, so the repeated request is ignored.";
            QUOR::ServerRepeats().Write(head, head + "\n");
            return running.getter->IsFinished();
        }
    }
    QUOR::TransferInfo record;
    record.type = type;
    record.direction = 0;
    record.id = id;
    const std::string& path = folder;
    // clang-format off
    record.getter = new2(QUOR::FileGetter, QUOR::FileGetter(id,path));
    // clang-format on
    transfers.push_front(record);
    return record.getter->IsFinished();
}

// At most one transfer is handled per update; the list is newest first, so the newest goes first.
void Update(float) {
    std::list<QUOR::TransferInfo>& transfers = GetTransfers();
    auto finished = std::find_if(transfers.begin(), transfers.end(), [](const QUOR::TransferInfo& record) {
        return record.type == 0 && record.direction == 0 && record.getter && record.getter->IsFinished();
    });
    if (finished == transfers.end()) return;
    const QUOR::TransferInfo record = *finished;  // EndTransfer removes the list's own copy
    if (!record.getter->IsComplete() || !LoadDream(record.getter->GetArchivePath()))
        QuorDataManager::AbortDreamSequence();
    EndTransfer(record);
}

void EndTransfer(const QUOR::TransferInfo& record) {
    std::list<QUOR::TransferInfo>& transfers = GetTransfers();
    auto found = std::find(transfers.begin(), transfers.end(), record);
    if (found == transfers.end()) {
        std::string report = "Attempt to end a transfer that doesn't exist.\n";
        report += std::string("  -transfer type: ") + (record.direction == 0 ? "download " : "upload ") +
                  (record.type == 0 ? "dream" : "portrait") + "\n";
        report += "  -transfer ID: " + record.id + "\n";
        report += "  -call stack:\n" + GetCallStack() + "\n";
        ErrorLog << report;
        return;
    }
    // Stops the worker and deletes an incomplete archive; the record goes once its getter is gone.
    if (found->getter) delete2(found->getter);
    transfers.erase(found);
}

bool ExtractDreamArchive(const std::string& archivePath) {
    ProfileScope scope("Decompress dream");
    const long fileLength = GetFileLength(archivePath.c_str());
    std::vector<unsigned char> archive(fileLength > 0 ? static_cast<size_t>(fileLength) : 0);
    bool read = false;
    if (!archive.empty()) {
        if (FILE* f = fopen(archivePath.c_str(), "rb")) {
            read = fread(archive.data(), 1, archive.size(), f) == archive.size();
            fclose(f);
        }
    }
    if (!read) {
        ErrorLog << "Unable to begin decompression of file: " << archivePath << "\n";
        return false;
    }
    const size_t length = archive.size();
    if (length < kArchiveHeaderBytes || memcmp(archive.data(), "QR01", 4) != 0) {
        ErrorLog << "Error decompressing dream file (" << archivePath << "): dream header ID is invalid.\n";
        return false;
    }

    const std::string folder = GetDirectory(archivePath);
    std::vector<unsigned char> output;
    // A line per member would let a small archive of many bad members write a flood.
    LogRepeats repeats(ErrorLog);
    size_t members = 0;
    size_t decoded = 0;  // bytes of every member decoded so far, written or not
    size_t offset = kArchiveHeaderBytes;
    while (offset < length) {
        if (members++ == kDreamMemberLimit) {
            repeats.Flush();
            ErrorLog << "Warning: Dream file " << archivePath << " has more than "
                     << static_cast<long long>(kDreamMemberLimit) << " members; the rest are not unpacked.\n";
            break;
        }
        const unsigned char* entry = archive.data() + offset;
        // Written so that no sum can overflow: the rest of the archive is length - offset.
        const size_t rest = length - offset;
        if (rest < kEntryHeaderBytes || entry[0] != 'Q' || entry[1] != 'Z' ||
            ReadLittleEndian32(entry + 50) > rest - kEntryHeaderBytes) {
            ErrorLog << "Error in file entry header, in dream file: " << archivePath << "\n";
            return false;
        }
        const char* nameField = reinterpret_cast<const char*>(entry + 2);
        const std::string name(nameField, strnlen(nameField, kNameBytes));
        const size_t packedSize = ReadLittleEndian32(entry + 50);
        const uint32_t method = ReadLittleEndian32(entry + 58);
        offset += kEntryHeaderBytes + packedSize;

        if (!IsSafeRelativePath(name)) {
            repeats.Write("Warning: Skipping file", "Warning: Skipping file \"" + name + "\" in dream file: " +
                                                        archivePath + ", its name leads out of the dream's folder\n");
            continue;
        }
        const std::string outputPath = folder + name;
        // Unpacked by an earlier run (a member of packed size 0 always counts as such).
        if (static_cast<size_t>(GetFileLength(outputPath.c_str())) >= packedSize) continue;

        if (decoded == kDreamByteLimit) {
            repeats.Flush();
            LogDreamByteLimit(archivePath);
            break;
        }
        // A member may reach its own limit or what is left of the dream's, whichever is less.
        const size_t limit = std::min(kMemberLimit, kDreamByteLimit - decoded);
        bool pastLimit = false;
        decoded += DecodeMember(entry + kEntryHeaderBytes, packedSize, method, name, outputPath, archivePath, limit,
                                output, pastLimit, repeats);
        if (output.empty()) {
            repeats.Write("No decompressed data generated for file:",
                          "No decompressed data generated for file: " + outputPath + ", so skipping\n");
        } else {
            // Windows opens a name with '/' in the sub-folder it names, so its folders are made as for '\'.
            std::string folders = outputPath;
            std::replace(folders.begin(), folders.end(), '/', '\\');
            CreateDirectories(folders);
            if (!WriteWholeFile(outputPath, output))
                repeats.Write("Error: Failed to write file", "Error: Failed to write file \"" + outputPath +
                                                                 "\" from dream file: " + archivePath + "\n");
        }
        if (pastLimit && limit < kMemberLimit) {
            repeats.Flush();
            LogDreamByteLimit(archivePath);
            break;
        }
    }
    return true;
}

}  // namespace QuorDataManager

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

// One member entry of an archive, as its header tells it.
struct MemberEntry {
    std::string name;        // up to its zero byte
    std::string outputPath;  // where it is unpacked
    const unsigned char* packed;
    size_t packedSize;
    uint32_t method;
};

// What decoding one member gave.
struct DecodedMember {
    std::vector<unsigned char> bytes;  // empty when nothing usable came out
    size_t decoded = 0;                // bytes decoded, those of a member that gets none included
    bool pastLimit = false;            // it needed more than its limit, and gets none
};

// Unpacks one member by its method; the output may reach limit bytes. Its failures are written
// through the archive's repeat limit.
DecodedMember DecodeMember(const MemberEntry& member, size_t limit, const std::string& archivePath,
                           LogRepeats& repeats) {
    DecodedMember result;
    std::vector<unsigned char>& out = result.bytes;
    if (member.method == MethodStored) {
        result.pastLimit = member.packedSize > limit;
        if (result.pastLimit) {
            result.decoded = limit;
            return result;
        }
        out.assign(member.packed, member.packed + member.packedSize);
        for (unsigned char& b : out) b = static_cast<unsigned char>(~b);
        result.decoded = out.size();
        return result;
    }
    if (member.method == MethodLzw) {
        std::vector<unsigned char> inverted(member.packed, member.packed + member.packedSize);
        for (unsigned char& b : inverted) b = static_cast<unsigned char>(~b);
        result.pastLimit = LzwDecode(inverted.data(), static_cast<int>(inverted.size()), out, limit, &repeats);
        const std::string where = "\" in dream file: " + archivePath;
        if (out.empty())
            repeats.Write("Data decompression (lzw) failed on file",
                          "Data decompression (lzw) failed on file \"" + member.name + where + "\n");
        else if (out.size() < member.packedSize)
            repeats.Write("Data decompression (lzw) has a suspicious size on file",
                          "Data decompression (lzw) has a suspicious size on file \"" + member.name + where + " ...\n");
        result.decoded = out.size();
        if (result.pastLimit) {
            out.clear();
            result.decoded = limit;  // it needed more
        }
        return result;
    }
    if (member.method == MethodBzip2) {
        const int code = DecodeBzip2(member.packed, member.packedSize, limit, out, result.decoded);
        result.pastLimit = code == BZ_OUTBUFF_FULL;
        if (code != BZ_OK && !result.pastLimit)
            repeats.Write("error while doing bz2 decompression for file",
                          "error while doing bz2 decompression for file " + member.outputPath +
                              ", result=" + std::to_string(code) + "\n");
        return result;
    }
    repeats.Write("Unsupported compression method for file",
                  "Unsupported compression method for file \"" + member.name + "\" in dream \"" + archivePath +
                      "\": method " + std::to_string(static_cast<int>(member.method)) + "\n");
    return result;
}

// Why an unpacking stopped before the archive's end: its kind of message, and the message.
struct StopReason {
    const char* head = nullptr;
    std::string text;
};

StopReason DreamByteLimitReason(const std::string& archivePath) {
    return {"Warning: Dream file unpacks to more than the bytes a dream may hold",
            "Warning: Dream file " + archivePath + " unpacks to more than " +
                std::to_string(static_cast<long long>(kDreamByteLimit)) + " bytes; the rest is not unpacked.\n"};
}

// Unpacks, loads the map and the dream's floors and walls, and tells the server; false on a failure.
// A server line named the dream, so what is wrong with its files is told under the bounds of that
// line's connection, also when it is gone by now: its repeat limit and its one "encrypted" box.
bool LoadDream(const std::string& archivePath, QUOR::ConnectionBounds& bounds) {
    LogRepeats& repeats = bounds.repeats;
    QuorDataManager::PushStatusLine("> Decompressing dream...");
    if (!QuorDataManager::ExtractDreamArchive(archivePath, &repeats)) return false;
    QuorDataManager::PushStatusLine("> Loading dream...");
    const std::string folder = GetDirectory(archivePath);
    {
        ProfileScope scope("Load dream map and shapes");
        if (!QUOR::LoadMap(folder + "default.map", &repeats, &bounds.encryptedMap)) return false;
        QUOR::UseFloorsAndWallsOf(folder, &repeats);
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

DownloadStart StartDownload(const std::string& id, uint32_t type, const std::string& folder) {
    std::list<QUOR::TransferInfo>& transfers = GetTransfers();
    // One getter per file: a second would write the archive that the first is writing (or deletes).
    // Windows names files case-blind, so "cs1" and "CS1" are the one archive.
    const std::string archivePath = ToLower(folder + "\\" + id + ".dream");
    size_t getters = 0;
    for (const QUOR::TransferInfo& running : transfers) {
        if (!running.getter) continue;
        if (ToLower(running.getter->GetArchivePath()) == archivePath) return DownloadStart::AlreadyRunning;
        ++getters;
    }
    if (getters >= kMaxTransfers) return DownloadStart::TooMany;
    QUOR::TransferInfo record;
    record.type = type;
    record.direction = 0;
    record.id = id;
    record.bounds = QUOR::ServerBounds();
    const std::string& path = folder;
    // clang-format off
    record.getter = new2(QUOR::FileGetter, QUOR::FileGetter(id,path));
    // clang-format on
    transfers.push_front(record);
    return record.getter->IsFinished() ? DownloadStart::Finished : DownloadStart::Running;
}

// At most one transfer is handled per update; the list is newest first, so the newest goes first.
void Update(float) {
    std::list<QUOR::TransferInfo>& transfers = GetTransfers();
    auto finished = std::find_if(transfers.begin(), transfers.end(), [](const QUOR::TransferInfo& record) {
        return record.type == 0 && record.direction == 0 && record.getter && record.getter->IsFinished();
    });
    if (finished == transfers.end()) return;
    const QUOR::TransferInfo record = *finished;  // EndTransfer removes the list's own copy
    if (!record.getter->IsComplete() || !LoadDream(record.getter->GetArchivePath(), *record.bounds))
        QuorDataManager::AbortDreamSequence(record.bounds->repeats);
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

bool ExtractDreamArchive(const std::string& archivePath, LogRepeats* given) {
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
    // A line per member would let a small archive of many bad members write a flood.
    LoadRepeats repeats(given);
    if (!read) {
        static const char kHead[] = "Unable to begin decompression of file:";
        repeats->Write(kHead, std::string(kHead) + " " + archivePath + "\n");
        return false;
    }
    const size_t length = archive.size();
    if (length < kArchiveHeaderBytes || memcmp(archive.data(), "QR01", 4) != 0) {
        repeats->Write("Error decompressing dream file: dream header ID is invalid.",
                       "Error decompressing dream file (" + archivePath + "): dream header ID is invalid.\n");
        return false;
    }

    const std::string folder = GetDirectory(archivePath);
    StopReason stopped;  // once the unpacking stopped before the archive's end
    size_t members = 0;
    size_t decoded = 0;  // bytes of every member decoded so far, written or not
    size_t offset = kArchiveHeaderBytes;
    while (offset < length) {
        if (members++ == kDreamMemberLimit) {
            stopped = {"Warning: Dream file has more members than a dream may hold",
                       "Warning: Dream file " + archivePath + " has more than " +
                           std::to_string(static_cast<long long>(kDreamMemberLimit)) +
                           " members; the rest are not unpacked.\n"};
            break;
        }
        const unsigned char* entry = archive.data() + offset;
        // Written so that no sum can overflow: the rest of the archive is length - offset.
        const size_t rest = length - offset;
        if (rest < kEntryHeaderBytes || entry[0] != 'Q' || entry[1] != 'Z' ||
            ReadLittleEndian32(entry + 50) > rest - kEntryHeaderBytes) {
            static const char kHead[] = "Error in file entry header, in dream file:";
            repeats->Write(kHead, std::string(kHead) + " " + archivePath + "\n");
            return false;
        }
        const char* nameField = reinterpret_cast<const char*>(entry + 2);
        MemberEntry member;
        member.name.assign(nameField, strnlen(nameField, kNameBytes));
        member.packed = entry + kEntryHeaderBytes;
        member.packedSize = ReadLittleEndian32(entry + 50);
        member.method = ReadLittleEndian32(entry + 58);
        offset += kEntryHeaderBytes + member.packedSize;

        if (!IsSafeRelativePath(member.name)) {
            repeats->Write("Warning: Skipping file", "Warning: Skipping file \"" + member.name + "\" in dream file: " +
                                                         archivePath + ", its name leads out of the dream's folder\n");
            continue;
        }
        member.outputPath = folder + member.name;
        // Unpacked by an earlier run (a member of packed size 0 always counts as such).
        if (static_cast<size_t>(GetFileLength(member.outputPath.c_str())) >= member.packedSize) continue;

        if (decoded == kDreamByteLimit) {
            stopped = DreamByteLimitReason(archivePath);
            break;
        }
        // A member may reach its own limit or what is left of the dream's, whichever is less.
        const size_t limit = std::min(kMemberLimit, kDreamByteLimit - decoded);
        const DecodedMember output = DecodeMember(member, limit, archivePath, *repeats);
        decoded += output.decoded;
        if (output.bytes.empty()) {
            repeats->Write("No decompressed data generated for file:",
                           "No decompressed data generated for file: " + member.outputPath + ", so skipping\n");
        } else {
            // Windows opens a name with '/' in the sub-folder it names, so its folders are made as for '\\'.
            std::string folders = member.outputPath;
            std::replace(folders.begin(), folders.end(), '/', '\\');
            CreateDirectories(folders);
            if (!WriteWholeFile(member.outputPath, output.bytes))
                repeats->Write("Error: Failed to write file", "Error: Failed to write file \"" + member.outputPath +
                                                                  "\" from dream file: " + archivePath + "\n");
        }
        if (output.pastLimit && limit < kMemberLimit) {
            stopped = DreamByteLimitReason(archivePath);
            break;
        }
    }
    // The counts of the members' messages come before the reason the unpacking stopped.
    repeats.FlushOwn();
    if (stopped.head) WriteRepeated(given, ErrorLog, stopped.head, stopped.text);
    return true;
}

}  // namespace QuorDataManager

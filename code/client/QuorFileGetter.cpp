// The file-server dialogue: welcome, "RC" request, reply, numbered blocks with "PKOK" acknowledgements,
// "BYE", the archive and its ".size" side file, and the cache test that skips all of it.
#include "QuorFileGetter.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "CMemMan.h"
#include "CThread.h"
#include "LogFile.h"
#include "QuorDataManager.h"
#include "Utilities.h"

namespace {

const char kAddressFile[] = "data\\quorfile_ip.txt";

constexpr DWORD kStepPauseMs = 5;
constexpr DWORD kIdlePauseMs = 25;
constexpr int kBlockHeaderBytes = 10;  // "SC", the block number, four unused bytes
// The reply is refused outside these bounds: a hostile total or block size must not become an
// allocation, a negative count or an overflow.
constexpr int64_t kMaxTotalBytes = 2147483647;
constexpr int64_t kMaxBlockBytes = 16 << 20;
// A welcome or reply line longer than this is refused rather than buffered without end.
constexpr size_t kMaxLineBytes = 64 << 10;
// The archive is written through a large buffer: a block is 4 KB on the wire, a write call per
// block would cost more than the block's arrival.
constexpr size_t kFileBufferBytes = 256 << 10;

// A decimal number of digits only, within 1..max; false for anything else.
bool ParseBoundedDecimal(const std::string& text, int64_t max, int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= max;
}

uint32_t ReadLittleEndian32(const char* bytes) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// The number a side file holds: digits after optional white space, nothing but white space after.
bool ReadSizeFile(const std::string& path, long& size) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char text[32];
    size_t n = fread(text, 1, sizeof text - 1, f);
    bool whole = n < sizeof text - 1 || fgetc(f) == EOF;
    fclose(f);
    if (!whole) return false;
    std::string content(text, n);
    const char* space = " \t\r\n";
    size_t begin = content.find_first_not_of(space);
    if (begin == std::string::npos) return false;
    size_t end = content.find_last_not_of(space) + 1;
    int64_t value = 0;
    if (!ParseBoundedDecimal(content.substr(begin, end - begin), kMaxTotalBytes, value)) return false;
    size = static_cast<long>(value);
    return true;
}

}  // namespace

bool PopBufferedLine(std::deque<char>& queue, std::string& out) {
    auto feed = std::find(queue.begin(), queue.end(), '\n');
    if (feed == queue.end()) return false;
    ++feed;
    out.append(queue.begin(), feed);
    queue.erase(queue.begin(), feed);
    return true;
}

bool PopBufferedBytes(std::deque<char>& queue, int32_t count, std::vector<char>& out) {
    if (count < 1) {
        out.clear();
        return true;
    }
    if (queue.size() < static_cast<size_t>(count)) return false;
    out.assign(queue.begin(), queue.begin() + count);
    queue.erase(queue.begin(), queue.begin() + count);
    return true;
}

namespace QUOR {

FileGetter::FileGetter(const std::string& id, const std::string& folder) : m_id(id) {
    const PlayerInfo& player = QuorDataManager::GetPlayer();
    m_request = "RC " + player.Name + " " + player.Password + " " + id + " 0 2 4096\n";
    ReadServerAddress(m_host, m_port);
    m_archivePath = folder + "\\" + id + ".dream";

    long length = 0;
    if (IsCached(length)) {
        QuorDataManager::PushStatusLine("> Already have dream file, so using local copy.");
        CCritSecLock lock(m_progressLock);
        m_bytesReceived = static_cast<int32_t>(length);
        m_state = Complete;
        m_finished = true;
        return;
    }

    // clang-format off
    m_worker = new2(CThread, CThread(ThreadProcedure,"QuorFileGetter",this));
    // clang-format on
}

FileGetter::~FileGetter() {
    if (m_worker) delete2(m_worker);
    m_worker = nullptr;
    if (m_outputFile) fclose(m_outputFile);
    m_outputFile = nullptr;
    if (m_state != Complete) {
        ErrorLog << "Note: deleting incompletely transfered file \"" << m_archivePath << "\"\n";
        if (!DeleteFileA(m_archivePath.c_str())) ErrorLog << "Failed to delete file \"" << m_archivePath << "\"\n";
    }
}

bool FileGetter::IsFinished() {
    CCritSecLock lock(m_progressLock);
    return m_finished;
}

bool FileGetter::IsComplete() {
    CCritSecLock lock(m_progressLock);
    return m_state == Complete;
}

int32_t FileGetter::GetState() {
    CCritSecLock lock(m_progressLock);
    return m_state;
}

void FileGetter::GetProgress(int32_t& bytesReceived, int32_t& totalBytes) {
    CCritSecLock lock(m_progressLock);
    bytesReceived = m_bytesReceived;
    totalBytes = m_totalBytes;
}

const std::string& FileGetter::GetArchivePath() const { return m_archivePath; }

void FileGetter::ReadServerAddress(std::string& host, int& port) {
    std::ifstream file(kAddressFile);
    if (!file) {
        ErrorLog << "Failed to load quor's file-server ip and port from \\data\\quorfile_ip.txt file.\n";
        return;
    }
    std::string word;
    if (file >> word) host = word;
    int value = 0;
    if (file >> value && value >= 0 && value <= 65535) port = value;
}

// A side file that is missing or holds no number never matches; an empty archive never counts.
bool FileGetter::IsCached(long& length) {
    length = GetFileLength(m_archivePath.c_str());
    long recorded = 0;
    return length > 0 && ReadSizeFile(m_archivePath + ".size", recorded) && recorded == length;
}

void FileGetter::ThreadProcedure(CThread* thread, void* getter) { static_cast<FileGetter*>(getter)->RunWorker(thread); }

// The worker connects: a file server that does not answer must hold neither the frame loop nor the
// getter's deletion, which asks the worker to stop and waits for it.
void FileGetter::RunWorker(CThread* thread) {
    if (!m_connection.Connect(m_host, m_port, [thread] { return thread->IsStopRequested(); })) {
        if (thread->IsStopRequested()) return;
        ErrorLog << "Failed to connect to quor file server.\n";
        CCritSecLock lock(m_progressLock);
        m_finished = true;  // the state stays 0: the download counts as failed
        return;
    }
    while (!thread->IsStopRequested()) {
        if (IsFinished()) {
            if (!m_connection.IsConnected()) return;
            Sleep(kStepPauseMs);
            continue;
        }
        if (m_connection.PendingBytes() > 0) {
            if (m_connection.ReceiveData(m_delivery))
                m_receiveBuffer.insert(m_receiveBuffer.end(), m_delivery.begin(), m_delivery.end());
            RunSteps();
        } else if (!m_connection.IsConnected()) {
            // Bytes still buffered are an incomplete line or block: every complete one was taken.
            ErrorLog << "Lost connection to file server...\n";
            QuorDataManager::PushStatusLine("> Lost connection to file server.");
            SetState(Failed);
        } else if (m_receiveBuffer.empty()) {
            Sleep(kIdlePauseMs);
            continue;
        } else {
            RunSteps();
        }
        Sleep(kStepPauseMs);
    }
}

// Everything already buffered is handled before the worker sleeps: a block per pause would cap
// a download at one block per 5 ms. The lines and their order are those of one step per pause,
// and what the steps send goes out in one piece at the end: a send waits for the network lock and
// writes the network log, which would cost more than the block it acknowledges.
void FileGetter::RunSteps() {
    while (Step()) {
    }
    if (m_outgoing.empty()) return;
    // The result is not tested: a lost connection is found on a later pass. Nothing is sent on a
    // connection already lost, which the connection would report as a misuse.
    if (m_connection.IsConnected()) m_connection.SendData(m_outgoing.data(), static_cast<int>(m_outgoing.size()));
    m_outgoing.clear();
}

bool FileGetter::Step() {
    switch (m_state) {  // written by this thread alone while it runs
        case WaitingForWelcome:
            return StepWelcome();
        case WaitingForReply:
            return StepReply();
        case ReceivingBlocks:
            return StepBlock();
        default:
            return false;
    }
}

bool FileGetter::StepWelcome() {
    std::string line;
    if (!PopBufferedLine(m_receiveBuffer, line)) {
        if (m_receiveBuffer.size() > kMaxLineBytes)
            Fail("Anomolous message recieved in response to file server connect.\n");
        return false;
    }
    // The line feed counts as a character: "10\n" fails.
    if (line.compare(0, 3, "10 ") != 0) {
        Fail("Anomolous message recieved in response to file server connect.\n");
        return false;
    }
    QuorDataManager::PushStatusLine("> File Server welcome received.  Requesting transfer...");
    SendLine(m_request);
    SetState(WaitingForReply);
    return true;
}

bool FileGetter::StepReply() {
    std::string line;
    if (!PopBufferedLine(m_receiveBuffer, line)) {
        if (m_receiveBuffer.size() > kMaxLineBytes) Fail("Anomolous response recieved to RC request.\n");
        return false;
    }
    std::vector<std::string> words;
    Tokenize(line, words, " \t\n");
    int64_t total = 0, blockSize = 0;
    if (words.size() < 4 || words[0] != "44" || !ParseBoundedDecimal(words[1], kMaxTotalBytes, total) ||
        !ParseBoundedDecimal(words[3], kMaxBlockBytes, blockSize) || blockSize <= kBlockHeaderBytes) {
        Fail("Anomolous response recieved to RC request.\n");
        return false;
    }
    if (!OpenArchive(static_cast<int32_t>(total), static_cast<int32_t>(blockSize))) return false;
    QuorDataManager::PushStatusLine("> Transfer request accepted.  Download beginning.");
    SetState(ReceivingBlocks);
    return true;
}

bool FileGetter::OpenArchive(int32_t total, int32_t blockSize) {
    {
        CCritSecLock lock(m_progressLock);
        m_bytesReceived = 0;
        m_totalBytes = total;
    }
    m_blockSize = blockSize;
    CreateDirectories(m_archivePath);
    // Written before the first block: a later getter trusts the archive only when its length matches.
    if (FILE* side = fopen((m_archivePath + ".size").c_str(), "wt")) {
        fprintf(side, "%ld", static_cast<long>(total));
        fclose(side);
    }
    const int64_t payload = blockSize - kBlockHeaderBytes;
    m_blockCount = static_cast<int32_t>((total + payload - 1) / payload);
    m_nextBlock = 0;

    m_outputFile = fopen(m_archivePath.c_str(), "wb");
    if (!m_outputFile) {
        ErrorLog << "Failed to open output file, to download dream into.\n";
        SetState(Failed);
        return false;
    }
    m_fileBuffer.resize(kFileBufferBytes);
    setvbuf(m_outputFile, m_fileBuffer.data(), _IOFBF, m_fileBuffer.size());
    return true;
}

bool FileGetter::StepBlock() {
    if (!PopBufferedBytes(m_receiveBuffer, m_blockSize, m_block)) return false;
    if (m_block[0] != 'S' || m_block[1] != 'C') {
        Fail("Non-data block recieved while downloading file... aborting.\n");
        return false;
    }
    const uint32_t number = ReadLittleEndian32(&m_block[2]);
    if (number != static_cast<uint32_t>(m_nextBlock)) {
        Fail(
            "Out of order data block received from file server... aborting. (I know, I should handle this better.... "
            "later!)\n");
        return false;
    }
    int32_t received, total;
    GetProgress(received, total);
    const bool last = m_nextBlock == m_blockCount - 1;
    const size_t length =
        last ? static_cast<size_t>(total - received) : static_cast<size_t>(m_blockSize - kBlockHeaderBytes);
    // A full disk must not pass for a complete archive: the last block is flushed before it is
    // acknowledged, so a failure of any earlier write surfaces by then at the latest.
    if (fwrite(m_block.data() + kBlockHeaderBytes, 1, length, m_outputFile) != length ||
        (last && fflush(m_outputFile) != 0)) {
        Fail("Error: Failed to write to dream file \"" + m_archivePath + "\" (is the disk full?)... aborting.\n");
        return false;
    }
    {
        CCritSecLock lock(m_progressLock);
        m_bytesReceived += static_cast<int32_t>(length);
    }
    SendLine("PKOK " + std::to_string(m_nextBlock) + "\n");
    ++m_nextBlock;
    if (m_nextBlock < m_blockCount) return true;

    SendLine("BYE\n");
    QuorDataManager::PushStatusLine("> Download Complete.");
    CloseArchiveAndFinish();
    return false;
}

// The archive is closed and its size checked before the final state is set, so the main thread
// never unpacks a file that is still open or short.
void FileGetter::CloseArchiveAndFinish() {
    const bool closed = fclose(m_outputFile) == 0;
    m_outputFile = nullptr;
    if (!closed) {
        Fail("Error: Failed to write to dream file \"" + m_archivePath + "\" (is the disk full?)... aborting.\n");
        return;
    }
    int32_t received, total;
    GetProgress(received, total);
    if (received != total) {
        ErrorLog << "file dl: me->totalSize and me->totalReceived are different...\n";
        QuorDataManager::PushStatusLine("> Eh... but something's not right with it's size...");
        SetState(Failed);
        return;
    }
    SetState(Complete);
}

void FileGetter::SetState(int32_t state) {
    CCritSecLock lock(m_progressLock);
    m_state = state;
    if (state == Complete || state == Failed) m_finished = true;
}

void FileGetter::Fail(const std::string& logText) {
    ErrorLog << logText;
    QuorDataManager::PushStatusLine("> FAILED");
    SetState(Failed);
}

void FileGetter::SendLine(const std::string& text) { m_outgoing += text; }

}  // namespace QUOR

// Downloads one dream archive from the game's file server on a worker thread.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "CCritSec.h"
#include "NetClient.h"

class CThread;

namespace QUOR {

// The getter takes a complete archive already on disk at once, or else connects, requests the
// archive and writes it block by block on its own worker. The caller polls it; deleting an
// unfinished getter stops its worker (also while it connects) and deletes the incomplete archive.
class FileGetter {
public:
    enum State : int32_t {
        WaitingForWelcome = 0,
        WaitingForReply = 1,
        ReceivingBlocks = 2,
        Complete = 3,
        Failed = 4,
    };

    FileGetter(const std::string& id, const std::string& folder);
    virtual ~FileGetter();
    FileGetter(const FileGetter&) = delete;
    FileGetter& operator=(const FileGetter&) = delete;

    bool IsFinished();
    bool IsComplete();
    void GetProgress(int32_t& bytesReceived, int32_t& totalBytes);
    const std::string& GetArchivePath() const;
    // State and finished as one consistent pair (for tests and reports).
    int32_t GetState();

    static void ThreadProcedure(CThread* thread, void* getter);

private:
    void ReadServerAddress(std::string& host, int& port);
    bool IsCached(long& length);
    void RunWorker(CThread* thread);
    // Steps of the current state while each one consumes input; the worker's only caller.
    void RunSteps();
    bool Step();
    bool StepWelcome();
    bool StepReply();
    bool StepBlock();
    bool OpenArchive(int32_t total, int32_t blockSize);
    void CloseArchiveAndFinish();
    // Sets the state, and finished with every move to 3 or 4, in one locked update.
    void SetState(int32_t state);
    void Fail(const std::string& logText);
    // Queued, and sent once the steps of a pass are done.
    void SendLine(const std::string& text);

    CThread* m_worker = nullptr;  // owned; null when no worker was started
    NET::Client m_connection;
    bool m_finished = false;              // guarded by m_progressLock
    int32_t m_state = WaitingForWelcome;  // guarded by m_progressLock
    std::deque<char> m_receiveBuffer;     // bytes taken from the connection and not yet consumed
    std::string m_id;
    std::string m_host = "Failed to load";  // the file server's address, read on the caller's thread
    int m_port = 0;
    int32_t m_nextBlock = 0;
    int32_t m_blockSize = 0;  // bytes per block on the wire, its 10-byte header included
    int32_t m_blockCount = 0;
    int32_t m_bytesReceived = 0;  // guarded by m_progressLock
    int32_t m_totalBytes = 1;     // guarded by m_progressLock; 1 until the reply arrives
    std::string m_archivePath;
    FILE* m_outputFile = nullptr;
    CCritSec m_progressLock;

    // The worker's own: the request line (made on the caller's thread from the player record),
    // the last delivery, the block being written and the archive's write buffer (kept to reuse
    // their storage).
    std::string m_request;
    std::vector<char> m_delivery;
    std::vector<char> m_block;
    std::vector<char> m_fileBuffer;
    std::string m_outgoing;  // lines for the server, sent at the end of each pass
};

}  // namespace QUOR

// Moves every byte up to and including the first line feed to the end of out; false when the
// queue holds no line feed.
bool PopBufferedLine(std::deque<char>& queue, std::string& out);
// Replaces out with the first count bytes and removes them from the queue; false when fewer are
// queued. A count below 1 gives an empty out and true.
bool PopBufferedBytes(std::deque<char>& queue, int32_t count, std::vector<char>& out);

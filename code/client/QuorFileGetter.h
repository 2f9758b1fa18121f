// Downloads one dream archive from the game's file server on a worker thread.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class CThread;

namespace QUOR {

class FileGetter {
public:
    FileGetter(const std::string& id, const std::string& folder);
    virtual ~FileGetter();
    FileGetter(const FileGetter&) = delete;
    FileGetter& operator=(const FileGetter&) = delete;

    bool IsFinished();
    bool IsComplete();
    void GetProgress(int32_t& bytesReceived, int32_t& totalBytes);
    const std::string& GetArchivePath() const;

    static void ThreadProcedure(CThread* thread, void* getter);
};

}  // namespace QUOR

bool PopBufferedLine(std::deque<char>& queue, std::string& out);
bool PopBufferedBytes(std::deque<char>& queue, int32_t count, std::vector<char>& out);

// Stand-ins for client functions whose modules are not built yet: each does nothing, so the
// callers stay whole. A module that lands removes its group from this file.
#include "QuorDataManager.h"
#include "QuorFileGetter.h"
#include "QuorGfxLoader.h"

// ---- file-server download and dream transfers ----
namespace QUOR {
FileGetter::FileGetter(const std::string&, const std::string&) {}
FileGetter::~FileGetter() {}
bool FileGetter::IsFinished() { return true; }
bool FileGetter::IsComplete() { return false; }
void FileGetter::GetProgress(int32_t& bytesReceived, int32_t& totalBytes) { bytesReceived = 0; totalBytes = 1; }
const std::string& FileGetter::GetArchivePath() const { static const std::string none; return none; }
void FileGetter::ThreadProcedure(CThread*, void*) {}
}  // namespace QUOR
namespace QuorDataManager {
bool StartDownload(const std::string&, uint32_t, const std::string&) { return true; }
void Update(float) {}
void EndTransfer(const QUOR::TransferInfo&) {}
bool ExtractDreamArchive(const std::string&) { return false; }
}  // namespace QuorDataManager
// ---- end of file-server download and dream transfers ----

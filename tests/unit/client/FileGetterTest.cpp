// File-server download against an in-process loopback server: the dialogue, its failures, the
// archive and its ".size" file, the cache, a full disk, and the byte-queue helpers.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CMemMan.h"
#include "DreamTestSupport.h"
#include "FakeFileServer.h"
#include "QuorFileGetter.h"
#include "TestFiles.h"

namespace {

using dreamtest::FileExists;
using dreamtest::TakeStatusLines;
using FakeFiles::Blocks;
using FakeFiles::Reply;
using testfiles::LogWatch;
using testfiles::ReadBinary;
using Lines = std::vector<std::string>;

// The path the getter writes for id "1234" in folder "vtrl_tmp\1234": the folder, a backslash,
// then the id with ".dream". The full-disk test uses the same rule to make the getter open a pipe
// as its archive.
const char kArchive[] = "vtrl_tmp\\1234\\1234.dream";
// Holds the announced total as decimal text, e.g. "5000". The download table shows it is written
// once the reply is accepted, and that it stays even when the archive itself is deleted.
const char kSizeFile[] = "vtrl_tmp\\1234\\1234.dream.size";
// This is the only line the getter sends before its acknowledgements. Rows that refuse the reply
// expect exactly this from the server, and rows that refuse the welcome expect nothing at all.
const char kRequest[] = "RC Tester s3cret 1234 0 2 4096\n";
// Both status lines come out of the queue that TakeStatusLines reads. The welcome line follows
// only a good welcome, and the accepted line only a good reply.
const char kWelcomeLine[] = "> File Server welcome received.  Requesting transfer...";
const char kAcceptedLine[] = "> Transfer request accepted.  Download beginning.";

// 5000 bytes that differ from block to block, so a block written twice or skipped shows.
std::string ArchiveBytes(size_t size = 5000) {
    std::string bytes(size, '\0');
    // The i / 1024 term adds one for each 1024-byte block. Byte 0 is 0, while byte 1024 is (7168 +
    // 1) & 0xFF = 1, so the same offset in two blocks holds different values.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 1024) & 0xFF);
    return bytes;
}

std::string Acks(int count) {
    std::string acks;
    // One acknowledgement per block, numbered from 0: Acks(2) is "PKOK 0\nPKOK 1\n". A full
    // 5000-byte download sends Acks(5).
    for (int i = 0; i < count; ++i) acks += "PKOK " + std::to_string(i) + "\n";
    return acks;
}

// The constructor starts the work itself. Either it finds a complete cached archive and is
// finished at once, or it hands the download to a worker and returns without waiting for the
// connection. Each getter is released with delete2.
QUOR::FileGetter* NewGetter() {
    // clang-format off
    return new2(QUOR::FileGetter, QUOR::FileGetter("1234","vtrl_tmp\\1234"));
    // clang-format on
}

bool WaitFinished(QUOR::FileGetter* getter) {
    // Polls IsFinished through NetTest::WaitUntil with a limit of 10000. A false result means the
    // getter never finished, and every caller stops the test on it with ASSERT_TRUE.
    return NetTest::WaitUntil([getter] { return getter->IsFinished(); }, 10000);
}

std::vector<std::string> Split(const std::string& wire, size_t piece) {
    std::vector<std::string> pieces;
    // Cuts the wire into pieces of at most piece bytes, with the last piece holding the rest: 1500
    // bytes with piece 700 give 700, 700 and 100. Pieces that end inside a block force the getter
    // to assemble blocks across reads.
    for (size_t at = 0; at < wire.size(); at += piece) pieces.push_back(wire.substr(at, piece));
    return pieces;
}

class FileGetterTest : public dreamtest::WorkFolderTest {};

// One row of the download table. IsComplete is expected exactly when state is 3, and progress and
// the archive's bytes are checked only in that state.
struct DownloadCase {
    const char* name;
    std::function<FakeFiles::Script()> script;
    int32_t state;         // final state
    Lines statusLines;     // in order
    Lines logLines;        // each appears in "_error.txt"
    std::string sent;      // every byte the server received
    bool archiveKept;      // the archive is still there once the getter is deleted
    std::string sizeFile;  // its ".size" file ("" when none is written)
};

// The fake server sends welcome on connecting and reply after the request, then each piece in
// order. With no pieces it sends nothing after the reply.
FakeFiles::Script Serve(const std::string& welcome, const std::string& reply, std::vector<std::string> pieces = {}) {
    FakeFiles::Script script;
    script.welcome = welcome;
    script.reply = reply;
    script.pieces = std::move(pieces);
    return script;
}

FakeFiles::Script ServeArchive(const std::vector<uint32_t>& order = {}) {
    // Announces 5000 bytes in blocks of 1034 and sends every block in one piece. order is passed
    // on to Blocks; the rows use it to swap or repeat block numbers.
    return Serve("10 hello\n", Reply(5000, 1034), {Blocks(ArchiveBytes(), 1034, order)});
}

// Logged for every reply the getter refuses: a wrong code, a wrong word count, a bad block size or
// a bad total.
const char kAnomalousReply[] = "Anomolous response recieved to RC request.\n";

TEST_F(FileGetterTest, DownloadTable) {
    // Every byte the server receives in a full download: the request, five acknowledgements, then
    // BYE.
    const std::string complete = std::string(kRequest) + Acks(5) + "BYE\n";
    const Lines completeLines = {kWelcomeLine, kAcceptedLine, "> Download Complete."};
    // For a refused reply, the welcome was accepted but the accepted line never appears before
    // FAILED.
    const Lines refusedReply = {kWelcomeLine, "> FAILED"};
    const DownloadCase cases[] = {
        // 1024 payload bytes a block: 5 blocks, the last carrying 904.
        {"5000 bytes in blocks of 1034", [] { return ServeArchive(); }, 3, completeLines, {}, complete, true, "5000"},
        {"blocks split over deliveries",
         [] {
             FakeFiles::Script script =
                 Serve("10 hello\n", Reply(5000, 1034), Split(Blocks(ArchiveBytes(), 1034), 700));
             // The pieces are 700 bytes with a pause of 30 between them, so each 1034-byte block
             // arrives split across reads, yet the result must match the one-piece row.
             script.pauseMs = 30;
             return script;
         },
         3,
         completeLines,
         {},
         complete,
         true,
         "5000"},
        {"reply words cut at tabs",
         [] { return Serve("10 \n", "44\t5000\tx\t1034\n", {Blocks(ArchiveBytes(), 1034)}); },
         3,
         completeLines,
         {},
         complete,
         true,
         "5000"},
        // The line feed stands where the blank is expected.
        {"welcome of two digits",
         [] { return Serve("10\n", Reply(5000, 1034)); },
         4,
         {"> FAILED"},
         {"Anomolous message recieved in response to file server connect.\n"},
         "",
         false,
         ""},
        {"welcome of another number",
         [] { return Serve("11 hello\n", Reply(5000, 1034)); },
         4,
         {"> FAILED"},
         {"Anomolous message recieved in response to file server connect.\n"},
         "",
         false,
         ""},
        {"reply of three words",
         [] { return Serve("10 hello\n", "44 5000 1034\n"); },
         4,
         refusedReply,
         {kAnomalousReply},
         kRequest,
         false,
         ""},
        {"reply not 44",
         [] { return Serve("10 hello\n", "45 5000 x 1034\n"); },
         4,
         refusedReply,
         {kAnomalousReply},
         kRequest,
         false,
         ""},
        {"block size of 10",
         [] { return Serve("10 hello\n", "44 5000 x 10\n"); },
         4,
         refusedReply,
         {kAnomalousReply},
         kRequest,
         false,
         ""},
        {"block size over 16 MiB",
         [] { return Serve("10 hello\n", "44 5000 x 16777217\n"); },
         4,
         refusedReply,
         {kAnomalousReply},
         kRequest,
         false,
         ""},
        {"total of 0",
         [] { return Serve("10 hello\n", "44 0 x 1034\n"); },
         4,
         refusedReply,
         {kAnomalousReply},
         kRequest,
         false,
         ""},
        {"total past 2^31-1",
         [] { return Serve("10 hello\n", "44 2147483648 x 1034\n"); },
         4,
         refusedReply,
         {kAnomalousReply},
         kRequest,
         false,
         ""},
        {"total with a sign",
         [] { return Serve("10 hello\n", "44 +5000 x 1034\n"); },
         4,
         refusedReply,
         {kAnomalousReply},
         kRequest,
         false,
         ""},
        {"block size with a letter",
         [] { return Serve("10 hello\n", "44 5000 x 1034k\n"); },
         4,
         refusedReply,
         {kAnomalousReply},
         kRequest,
         false,
         ""},
        // Nothing is written or acknowledged past the block that fails.
        {"block out of order",
         [] {
             // Block 0 is written and acknowledged, then block 2 arrives where block 1 is
             // expected. Only one acknowledgement goes out and the partial archive is deleted,
             // while the size file written on the reply stays.
             return ServeArchive({0, 2, 1, 3, 4});
         },
         4,
         {kWelcomeLine, kAcceptedLine, "> FAILED"},
         {"Out of order data block received from file server... aborting. (I know, I should handle this "
          "better.... later!)\n"},
         std::string(kRequest) + Acks(1),
         false,
         "5000"},
        {"last block out of order: no BYE",
         [] {
             // The first four blocks pass and are acknowledged. The fifth carries number 3 again,
             // so neither PKOK 4 nor BYE is sent.
             return ServeArchive({0, 1, 2, 3, 3});
         },
         4,
         {kWelcomeLine, kAcceptedLine, "> FAILED"},
         {"Out of order data block received from file server"},
         std::string(kRequest) + Acks(4),
         false,
         "5000"},
        {"block without SC",
         [] {
             const std::string archive = ArchiveBytes();
             // Block 1 is sent with the tag "XC", while block 0 keeps the default. The getter
             // acknowledges block 0 and then gives up on block 1.
             return Serve("10 hello\n", Reply(5000, 1034),
                          {FakeFiles::Block(0, archive.substr(0, 1024), 1034) +
                           FakeFiles::Block(1, archive.substr(1024, 1024), 1034, "XC")});
         },
         4,
         {kWelcomeLine, kAcceptedLine, "> FAILED"},
         {"Non-data block recieved while downloading file... aborting.\n"},
         std::string(kRequest) + Acks(1),
         false,
         "5000"},
        {"connection closed mid-transfer",
         [] {
             FakeFiles::Script script =
                 Serve("10 hello\n", Reply(5000, 1034), {Blocks(ArchiveBytes(), 1034).substr(0, 2 * 1034 + 500)});
             // The server sends two whole blocks and 500 bytes of the third, then closes. Only the
             // two whole blocks are acknowledged, and the last status line names the lost
             // connection instead of FAILED.
             script.closeAfterPieces = true;
             return script;
         },
         4,
         {kWelcomeLine, kAcceptedLine, "> Lost connection to file server."},
         {"Lost connection to file server...\n"},
         std::string(kRequest) + Acks(2),
         false,
         "5000"},
    };
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this step, the archive kept by a complete row would be found as a local copy by
        // the next row, which would then never reach the server.
        quorfix::RemoveTree("vtrl_tmp");
        FakeFiles::Server server;
        ASSERT_TRUE(server.Listening());
        // Writes the address file the getter reads when it connects. Play is called before the
        // getter exists, so the script is ready when the connection comes.
        WriteFileServerAddress(server.Port());
        server.Play(c.script());
        // Watches only what is appended to the error log from here on, so lines left by earlier
        // rows cannot satisfy this row.
        LogWatch errors;
        QUOR::FileGetter* getter = NewGetter();
        ASSERT_TRUE(WaitFinished(getter));
        EXPECT_EQ(getter->GetState(), c.state);
        EXPECT_EQ(getter->IsComplete(), c.state == 3);
        // Starting both at -1 shows whether GetProgress wrote each output.
        int32_t received = -1, total = -1;
        getter->GetProgress(received, total);
        if (c.state == 3) {
            EXPECT_EQ(received, 5000);
            EXPECT_EQ(total, 5000);
            // Complete means closed: the archive is whole on disk before the getter goes.
            EXPECT_EQ(ReadBinary(kArchive), ArchiveBytes());
        }
        // The worker is idle once finished; the server still holds the connection until it goes.
        Sleep(50);
        // Deleting the getter ends its connection, so Finish can then return everything the server
        // received. For failed rows, this deletion is also where the partial archive is removed
        // and the note below is logged.
        delete2(getter);
        const std::string sent = server.Finish();
        EXPECT_EQ(sent, c.sent);
        // Taking the lines also empties the queue, so the next row starts with none.
        EXPECT_EQ(TakeStatusLines(), c.statusLines);
        for (const std::string& line : c.logLines)
            EXPECT_TRUE(errors.Has(line)) << line << "\nlog:\n" << errors.Added();
        // Only complete rows keep the archive after the getter goes; every other row expects it
        // gone, along with the deletion note.
        EXPECT_EQ(FileExists(kArchive), c.archiveKept);
        if (c.archiveKept) {
            EXPECT_EQ(ReadBinary(kArchive), ArchiveBytes());
        } else {
            EXPECT_TRUE(errors.Has(std::string("Note: deleting incompletely transfered file \"") + kArchive + "\"\n"));
        }
        EXPECT_EQ(ReadBinary(kSizeFile), c.sizeFile);
    }
}

TEST_F(FileGetterTest, RequestIsMaskedInTheNetworkLog) {
    FakeFiles::Server server;
    WriteFileServerAddress(server.Port());
    server.Play(ServeArchive());
    // Watches "_netlog.txt", where each send is logged with the "{SENT TO SERVER}" prefix.
    LogWatch netlog("_netlog.txt");
    QUOR::FileGetter* getter = NewGetter();
    ASSERT_TRUE(WaitFinished(getter));
    delete2(getter);
    server.Finish();
    // The table shows the request reaching the server in full, but here it is logged with the name
    // and password replaced.
    EXPECT_TRUE(netlog.Has("{SENT TO SERVER}RC (NAME/PASS REMOVED FOR SECURITY)\n")) << netlog.Added();
    EXPECT_FALSE(netlog.Has("s3cret"));
    // The acknowledgements of the blocks already buffered go out (and are logged) together.
    EXPECT_TRUE(netlog.Has("{SENT TO SERVER}PKOK 0\n"));
    // The last acknowledgement and BYE are logged as one send.
    EXPECT_TRUE(netlog.Has("PKOK 4\nBYE\n"));
}

// No server to talk to: the getter finishes in state 0, which counts as failed.
TEST_F(FileGetterTest, ConnectionFailures) {
    struct Case {
        const char* name;
        // When true, an address file naming an unused port is written, so the connection is
        // refused. When false, no address file exists at all.
        bool addressFile;
        Lines logLines;
    } cases[] = {
        {"connection refused",
         true,
         {"Failed to connect to host \"127.0.0.1\" port ", "  -connection refused by server\n",
          "Failed to connect to quor file server.\n"}},
        {"no address file",
         false,
         {"Failed to load quor's file-server ip and port from \\data\\quorfile_ip.txt file.\n",
          "Failed to connect to quor file server.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes any address left by earlier tests or rows, so each row starts with none.
        DeleteFileA("data\\quorfile_ip.txt");
        if (c.addressFile) WriteFileServerAddress(NetTest::UnusedPort());
        LogWatch errors;
        QUOR::FileGetter* getter = NewGetter();
        ASSERT_TRUE(WaitFinished(getter));
        EXPECT_FALSE(getter->IsComplete());
        // State 0 with progress 0 of 1 means no reply ever gave a total. IsComplete is false, as
        // for any failure.
        EXPECT_EQ(getter->GetState(), 0);
        int32_t received = -1, total = -1;
        getter->GetProgress(received, total);
        EXPECT_EQ(received, 0);
        EXPECT_EQ(total, 1);
        delete2(getter);
        for (const std::string& line : c.logLines)
            EXPECT_TRUE(errors.Has(line)) << line << "\nlog:\n" << errors.Added();
        // On deletion the getter tries to delete its archive even though it never created one, and
        // logs that the delete failed.
        EXPECT_TRUE(errors.Has(std::string("Failed to delete file \"") + kArchive + "\"\n"));
        // No status line is queued, not even FAILED; the failure shows only in the error log.
        EXPECT_EQ(TakeStatusLines(), Lines{});
    }
}

TEST_F(FileGetterTest, CompleteArchiveOnDiskIsUsedWithoutAWorker) {
    CreateDirectoryA("vtrl_tmp", nullptr);
    CreateDirectoryA("vtrl_tmp\\1234", nullptr);
    // A complete cache is an archive whose length matches the number in its size file.
    ASSERT_TRUE(testfiles::WriteBinary(kArchive, ArchiveBytes()));
    ASSERT_TRUE(testfiles::WriteBinary(kSizeFile, "5000"));
    FakeFiles::Server server;
    WriteFileServerAddress(server.Port());
    // The server plays a full script anyway, so any contact would show in Finish and Accepted.
    server.Play(ServeArchive());
    QUOR::FileGetter* getter = NewGetter();
    // The getter is finished and complete straight out of the constructor, without any wait.
    EXPECT_TRUE(getter->IsFinished());
    EXPECT_TRUE(getter->IsComplete());
    int32_t received = -1, total = -1;
    getter->GetProgress(received, total);
    EXPECT_EQ(received, 5000);
    // From the local copy, progress reads 5000 of 1, not 5000 of 5000 as after a download.
    EXPECT_EQ(total, 1);
    EXPECT_EQ(TakeStatusLines(), Lines{"> Already have dream file, so using local copy."});
    // Gives a worker time to connect, had one been started.
    Sleep(100);
    delete2(getter);
    // The file server is not even asked.
    EXPECT_EQ(server.Finish(500), "");
    EXPECT_FALSE(server.Accepted());
    // Deleting a complete getter leaves the cached archive untouched.
    EXPECT_EQ(ReadBinary(kArchive), ArchiveBytes());
}

// A file server that never answers the connection: the getter's deletion (as when the program
// closes) does not wait for the attempt, and the caller's thread never waits for it at all.
TEST_F(FileGetterTest, DeletedWhileItsServerDoesNotAnswer) {
    NetTest::SilentServer silent;
    WriteFileServerAddress(silent.Port());
    LogWatch errors;
    const DWORD start = GetTickCount();
    QUOR::FileGetter* getter = NewGetter();
    // Construction takes under 3000 ticks, because the connection attempt runs on the worker and
    // not here.
    EXPECT_LT(GetTickCount() - start, 3000u) << "the getter connected on its caller's thread";
    Sleep(500);
    // Half a second later, the attempt is still pending.
    EXPECT_FALSE(getter->IsFinished());
    const DWORD deleting = GetTickCount();
    delete2(getter);
    // Deleting the getter abandons the pending attempt within 3000 ticks instead of waiting it
    // out.
    EXPECT_LT(GetTickCount() - deleting, 3000u) << "the deletion waited for the connection attempt";
    // An abandoned attempt is not logged as a failed connection, and it queues no status line.
    EXPECT_FALSE(errors.Has("Failed to connect")) << errors.Added();
    EXPECT_EQ(TakeStatusLines(), Lines{});
}

// An interrupted earlier download, or an empty file, is fetched again and replaced.
TEST_F(FileGetterTest, IncompleteArchiveOnDiskIsDownloadedAgain) {
    struct Case {
        const char* name;
        std::string archive;
        // Each row lays down a cache that must not count as complete: too short, empty, or with a
        // size file that holds no number.
        std::string sizeFile;
    } cases[] = {
        {"shorter than its size file", ArchiveBytes(3000), "5000"},
        {"empty, size file 0", "", "0"},
        {"size file without a number", ArchiveBytes(), "five thousand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorfix::RemoveTree("vtrl_tmp");
        CreateDirectoryA("vtrl_tmp", nullptr);
        CreateDirectoryA("vtrl_tmp\\1234", nullptr);
        testfiles::WriteBinary(kArchive, c.archive);
        testfiles::WriteBinary(kSizeFile, c.sizeFile);
        FakeFiles::Server server;
        WriteFileServerAddress(server.Port());
        server.Play(ServeArchive());
        QUOR::FileGetter* getter = NewGetter();
        // Every row goes through the full dialogue. Each ends with the whole archive and a size
        // file of "5000", even the row whose archive was already whole.
        ASSERT_TRUE(WaitFinished(getter));
        EXPECT_TRUE(getter->IsComplete());
        delete2(getter);
        EXPECT_EQ(server.Finish(), std::string(kRequest) + Acks(5) + "BYE\n");
        EXPECT_EQ(ReadBinary(kArchive), ArchiveBytes());
        EXPECT_EQ(ReadBinary(kSizeFile), "5000");
        // Drains the status lines, which this test does not check, so the queue is left empty.
        TakeStatusLines();
    }
}

// Deleting a getter mid-download stops its worker first, then deletes the partial archive.
TEST_F(FileGetterTest, DeletedMidDownload) {
    FakeFiles::Server server;
    WriteFileServerAddress(server.Port());
    // Two whole blocks are served and the connection stays open, so the getter sits waiting for
    // the third.
    server.Play(Serve("10 hello\n", Reply(5000, 1034), {Blocks(ArchiveBytes(), 1034).substr(0, 2 * 1034)}));
    LogWatch errors;
    QUOR::FileGetter* getter = NewGetter();
    ASSERT_TRUE(NetTest::WaitUntil([getter] {
        int32_t received, total;
        getter->GetProgress(received, total);
        // 2048 received means two 1024-byte payloads, both written.
        return received == 2048;
    }));
    // The getter is still waiting for the third block when it is deleted.
    EXPECT_FALSE(getter->IsFinished());
    delete2(getter);
    // Only the two acknowledgements reached the server; nothing more went out once the deletion
    // began.
    EXPECT_EQ(server.Finish(), std::string(kRequest) + Acks(2));
    EXPECT_FALSE(FileExists(kArchive));
    EXPECT_TRUE(errors.Has(std::string("Note: deleting incompletely transfered file \"") + kArchive + "\"\n"));
    // No "Failed to delete" line, because the worker had already let go of the archive before it
    // was deleted. The size file written on the reply stays.
    EXPECT_FALSE(errors.Has("Failed to delete file"));
    EXPECT_EQ(ReadBinary(kSizeFile), "5000");
}

// A full disk: the archive here is a pipe whose reader is gone, so the writes fail. The download
// must fail, never pass for complete, and send no BYE.
TEST_F(FileGetterTest, FailedWriteIsNeverComplete) {
    // The process id in the name keeps two test processes from opening each other's pipe.
    const std::string pipeName = "\\\\.\\pipe\\vantrel-full-disk-" + std::to_string(GetCurrentProcessId());
    // The pipe is inbound, with an output buffer of 0 and an input buffer of 4096. The ".dream"
    // ending makes it the archive path for the id and folder given below.
    HANDLE pipe = CreateNamedPipeA((pipeName + ".dream").c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // FILE_FLAG_OVERLAPPED makes this call return at once. The event is set when the getter opens
    // the pipe.
    ConnectNamedPipe(pipe, &overlapped);
    // The reader goes as soon as the getter opened the archive.
    std::thread reader([&] {
        // Waits up to 10 seconds for the getter's open, then closes the server end. From then on,
        // every write the getter makes to the archive fails.
        WaitForSingleObject(overlapped.hEvent, 10000);
        CloseHandle(pipe);
    });

    FakeFiles::Server server;
    WriteFileServerAddress(server.Port());
    server.Play(ServeArchive());
    LogWatch errors;
    // The id is the name after the last backslash, so folder "\\.\pipe" plus the id plus ".dream"
    // gives back the pipe's full name.
    const std::string id = pipeName.substr(pipeName.rfind('\\') + 1);
    // clang-format off
    QUOR::FileGetter* getter = new2(QUOR::FileGetter, QUOR::FileGetter(id,"\\\\.\\pipe"));
    // clang-format on
    ASSERT_TRUE(WaitFinished(getter));
    // 4 is the same failure state the download table expects for its refusals.
    EXPECT_EQ(getter->GetState(), 4);
    EXPECT_FALSE(getter->IsComplete());
    delete2(getter);
    reader.join();
    CloseHandle(overlapped.hEvent);
    const std::string sent = server.Finish();
    // The failed write stops the download before BYE and before the fifth block is acknowledged.
    EXPECT_EQ(sent.find("BYE"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("PKOK 4"), std::string::npos) << sent;
    EXPECT_TRUE(errors.Has("Error: Failed to write to dream file \"")) << errors.Added();
    const Lines lines = TakeStatusLines();
    ASSERT_FALSE(lines.empty());
    // FAILED is the last status line, and "Download Complete." appears nowhere among them.
    EXPECT_EQ(lines.back(), "> FAILED");
    for (const std::string& line : lines) EXPECT_NE(line, "> Download Complete.");
}

// PopBufferedLine appends the bytes up to and including the first line feed to out and removes
// them from the queue. Without a line feed it returns false and leaves both unchanged. A NUL byte
// counts as ordinary data, as the last row shows.
TEST(FileGetterQueues, PopBufferedLine) {
    struct Case {
        std::string queued;
        bool popped;
        std::string line;  // appended to "old:"
        std::string left;
    } cases[] = {
        {"", false, "", ""},
        {"no line feed", false, "", "no line feed"},
        {"10 hi\n", true, "10 hi\n", ""},
        {"one\ntwo\n", true, "one\n", "two\n"},
        {"\nrest", true, "\n", "rest"},
        {std::string("a\0b\nc", 5), true, std::string("a\0b\n", 4), "c"},
    };
    for (const Case& c : cases) {
        std::deque<char> queue(c.queued.begin(), c.queued.end());
        std::string out = "old:";
        EXPECT_EQ(PopBufferedLine(queue, out), c.popped) << c.queued;
        EXPECT_EQ(out, "old:" + c.line);
        EXPECT_EQ(std::string(queue.begin(), queue.end()), c.left);
    }
}

// PopBufferedBytes replaces out with the first count bytes when at least that many are queued;
// otherwise it returns false with both unchanged. A count of 0 or below succeeds, empties out and
// leaves the queue whole. Unlike the line helper, it replaces out instead of appending.
TEST(FileGetterQueues, PopBufferedBytes) {
    struct Case {
        std::string queued;
        int32_t count;
        bool popped;
        std::string out;
        std::string left;
    } cases[] = {
        {"abcdef", 4, true, "abcd", "ef"}, {"abcdef", 6, true, "abcdef", ""}, {"abcdef", 7, false, "old", "abcdef"},
        {"abc", 0, true, "", "abc"},       {"abc", -5, true, "", "abc"},      {"", 1, false, "old", ""},
    };
    for (const Case& c : cases) {
        std::deque<char> queue(c.queued.begin(), c.queued.end());
        // The "old" start shows whether out was replaced, emptied or left alone.
        std::vector<char> out = {'o', 'l', 'd'};
        EXPECT_EQ(PopBufferedBytes(queue, c.count, out), c.popped) << c.queued << " " << c.count;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.out);
        EXPECT_EQ(std::string(queue.begin(), queue.end()), c.left);
    }
}

}  // namespace

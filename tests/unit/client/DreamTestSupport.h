// Shared steps of the download and dream tests: a fresh working folder per test (the getter reads
// "data\quorfile_ip.txt" and the logs are written relative to it), the status lines, and a game
// server on loopback that receives what the client sends.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "NetClient.h"
#include "QuorDataManager.h"
#include "QuorDialogue.h"
#include "QuorFixtures.h"
#include "TestFiles.h"
#include "engine/NetTestSupport.h"

namespace dreamtest {

inline std::vector<std::string> TakeStatusLines() {
    std::vector<std::string> lines;
    std::string line;
    while (QuorDataManager::PopStatusLine(line)) lines.push_back(line);
    return lines;
}

inline bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Each test runs in its own empty folder, made current for its length.
class WorkFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char current[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, current);
        m_previous = current;
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        m_folder = m_previous + "\\work_" + name;
        quorfix::RemoveTree(m_folder);
        CreateDirectoryA(m_folder.c_str(), nullptr);
        SetCurrentDirectoryA(m_folder.c_str());
        CreateDirectoryA("data", nullptr);
        TakeStatusLines();
        QUOR::PlayerInfo& player = QuorDataManager::GetPlayer();
        player.Name = "Tester";
        player.Password = "s3cret";
    }
    void TearDown() override {
        TakeStatusLines();
        SetCurrentDirectoryA(m_previous.c_str());
    }

    static void WriteFileServerAddress(int port) {
        testfiles::WriteBinary("data\\quorfile_ip.txt", "127.0.0.1 " + std::to_string(port) + "\n");
    }

    std::string m_previous;
    std::string m_folder;
};

// The game server's end of the client's connection, registered with the dialogue.
class GameServerLink {
public:
    GameServerLink() {
        m_ready = m_peer.Listening() && m_client.Connect("127.0.0.1", m_peer.Port()) && m_peer.Accept();
        QUOR::SetNetClient(&m_client);
    }
    ~GameServerLink() { QUOR::SetNetClient(nullptr); }
    bool Ready() const { return m_ready; }
    // Greets the client and takes its login, as the game server does, so that the dialogue takes
    // the lines after it.
    bool LogIn() {
        for (const std::string line : {"Welcome END\n", "&&&&&&&&&&&&&\n"}) {
            const unsigned before = m_client.PendingBytes();
            m_peer.Send(line);
            if (!NetTest::WaitUntil([&] { return m_client.PendingBytes() >= before + line.size(); })) return false;
            QUOR::PollServer();
        }
        return true;
    }
    // Exactly count bytes (fewer when nothing more comes within 5 s).
    std::string Read(size_t count) { return m_peer.ReadExactly(count); }
    // The server closes the connection; true once the client reads it as lost.
    bool Close() {
        m_peer.Close();
        return NetTest::WaitUntil([&] { return !m_client.IsConnected(); });
    }

private:
    NetTest::LoopbackPeer m_peer;
    NET::Client m_client;
    bool m_ready = false;
};

}  // namespace dreamtest

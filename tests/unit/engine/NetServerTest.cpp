// TCP server: accepted connections become connected clients; misuse reports; pending clients freed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CMemMan.h"
#include "NetServer.h"
#include "NetTestSupport.h"
#include "TestFiles.h"

namespace {

using NetTest::WaitUntil;
using testfiles::LogWatch;

// Listen on a port that is already in use by this same server must fail with a report to
// _error.txt. The rfind check at position 0 requires the new log text to begin with that message.
TEST(NetServer, AcceptedConnectionsTalkBothWays) {
    // UnusedPort binds a loopback socket to port 0, reads the port the system assigned and closes
    // the socket, so nothing is listening there when Listen runs.
    int port = NetTest::UnusedPort();
    NET::Server server;
    EXPECT_FALSE(server.IsListening());
    ASSERT_TRUE(server.Listen(port));
    EXPECT_TRUE(server.IsListening());

    LogWatch errors("_error.txt");
    EXPECT_FALSE(server.Listen(port));
    std::string report = errors.NewText();
    EXPECT_EQ(
        report.rfind("Error: Attempt to make server listen, when it's already listening.\n  -attempt made from:\n", 0),
        0u)
        << report;

    NET::Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    // Connect can return before the server has taken the connection. WaitUntil polls every 5 ms
    // for up to 5 s until the server has queued it.
    ASSERT_TRUE(WaitUntil([&] { return server.PendingClientCount() == 1; }));
    NET::Client* accepted = server.PopNewClient();
    ASSERT_NE(accepted, nullptr);
    // Each pending connection is handed out once, so a second pop with nothing queued returns
    // null.
    EXPECT_EQ(server.PopNewClient(), nullptr);
    EXPECT_TRUE(accepted->IsConnected());

    ASSERT_TRUE(client.SendData("hello\n", 6));
    std::vector<char> out;
    // Waiting until all 6 bytes are pending lets one ReceiveData call return the whole line.
    ASSERT_TRUE(WaitUntil([&] { return accepted->PendingBytes() == 6; }));
    ASSERT_TRUE(accepted->ReceiveData(out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "hello\n");

    // Larger than a socket buffer: the accepted client's sends block instead of failing.
    std::string reply(1 << 20, 'r');
    ASSERT_TRUE(accepted->SendData(reply.data(), static_cast<int>(reply.size())));
    std::string received;
    // The megabyte (1 << 20 = 1,048,576 bytes) arrives in pieces. Each pass appends whatever
    // ReceiveData returns. PendingBytes keeps ReceiveData from being called when nothing is
    // waiting.
    ASSERT_TRUE(WaitUntil([&] {
        if (client.PendingBytes() && client.ReceiveData(out)) received.append(out.begin(), out.end());
        return received.size() >= reply.size();
    }));
    EXPECT_TRUE(received == reply);

    // Freeing the accepted client must end the connection, and the peer has to report that it is
    // disconnected within the wait.
    delete2(accepted);
    EXPECT_TRUE(WaitUntil([&] { return !client.IsConnected(); }));
}

TEST(NetServer, ClientsNotTakenAreFreedWhenListeningStops) {
    int port = NetTest::UnusedPort();
    NET::Server server;
    ASSERT_TRUE(server.Listen(port));
    NET::Client first, second;
    ASSERT_TRUE(first.Connect("127.0.0.1", port));
    ASSERT_TRUE(second.Connect("127.0.0.1", port));
    // Both connections are left pending, not popped, so StopListening is what has to free them.
    ASSERT_TRUE(WaitUntil([&] { return server.PendingClientCount() == 2; }));
    server.StopListening();
    EXPECT_FALSE(server.IsListening());
    EXPECT_EQ(server.PendingClientCount(), 0u);
    // Their sockets were closed: both connections see the end.
    EXPECT_TRUE(WaitUntil([&] { return !first.IsConnected() && !second.IsConnected(); }));
}

// The server leaves scope while it still holds one client that was never taken. Its destruction
// must close that connection, and the outer client sees this after the block.
TEST(NetServer, ClientsNotTakenAreFreedWithTheServer) {
    int port = NetTest::UnusedPort();
    NET::Client client;
    {
        NET::Server server;
        ASSERT_TRUE(server.Listen(port));
        ASSERT_TRUE(client.Connect("127.0.0.1", port));
        ASSERT_TRUE(WaitUntil([&] { return server.PendingClientCount() == 1; }));
    }
    EXPECT_TRUE(WaitUntil([&] { return !client.IsConnected(); }));
}

}  // namespace

// TCP client against a loopback peer inside the test: logs, masking, delivery, byte report.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NetClient.h"
#include "NetTestSupport.h"
#include "TestFiles.h"

namespace {

using NetTest::LoopbackPeer;
using NetTest::WaitUntil;
using testfiles::LogWatch;

// The cases show that only the shape is checked: exactly four dot-separated fields, where digits
// and spaces are allowed and empty fields pass. Values above 255 are not rejected. Letters, a
// sign, a trailing newline, and three or five fields all fail.
TEST(NetAddress, IsIPAddress) {
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {"127.0.0.1", true},  {"10 .0.0.1", true}, {"999.1.1.1", true},  {"...", true},
        {"", false},          {"1.2.3", false},    {"1.2.3.4.5", false}, {"a.b.c.d", false},
        {"1.2.3.4\n", false}, {"-1.2.3.4", false}, {"localhost", false},
    };
    for (const Case& c : cases) EXPECT_EQ(NET::IsIPAddress(c.text), c.accepted) << '"' << c.text << '"';
}

// Each field keeps the low byte of its number: 999 - 3*256 = 231, 4294967297 = 2^32 + 1 gives 1,
// 256 gives 0 and 257 gives 1. Empty fields give 0 and spaces are skipped. Every byte starts at 9,
// so a byte left unwritten would show.
TEST(NetAddress, ParseIPAddressKeepsTheLowByteOfEachField) {
    struct Case {
        const char* text;
        unsigned char bytes[4];
    } cases[] = {
        {"127.0.0.1", {127, 0, 0, 1}},
        {"10 .0.0.1", {10, 0, 0, 1}},
        {" 192. 168.1 2.255", {192, 168, 1, 255}},
        {"999.1.1.1", {231, 1, 1, 1}},
        {"...", {0, 0, 0, 0}},
        // Far beyond int: still defined, the low byte of the number (10^30 mod 256 = 0).
        {"1000000000000000000000000000000.4294967297.256.257", {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        unsigned char bytes[4] = {9, 9, 9, 9};
        NET::ParseIPAddress(c.text, bytes);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], c.bytes[i]) << '"' << c.text << "\" byte " << i;
    }
}

// The report is written when the last Socket ends at the close of the inner scope. Worked units
// from the table: 102400 stays in bytes, and 103424 = 101*1024 becomes 101KB. 8388608 =
// 8*1024*1024 becomes 8MB, while one byte less truncates to 8191KB. 4294967295 truncates to
// 4095MB.
TEST(NetReport, UnitsOfTheByteTotals) {
    struct Case {
        unsigned sent, received;
        const char* report;
    } cases[] = {
        {102400, 103424, "Network connection:\n  -Total data sent: 102400 bytes\n  -Total data received: 101KB\n\n"},
        {8388608, 8388607, "Network connection:\n  -Total data sent: 8MB\n  -Total data received: 8191KB\n\n"},
        {0, 4294967295u, "Network connection:\n  -Total data sent: 0 bytes\n  -Total data received: 4095MB\n\n"},
    };
    for (const Case& c : cases) {
        LogWatch stat("_stat.txt");
        {
            NET::Socket socket;
            NET::Socket::AddBytesSent(c.sent);
            NET::Socket::AddBytesReceived(c.received);
        }
        // NewText returns only the text added to _stat.txt since the previous call or since the
        // watch began.
        EXPECT_EQ(stat.NewText(), c.report);
    }
}

// The byte totals are shared between clients. The report appears only when the last of two
// overlapping clients is deleted, and it covers bytes added while either was alive.
TEST(NetReport, OverlappingClientsGiveOneReport) {
    LogWatch stat("_stat.txt");
    NET::Client* first = new NET::Client;
    NET::Client* second = new NET::Client;
    NET::Socket::AddBytesSent(10);
    delete first;
    EXPECT_EQ(stat.NewText(), "");
    NET::Socket::AddBytesReceived(5);
    delete second;
    EXPECT_EQ(stat.NewText(), "Network connection:\n  -Total data sent: 10 bytes\n  -Total data received: 5 bytes\n\n");
    // A new run starts from zero.
    { NET::Client third; }
    EXPECT_EQ(stat.NewText(), "Network connection:\n  -Total data sent: 0 bytes\n  -Total data received: 0 bytes\n\n");
}

// A successful Connect writes a line to _netlog.txt and nothing to _error.txt. A second Connect on
// the same client fails, and its report begins with the fixed message, followed by a call-site
// section that ends in a newline.
TEST(NetClient, ConnectSuccessAndRefusal) {
    LoopbackPeer peer;
    ASSERT_TRUE(peer.Listening());
    LogWatch errors("_error.txt"), net("_netlog.txt");
    {
        NET::Client client;
        ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
        EXPECT_TRUE(client.IsConnected());
        EXPECT_EQ(net.NewText(), "\nConnected to host \"127.0.0.1\" port " + std::to_string(peer.Port()) + "\n\n");
        EXPECT_EQ(errors.NewText(), "");

        EXPECT_FALSE(client.Connect("127.0.0.1", peer.Port()));
        std::string report = errors.NewText();
        EXPECT_EQ(report.rfind("Error: Attempt to connect to remove server when already connected.\n"
                               "  -attempt made from:\n",
                               0),
                  0u)
            << report;
        EXPECT_EQ(report.back(), '\n');
    }

    // No one listens on this port, so the attempt is refused. The reason goes to _error.txt and a
    // failure line goes to _netlog.txt.
    int closedPort = NetTest::UnusedPort();
    NET::Client refused;
    EXPECT_FALSE(refused.Connect("127.0.0.1", closedPort));
    EXPECT_FALSE(refused.IsConnected());
    std::string port = std::to_string(closedPort);
    EXPECT_EQ(errors.NewText(),
              "Failed to connect to host \"127.0.0.1\" port " + port + "\n  -connection refused by server\n");
    EXPECT_EQ(net.NewText(), "\nFailed to connect to host \"127.0.0.1\" port " + port + "\n\n");
}

// A server that never answers: the attempt waits, other sockets go on meanwhile, and the caller can
// give up at any time without a failure report.
TEST(NetClient, ConnectingToASilentServerHoldsUpNothing) {
    NetTest::SilentServer silent;
    LoopbackPeer peer;
    // other is connected to a working peer before the attempt starts, so its traffic can be tested
    // while the attempt waits.
    NET::Client other;
    ASSERT_TRUE(other.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    LogWatch errors("_error.txt"), net("_netlog.txt");

    std::atomic<bool> giveUp{false};
    // Starts true, so a false value after join proves that Connect itself returned false.
    std::atomic<bool> connected{true};
    std::atomic<DWORD> endedAfter{0};
    NET::Client waiting;
    const DWORD start = GetTickCount();
    std::thread attempt([&] {
        // The third argument is a callback that Connect polls to learn whether the caller has
        // given up.
        connected = waiting.Connect("127.0.0.1", silent.Port(), [&] { return giveUp.load(); });
        endedAfter = GetTickCount() - start;
    });
    Sleep(300);
    EXPECT_EQ(endedAfter.load(), 0u) << "the attempt ended before it was given up";
    // Both ways of the other connection work while the attempt waits.
    EXPECT_TRUE(other.SendData("ping\n", 5));
    EXPECT_EQ(peer.ReadExactly(5), "ping\n");
    peer.Send("pong\n");
    // Data moving both ways on other during the wait shows the pending attempt holds up no other
    // socket.
    EXPECT_TRUE(WaitUntil([&] { return other.PendingBytes() == 5; }, 2000));
    const DWORD gaveUpAt = GetTickCount() - start;
    giveUp = true;
    attempt.join();
    EXPECT_FALSE(connected.load());
    EXPECT_FALSE(waiting.IsConnected());
    // The attempt must end within 3 s of the give-up, and neither log may show a failure.
    EXPECT_LT(endedAfter.load() - gaveUpAt, 3000u) << "the attempt went on after it was given up";
    EXPECT_EQ(errors.NewText(), "");
    EXPECT_EQ(net.NewText().find("Failed to connect"), std::string::npos);
}

// A given-up attempt leaves no socket behind: the system would go on asking the server for minutes,
// and a server that made room would take a connection that nobody reads. The client is as before the
// attempt: a later Connect works.
TEST(NetClient, AGivenUpAttemptClosesItsSocket) {
    // A server whose queue is full, as SilentServer's, but whose fillers and queue the test holds.
    NetTest::WinSock winsock;
    // Backlog 1 plus four nonblocking fillers leaves the queue full, so the client's request goes
    // unanswered. Each filler's local port is recorded so that it can be recognized at accept
    // time.
    int port = 0;
    const SOCKET listener = NetTest::BoundLoopbackSocket(&port);
    ASSERT_EQ(listen(listener, 1), 0);
    const sockaddr_in address = NetTest::LoopbackAddress(port);
    SOCKET fillers[4];
    std::set<int> fillerPorts;
    for (SOCKET& filler : fillers) {
        filler = socket(AF_INET, SOCK_STREAM, 0);
        u_long nonBlocking = 1;
        ioctlsocket(filler, FIONBIO, &nonBlocking);
        connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        sockaddr_in own;
        int length = sizeof own;
        getsockname(filler, reinterpret_cast<sockaddr*>(&own), &length);
        fillerPorts.insert(ntohs(own.sin_port));
    }
    Sleep(100);  // the queue fills

    LogWatch errors("_error.txt");
    NET::Client client;
    const DWORD start = GetTickCount();
    // The callback returns true at once, so Connect gives up immediately, returns false and
    // reports nothing.
    EXPECT_FALSE(client.Connect("127.0.0.1", port, [] { return true; }));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(errors.NewText(), "");

    // Room is made: the fillers go, and what they left in the queue is taken. The system asks again
    // 1 s and 3 s after an unanswered request: any other connection until then is the given-up one's.
    for (SOCKET filler : fillers) closesocket(filler);
    // The listener is watched for 3.5 s from the start, past the 3 s retry, and every accepted
    // connection must come from a filler port. waitMs drops to 0 once the window has passed, so
    // the loop ends at the next empty check.
    const DWORD watchMs = 3500;
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        const int waitMs = elapsed < watchMs ? static_cast<int>(watchMs - elapsed) : 0;
        if (!NetTest::WaitReadable(listener, waitMs)) break;
        sockaddr_in peer;
        int length = sizeof peer;
        const SOCKET accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
        if (accepted == INVALID_SOCKET) break;
        EXPECT_EQ(fillerPorts.count(ntohs(peer.sin_port)), 1u)
            << "the given-up attempt connected " << GetTickCount() - start << " ms after it began";
        closesocket(accepted);
    }
    closesocket(listener);

    // The same client object must connect normally afterwards, with no error text.
    LoopbackPeer peer;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port())) << errors.NewText();
    EXPECT_TRUE(peer.Accept());
    EXPECT_EQ(errors.NewText(), "");
}

// A host name is resolved, and the log shows it exactly as given rather than as an address.
TEST(NetClient, ConnectsByHostName) {
    LoopbackPeer peer;
    LogWatch net("_netlog.txt");
    NET::Client client;
    ASSERT_TRUE(client.Connect("localhost", peer.Port()));
    EXPECT_EQ(net.NewText(), "\nConnected to host \"localhost\" port " + std::to_string(peer.Port()) + "\n\n");
}

TEST(NetClient, SentDataLogHidesLoginsAndReadsNothingPastTheLength) {
    LoopbackPeer peer;
    NET::Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    LogWatch net("_netlog.txt"), errors("_error.txt");
    const std::string secret = "s3cretPW";
    struct Case {
        std::string data;
        int length;
        const char* logged;
    } cases[] = {
        {"connect alice " + secret + "\n", -1, "connect (NAME/PASS REMOVED FOR SECURITY)\n"},
        {"RC alice " + secret + "\n", -1, "RC (NAME/PASS REMOVED FOR SECURITY)\n"},
        {"RC x", -1, "RC (NAME/PASS REMOVED FOR SECURITY)\n"},
        {"RC ", -1, "RC "},
        {"conn", -1, "conn"},
        {"connect " + secret, 7, "connect"},  // 7 bytes: not a login line, and nothing past them is logged
        {"RC " + secret, 3, "RC "},
        {std::string("ab\0cd\n", 6), -1, "ab"},
        {"chat hello\n", 4, "chat"},
    };
    std::string expectedWire, expectedLog;
    for (const Case& c : cases) {
        int length = c.length < 0 ? static_cast<int>(c.data.size()) : c.length;
        EXPECT_TRUE(client.SendData(c.data.data(), length)) << c.logged;
        expectedWire.append(c.data.data(), length);
        expectedLog += std::string("{SENT TO SERVER}") + c.logged;
    }
    // Zero length and null data are rejected and add nothing to the wire or the log, which are
    // compared afterwards.
    EXPECT_FALSE(client.SendData("x", 0));
    EXPECT_FALSE(client.SendData(nullptr, 5));
    EXPECT_EQ(net.NewText(), expectedLog);
    EXPECT_EQ(errors.NewText(), "");
    // The peer must receive exactly the bytes of each call, unmasked. The two file scans then
    // confirm the password never reached either log.
    EXPECT_EQ(peer.ReadExactly(expectedWire.size()), expectedWire);
    EXPECT_EQ(testfiles::ReadBinary("_netlog.txt").find(secret), std::string::npos);
    EXPECT_EQ(testfiles::ReadBinary("_error.txt").find(secret), std::string::npos);
}

// With nothing pending, ReceiveData returns false, leaves out unchanged and writes no error.
TEST(NetClient, ReceivedDataIsLoggedAndHandedOutWhole) {
    LoopbackPeer peer;
    NET::Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    LogWatch net("_netlog.txt"), errors("_error.txt");
    std::vector<char> out = {'o', 'l', 'd'};
    EXPECT_FALSE(client.ReceiveData(out));  // nothing pending on a live connection: no report
    EXPECT_EQ(std::string(out.begin(), out.end()), "old");
    EXPECT_EQ(client.PendingBytes(), 0u);
    EXPECT_EQ(errors.NewText(), "");

    struct Case {
        std::string sent, logged;
    } cases[] = {
        {"abc", "abc\n"},  // no newline at the end: the log adds one
        {"line one\nline two\n", "line one\nline two\n"},
        {std::string("x\0y\n", 4), "xy\n"},  // NUL bytes leave the log only
        {std::string("\0", 1), "\n"},
    };
    for (const Case& c : cases) {
        peer.Send(c.sent);
        // Waits until the whole chunk is pending, so a single ReceiveData returns all of it.
        ASSERT_TRUE(WaitUntil([&] { return client.PendingBytes() == c.sent.size(); })) << client.PendingBytes();
        ASSERT_TRUE(client.ReceiveData(out));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.sent);
        EXPECT_EQ(net.NewText(), c.logged);
    }
}

// 300000 bytes follow a pattern that changes with i and i / 4096, so a lost, repeated or reordered
// block would not compare equal. The loop appends each ReceiveData result until the size is
// reached.
TEST(NetClient, LargeTransferArrivesInOrder) {
    LoopbackPeer peer;
    NET::Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    data.back() = '\n';
    peer.Send(data);
    std::string received;
    std::vector<char> out;
    ASSERT_TRUE(WaitUntil([&] {
        if (client.PendingBytes() && client.ReceiveData(out)) received.append(out.begin(), out.end());
        return received.size() >= data.size();
    }));
    EXPECT_TRUE(received == data);
}

// After the peer sends and closes, the client reports itself disconnected but keeps the 10 pending
// bytes. One ReceiveData hands them out without error. The next ReceiveData and SendData fail with
// not-connected reports, and PendingBytes is 0.
TEST(NetClient, BytesSentBeforeTheServerClosesAreDelivered) {
    LoopbackPeer peer;
    NET::Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    peer.Send("last line\n");
    peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return !client.IsConnected(); }));
    EXPECT_EQ(client.PendingBytes(), 10u);
    LogWatch errors("_error.txt");
    std::vector<char> out;
    ASSERT_TRUE(client.ReceiveData(out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "last line\n");
    EXPECT_EQ(errors.NewText(), "");

    EXPECT_FALSE(client.ReceiveData(out));
    std::string report = errors.NewText();
    EXPECT_EQ(
        report.rfind("Error: Attempt to receive data from server when not connected.\n  -attempt made from:\n", 0), 0u)
        << report;
    EXPECT_EQ(client.PendingBytes(), 0u);

    EXPECT_FALSE(client.SendData("x\n", 2));
    report = errors.NewText();
    EXPECT_EQ(report.rfind("Error: Attempt to send data to server when not connected.\n  -attempt made from:\n", 0), 0u)
        << report;
    client.Disconnect();  // already disconnected: nothing happens
    EXPECT_EQ(errors.NewText(), "");
}

// Bytes sent just before Disconnect must reach the peer in full, and the peer must then see the
// connection closed.
TEST(NetClient, DisconnectIsSeenByThePeer) {
    LoopbackPeer peer;
    NET::Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    client.SendData("bye\n", 4);
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(peer.ReadExactly(4), "bye\n");
    EXPECT_TRUE(peer.SeesClose());
}

}  // namespace

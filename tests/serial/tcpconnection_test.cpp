// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The connection to a serial device server on the system's sockets, against servers of
// the test's own on 127.0.0.1: bytes both ways unchanged, the end reported once and
// only after the bytes that came before it (in the port too), writes the server does
// not take yet kept in order, and each way a connection fails told apart.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "serial/networkserialport.h"
#include "serial/portmap.h"
#include "serial/tcpconnection.h"

namespace ktrv2::test {
namespace {

using Failure = TcpConnection::Failure;

QByteArray everyByte()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    return all;
}

class TcpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0)); }

    // Connects and returns the server's side of the connection.
    QTcpSocket* connectBoth(TcpConnection& c)
    {
        const TcpConnection::Outcome outcome =
            c.connectTo(QStringLiteral("127.0.0.1"), server_.serverPort(), 3000);
        EXPECT_TRUE(outcome.ok()) << outcome.text.toStdString();
        if (!server_.waitForNewConnection(3000)) return nullptr;
        return server_.nextPendingConnection();
    }

    QTcpServer server_;
};

TEST_F(TcpConnectionTest, BytesCrossBothWaysAndTheEndComesAfterThem)
{
    TcpConnection c;
    QByteArray got;
    int readable = 0;
    std::vector<QByteArray> ends; // what had arrived when each end was reported
    c.onReadable = [&] {
        ++readable;
        got += c.read();
    };
    c.onLost = [&](const TcpConnection::Outcome& why) {
        EXPECT_EQ(why.failure, Failure::closed);
        ends.push_back(got);
    };
    QTcpSocket* peer = connectBoth(c);
    ASSERT_NE(peer, nullptr);

    c.write(everyByte());
    QByteArray atServer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            atServer += peer->readAll();
            return atServer.size() >= 256;
        },
        3000));
    EXPECT_EQ(atServer, everyByte());

    // The server's last words and its end in one go: the words are read first.
    peer->write(everyByte());
    peer->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 3000));
    QTest::qWait(50);
    EXPECT_GE(readable, 1);
    EXPECT_EQ(got, everyByte());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], everyByte());
    EXPECT_FALSE(c.isConnected());
    c.write("late"); // nothing to write to: no crash, no report
    QTest::qWait(20);
    EXPECT_EQ(ends.size(), 1u);
}

// A server on a thread of its own, so that it acts while the test's thread is blocked
// (close() waits, a receive handler is busy): it takes one connection and runs `talk`
// on it, then closes it.
class ThreadServer {
public:
    explicit ThreadServer(std::function<void(int fd)> talk)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, talk] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            talk(fd);
            ::close(fd);
        });
    }
    ~ThreadServer()
    {
        ::shutdown(listener_, SHUT_RDWR); // ends an accept() still waiting
        join();
        ::close(listener_);
    }
    quint16 port() const { return port_; }
    void join()
    {
        if (thread_.joinable()) thread_.join();
    }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

TEST(TcpConnection, WhatTheServerDoesNotTakeYetIsKeptInOrderAndSentBeforeTheEnd)
{
    // The server reads nothing until told to, then everything up to the end.
    std::atomic<bool> reading{false};
    QByteArray got;
    ThreadServer server([&](int fd) {
        while (!reading)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            got.append(buffer, n);
    });
    ASSERT_NE(server.port(), 0);
    TcpConnection c;
    ASSERT_TRUE(c.connectTo(QStringLiteral("127.0.0.1"), server.port(), 3000).ok());
    QByteArray sent;
    for (int i = 0; sent.size() < (32 << 20); ++i)
        sent += QByteArray(4096, static_cast<char>('a' + i % 26));
    const QByteArray first = sent.left(sent.size() / 2), second = sent.mid(sent.size() / 2);

    c.write(first.left(1000));
    c.write(first.mid(1000));
    EXPECT_GT(c.bytesToWrite(), 0) << "the system took 16 MB at once: nothing was queued";
    // Sent from the event loop as the server takes it.
    reading = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.bytesToWrite() == 0; }, 10000));
    // Sent by close() before it ends the connection.
    c.write(second);
    c.close(10000);
    EXPECT_EQ(c.bytesToWrite(), 0);
    server.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

// The port on the connection: bytes that arrive together with the server's end while
// the program's receive handler is busy still reach the program, before the failure.
TEST(NetworkSerialPortEnd, TheServersLastBytesComeBeforeItsEnd)
{
    ThreadServer server([](int fd) {
        ::send(fd, "A", 1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::send(fd, "B", 1, 0);
    });
    ASSERT_NE(server.port(), 0);
    NetworkSerialPort port;
    PortMap map;
    ASSERT_TRUE(map.add(QStringLiteral("COM1=socket://127.0.0.1:%1").arg(server.port())).isEmpty());
    port.setPortMap(map);
    port.setDeviceName(QStringLiteral("COM1"));
    QByteArray got;
    QStringList failures;
    port.onRxChar = [&](int) {
        got += port.readWaitingText();
        // Busy without an event loop while "B" and the end arrive.
        if (got == "A") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    port.onFailure = [&](const QString& message) {
        failures << message;
        EXPECT_EQ(got, "AB") << "the end was reported before the bytes that came with it";
    };
    port.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 3000));
    QTest::qWait(50);
    EXPECT_EQ(got, "AB");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0],
              QStringLiteral("Connection closed by 127.0.0.1 port %1").arg(server.port()));
    EXPECT_FALSE(port.isOpen());
}

TEST_F(TcpConnectionTest, EachFailureToConnectIsToldApart)
{
    QTcpServer closed; // a port that nobody listens on once this is closed
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 freePort = closed.serverPort();
    closed.close();
    const struct {
        const char* what;
        QString host;
        quint16 port;
        Failure failure;
    } cases[] = {
        {"nobody listens", QStringLiteral("127.0.0.1"), freePort, Failure::refused},
        {"nobody listens (IPv6 loopback or none)", QStringLiteral("localhost"), freePort,
         Failure::refused},
        {"no such host", QStringLiteral("no-such-host.invalid"), 4001, Failure::unknownHost},
    };
    for (const auto& c : cases) {
        TcpConnection connection;
        const TcpConnection::Outcome outcome = connection.connectTo(c.host, c.port, 3000);
        EXPECT_EQ(outcome.failure, c.failure) << c.what << ": " << outcome.text.toStdString();
        EXPECT_FALSE(connection.isConnected()) << c.what;
    }
}

TEST_F(TcpConnectionTest, ProgressFollowsAConnectionMadeWithoutWaiting)
{
    using P = TcpConnection::Progress;
    TcpConnection c;
    EXPECT_EQ(c.progress(), P::idle);
    c.startConnect(QStringLiteral("localhost"), server_.serverPort());
    P p = P::pending;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (p = c.progress()) != P::pending; }, 3000));
    EXPECT_EQ(p, P::connected);
    EXPECT_TRUE(c.isConnected());
    EXPECT_TRUE(QTest::qWaitFor([this] { return server_.hasPendingConnections(); }, 1000));

    const quint16 port = server_.serverPort();
    c.abort();
    server_.close();
    c.startConnect(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (p = c.progress()) != P::pending; }, 3000));
    EXPECT_EQ(p, P::failed);
}

} // namespace
} // namespace ktrv2::test

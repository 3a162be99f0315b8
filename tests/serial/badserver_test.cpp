// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Network ports against servers that misbehave: each open ends with its own message
// while the others go on in the same event loop, and whatever a server sends, the
// port holds no more than its limits; after a flood the same open port reads again.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include "serial/networkserialport.h"
#include "serial/systemserialport.h"
#include "support/badservers.h"
#include "support/pty.h"

namespace ktrv2::test {
namespace {

// What a port may hold at most, whatever comes: the receive queue, the server's
// words kept for a message, one subnegotiation and the answers queued to a server
// that does not read.
constexpr qint64 heldLimit = ReceiveQueue::capacity + NetworkSerialPort::saidLimit + 64 +
                             NetworkSerialPort::answerQueueLimit;

TEST(BadServers, EveryOpenEndsWithItsOwnMessageAndTheBuffersStayBounded)
{
    const struct {
        Misbehaviour kind;
        const char* scheme;
        const char* message; // %1: the address
    } cases[] = {
        {Misbehaviour::floods, "rfc2217", "No answer from %1 within 3 s"},
        {Misbehaviour::neverAccepts, "rfc2217", "No answer from %1 within 3 s"},
        {Misbehaviour::neverAccepts, "socket", "No answer from %1 within 3 s"},
        {Misbehaviour::acceptsAndCloses, "rfc2217", "%1 closed the connection"},
        {Misbehaviour::trickles, "rfc2217", "No answer from %1 within 3 s"},
        {Misbehaviour::telnetNoise, "rfc2217", "No answer from %1 within 3 s"},
    };
    struct Open {
        std::unique_ptr<BadServer> server;
        std::unique_ptr<NetworkSerialPort> port;
        QString error;
        bool done = false;
        qint64 mostHeld = 0;
    };
    std::vector<Open> opens;
    for (const auto& c : cases) {
        Open o;
        o.server = std::make_unique<BadServer>(c.kind);
        o.port = std::make_unique<NetworkSerialPort>();
        PortMap map;
        map.map(1, o.server->url(c.scheme));
        o.port->setPortMap(map);
        o.port->setDeviceName(QStringLiteral("COM1"));
        opens.push_back(std::move(o));
    }
    // All at once, in one event loop: none waits for another.
    for (Open& o : opens)
        o.port->startOpen([&o](const std::exception_ptr& error) {
            o.done = true;
            try {
                if (error) std::rethrow_exception(error);
            } catch (const SerialError& e) {
                o.error = QString::fromUtf8(e.what());
            }
        });
    const auto allDone = [&] {
        for (Open& o : opens) {
            o.mostHeld = std::max(o.mostHeld, o.port->heldBytes());
            if (!o.done) return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(allDone, 3 * NetworkSerialPort::openWaitMs));
    for (std::size_t k = 0; k < opens.size(); ++k) {
        const Open& o = opens[k];
        const QString url = o.server->url(cases[k].scheme);
        SCOPED_TRACE(url.toStdString());
        EXPECT_FALSE(o.port->isOpen());
        EXPECT_EQ(o.error.toStdString(),
                  QStringLiteral("Can't open specified device %1 (%2)")
                      .arg(url, QString::fromLatin1(cases[k].message)
                                    .arg(QStringLiteral("127.0.0.1 port %1").arg(o.server->port())))
                      .toStdString());
        EXPECT_LE(o.mostHeld, heldLimit);
    }
}

// A line that floods and then falls quiet is read again: the receive queue leaves its
// resync. Over the network, and on a pseudo-terminal.
TEST(BadServers, AfterAFloodTheSameOpenPortReadsAgain)
{
    const QByteArray answer = "KT-RV2 V9.99\r";
    for (const bool network : {true, false}) {
        SCOPED_TRACE(network ? "network" : "pseudo-terminal");
        BadServer server(Misbehaviour::floods);
        Pty pty;
        std::atomic<bool> flooding{true};
        std::thread flooder;
        std::unique_ptr<SerialPort> port;
        PortMap map;
        if (network) {
            auto p = std::make_unique<NetworkSerialPort>();
            map.map(1, server.url("socket"));
            p->setPortMap(map);
            port = std::move(p);
        } else {
            map.map(1, pty.path);
            auto p = std::make_unique<SystemSerialPort>();
            p->setPortMap(map);
            port = std::move(p);
        }
        port->setDeviceName(QStringLiteral("COM1"));
        qint64 mostWaiting = 0;
        port->onRxChar = [&](int count) { mostWaiting = std::max<qint64>(mostWaiting, count); };
        port->open();
        if (!network)
            flooder = std::thread([&] {
                // Without blocking: the port reads only while this thread's owner
                // turns the event loop.
                ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
                const QByteArray chunk(4096, '\xFF');
                while (flooding)
                    if (::write(pty.master, chunk.constData(), chunk.size()) < 0) usleep(1000);
            });
        // Nobody reads during the flood: the queue overflows again and again.
        QTest::qWait(700);
        server.quiet();
        flooding = false;
        if (flooder.joinable()) flooder.join();
        EXPECT_LE(mostWaiting, ReceiveQueue::capacity);
        // Whatever was still on its way arrives and is dropped; then the line is quiet.
        QTest::qWait(1000);
        port->purgeRx();
        QTest::qWait(2 * ReceiveQueue::resyncQuietMs);
        if (network)
            server.sendToAll(answer);
        else
            pty.send(answer);
        QByteArray got;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                got += port->readWaitingText();
                return got.size() >= answer.size();
            },
            3000));
        EXPECT_EQ(got, answer);
        port->close();
        if (!network) ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) & ~O_NONBLOCK);
    }
}

// A server that agrees to everything, keeping what it hears: the open asks it once
// to purge both of its buffers; the purges before requests are not doubled.
TEST(GoodServer, TheOpenPurgesBothBuffersOnceAndRequestsDoNotRepeatIt)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* client = nullptr;
    QByteArray heard;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        client = server.nextPendingConnection();
        client->write(QByteArray("\xFF\xFD\x2C", 3)); // DO COM-PORT
        QObject::connect(client, &QTcpSocket::readyRead, [&] {
            const QByteArray in = client->readAll();
            heard += in;
            if (!in.contains(QByteArray("\xFF\xFA\x2C\x04", 4))) return;
            client->write(QByteArray("\xFF\xFA\x2C\x65\x00\x00\x25\x80\xFF\xF0"
                                     "\xFF\xFA\x2C\x66\x08\xFF\xF0"
                                     "\xFF\xFA\x2C\x67\x01\xFF\xF0"
                                     "\xFF\xFA\x2C\x68\x01\xFF\xF0",
                                     31));
        });
    });
    NetworkSerialPort port;
    PortMap map;
    map.map(1, QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort()));
    port.setPortMap(map);
    port.setDeviceName(QStringLiteral("COM1"));
    bool done = false;
    std::exception_ptr failure;
    port.startOpen([&](const std::exception_ptr& e) {
        done = true;
        failure = e;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, NetworkSerialPort::openWaitMs + 1000));
    ASSERT_FALSE(failure);
    ASSERT_TRUE(port.isOpen());
    const auto purges = [&](char which) {
        return heard.count(QByteArray("\xFF\xFA\x2C\x0C", 4) + which + QByteArray("\xFF\xF0", 2));
    };
    // Two purges in a row before a request (the device's and the protocol's own):
    // the server hears one, and after an answer came, one more.
    port.purgeRx();
    port.purgeRx();
    client->write("answer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.readWaitingText().isEmpty(); }, 2000));
    port.purgeRx();
    port.purgeRx();
    QTest::qWait(200);
    EXPECT_EQ(purges(3), 1) << heard.toHex(' ').toStdString();
    EXPECT_EQ(purges(1), 1) << heard.toHex(' ').toStdString();
    port.close();
}

} // namespace
} // namespace ktrv2::test

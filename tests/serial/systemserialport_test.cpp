// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The serial port on pseudo-terminals: the test holds the master side.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "serial/systemserialport.h"
#include "support/pty.h"

namespace ktrv2 {
namespace {

using test::Pty;

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void openAsCom1(SystemSerialPort& port, const QString& path)
{
    PortMap map;
    map.map(1, path);
    port.setPortMap(map);
    port.setDeviceName(QStringLiteral("COM1"));
    port.open();
}

// Queues writes (nobody reads the other end) until a further write of the block
// has to wait for room.
void fillTheLine(SystemSerialPort& port, const QByteArray& block)
{
    for (int i = 0; i < 1000 && port.bytesToSend() + block.size() <= SystemSerialPort::txQueueSize;
         ++i)
        ASSERT_TRUE(port.writeText(block));
    ASSERT_GT(port.bytesToSend() + block.size(), SystemSerialPort::txQueueSize);
}

class SystemSerialPortTest : public ::testing::Test {
protected:
    SystemSerialPortTest()
    {
        PortMap map;
        map.map(1, pty.path);
        map.map(2, QStringLiteral("/nonexistent/ktrv2-port"));
        map.map(3, QStringLiteral("/dev/null"));
        port.setPortMap(map);
        port.setDeviceName(QStringLiteral("COM1"));
        port.onRxChar = [this](int count) {
            counts.push_back(count);
            if (onRx) onRx(count);
        };
        port.onFailure = [this](const QString& message) { failures << message; };
    }

    std::string openError(const char* name)
    {
        port.setDeviceName(QString::fromLatin1(name));
        try {
            port.open();
        } catch (const SerialError& e) {
            EXPECT_FALSE(port.isOpen());
            return e.what();
        }
        return "opened";
    }

    Pty pty;
    SystemSerialPort port;
    std::vector<int> counts;
    std::function<void(int)> onRx;
    QStringList failures;
};

TEST_F(SystemSerialPortTest, OpenFailuresNameThePathAndTheSystemError)
{
    EXPECT_EQ(openError("COM2"), "Specified device not found (/nonexistent/ktrv2-port).");
    EXPECT_EQ(openError("COM3"),
              "Can't open specified device /dev/null (Error 25, Inappropriate ioctl for device)");

    // A port that another program holds is refused, not shared.
    SystemSerialPort other;
    openAsCom1(other, pty.path);
    EXPECT_EQ(openError("COM1"), "Can't open specified device " + pty.path.toStdString() +
                                     " (Error 16, Device or resource busy)");
}

TEST_F(SystemSerialPortTest, DeviceNameIsFixedWhileOpen)
{
    port.open();
    ASSERT_TRUE(port.isOpen());
    try {
        port.setDeviceName(QStringLiteral("COM2"));
        FAIL() << "renamed while open";
    } catch (const SerialError& e) {
        EXPECT_STREQ(e.what(), "Can't perform this operation while port is open");
    }
    EXPECT_THROW(port.open(), SerialError);
    EXPECT_EQ(port.deviceName(), QStringLiteral("COM1"));
    port.close();
    port.setDeviceName(QStringLiteral("COM2"));
    EXPECT_EQ(port.deviceName(), QStringLiteral("COM2"));
}

TEST_F(SystemSerialPortTest, ClosedPortDoesNothing)
{
    char buf[8];
    QElapsedTimer clock;
    clock.start();
    port.close();
    EXPECT_LT(clock.elapsed(), SystemSerialPort::closePauseMs);
    EXPECT_FALSE(port.writeText("!V\r"));
    EXPECT_EQ(port.writeBytes("!V\r", 3), 0);
    EXPECT_EQ(port.readBytes(buf, 8), 0);
    EXPECT_EQ(port.readWaitingText(), QByteArray());
    port.purgeRx();
    port.setRts(true);
    EXPECT_EQ(pty.received(), QByteArray());
}

TEST_F(SystemSerialPortTest, WritesEveryByteInOrderAndRtsIsQuietOnAPseudoTerminal)
{
    port.open();
    port.setRts(true); // a pseudo-terminal has no RTS line: nothing to report
    port.setRts(false);
    const QByteArray frame("!C\x00\r\x0d\xff", 6);
    EXPECT_TRUE(port.writeText("!R0\r"));
    EXPECT_EQ(port.writeBytes(frame.constData(), static_cast<int>(frame.size())), 6);
    QByteArray got;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (got += pty.received()).size() >= 10; }, 2000));
    EXPECT_EQ(got, QByteArray("!R0\r") + frame);
    QTest::qWait(50);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString();
    EXPECT_TRUE(port.isOpen());
}

TEST_F(SystemSerialPortTest, CountIncludesUnreadBytesAndComesOnlyWithNewBytes)
{
    port.open();
    pty.send(QByteArray(30, 'a'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }, 2000));
    EXPECT_EQ(counts, std::vector<int>{30});
    QTest::qWait(50);
    EXPECT_EQ(counts.size(), 1u); // left unread: no further event by itself

    pty.send(QByteArray(20, 'b'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 2; }, 2000));
    EXPECT_EQ(counts.back(), 50);
    char buf[53] = {};
    EXPECT_EQ(port.readBytes(buf, 53), 50);
    EXPECT_EQ(QByteArray(buf, 31), QByteArray(30, 'a') + 'b');

    pty.send("xyz");
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 3; }, 2000));
    EXPECT_EQ(counts.back(), 3);
    EXPECT_EQ(port.readWaitingText(), QByteArray("xyz"));
    EXPECT_EQ(port.readWaitingText(), QByteArray());

    pty.send("junk");
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 4; }, 2000));
    port.purgeRx();
    EXPECT_EQ(port.readBytes(buf, 4), 0);
}

TEST_F(SystemSerialPortTest, OverflowDiscardsAllThatWaitsAndStartsAgainAfterAQuietLine)
{
    port.open();
    // Nobody reads. A chunk that does not fit throws away the queue as well: keeping
    // the older bytes would join them to whatever comes after the lost ones.
    // The line may hand the bytes over in pieces; each event counts all that waits.
    pty.send(QByteArray(3000, 'a'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty() && counts.back() == 3000; }, 2000));
    pty.send(QByteArray(3000, 'b'));
    QTest::qWait(2 * SystemSerialPort::resyncQuietMs + 50);
    EXPECT_EQ(port.readWaitingText(), QByteArray()); // nothing kept

    const std::size_t events = counts.size();
    pty.send("tail");
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == events + 1; }, 2000));
    EXPECT_EQ(counts.back(), 4);
    EXPECT_EQ(port.readWaitingText(), QByteArray("tail"));

    // A reader that takes 50 bytes an event keeps up with a stream it can hold.
    counts.clear();
    onRx = [this](int) {
        char buf[50];
        port.readBytes(buf, 50);
    };
    for (int i = 0; i < 20; ++i)
        pty.send(QByteArray(50, 'c'));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return port.readWaitingText().isEmpty() && counts.size() >= 1; }, 2000));
}

TEST_F(SystemSerialPortTest, NoNestedEventWhileTheHandlerWaitsInAModalLoop)
{
    port.open();
    int depth = 0;
    int maxDepth = 0;
    onRx = [&](int) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (counts.size() == 1) {
            // Like an error box: a nested event loop while more bytes arrive.
            pty.send("second");
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
        }
        --depth;
    };
    pty.send("first");
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 2; }, 2000));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(counts, (std::vector<int>{5, 11}));
}

TEST_F(SystemSerialPortTest, VanishedDeviceIsReportedOnceAndTheNextOpenRecovers)
{
    port.open();
    const double cpuBefore = cpuSeconds();
    pty.hangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 2000));
    QTest::qWait(500);
    // Reported once, reading stopped: no storm of reports, no busy loop.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0], QStringLiteral("Read error (5), Input/output error"));
    EXPECT_LT(cpuSeconds() - cpuBefore, 0.25);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.writeText("!V\r"));
    port.close();

    Pty again;
    openAsCom1(port, again.path);
    again.send("ok");
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.readWaitingText() == "ok"; }, 2000));
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(SystemSerialPortTest, FullSendQueueIsReportedAfterWaitingForRoom)
{
    port.open();
    // Nobody reads the other end: the line stops taking bytes, the send queue
    // fills, and a write that finds no room within a second is refused.
    const QByteArray block(1000, 'w');
    std::string error;
    int written = 0;
    for (int i = 0; i < 1000 && error.empty(); ++i) {
        try {
            EXPECT_TRUE(port.writeText(block));
            written += 1000;
        } catch (const SerialError& e) {
            error = e.what();
        }
    }
    EXPECT_EQ(error, "Output buffer is full. Please check comm status.");
    EXPECT_TRUE(port.isOpen());
    EXPECT_TRUE(failures.isEmpty());
    // Once the other end reads, there is room again.
    QByteArray drained;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (drained += pty.received()).size() >= written; }, 5000));
    EXPECT_TRUE(port.writeText(block));
}

// A handler that waits for room to send reads the line meanwhile; the event for
// those bytes still goes through the event loop, so a timer that has come due runs
// after at most one more event instead of waiting for the stream to stop. Each
// handler sends bytes that its own wait takes, and more right after it: those are
// seen waiting when the event loop next looks, as happens when a device keeps
// sending, so the order does not depend on the machine's load.
TEST_F(SystemSerialPortTest, TimersRunBetweenEventsWhenTheHandlerWaitsForRoom)
{
    port.open();
    const QByteArray block(1000, 'w');
    for (int i = 0; i < 1000; ++i) {
        try {
            port.writeText(block);
        } catch (const SerialError&) {
            break; // the line takes nothing more: every further write waits
        }
    }
    // The program runs its event loop with exec(), as here: an event loop driven
    // by processEvents() calls may rank timers otherwise.
    QEventLoop loop;
    std::vector<std::string> order;
    const auto seen = [&](const char* what) {
        order.push_back(what);
        if (order.size() >= 4) loop.quit();
    };
    QTimer due;
    due.setSingleShot(true);
    due.setInterval(0);
    QObject::connect(&due, &QTimer::timeout, [&] { seen("timer"); });
    onRx = [&](int) {
        seen("rx");
        port.readWaitingText();
        if (order.size() == 1) due.start();
        pty.send("data");
        try {
            port.writeText(block); // waits a second, reading "data" first
        } catch (const SerialError&) {
        }
        pty.send("more");
    };
    port.onFailure = [&](const QString& message) {
        failures << message;
        loop.quit();
    };
    QTimer guard; // only ends a run that would otherwise never end
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(60000);
    pty.send("data");
    loop.exec();
    onRx = nullptr;

    std::string events;
    for (const std::string& what : order)
        events += what + ' ';
    ASSERT_GE(order.size(), 4u) << "events seen: " << events
                                << "failures: " << failures.join(QChar(u'|')).toStdString();
    const auto timer = std::find(order.begin(), order.end(), "timer") - order.begin();
    EXPECT_LE(timer, 2) << "events seen: " << events;
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QChar(u'|')).toStdString();
}

// The port's read notifier acts on what the event loop saw before it dispatched
// anything else. When a queued call in that same turn takes the waiting bytes (a
// write that waits for room reads the line; a purge throws its input away), the
// notifier's read finds nothing, which QSerialPort reports as a read error carrying
// whatever errno an earlier call left behind. On a live line that is no failure and
// receiving goes on; a line that hung up meanwhile has failed, reported once.
TEST(SystemSerialPortStaleReadTest, ReadErrorIsAFailureOnlyOnADeadLine)
{
    enum Taker { waitForRoom, purge };
    struct Case {
        const char* name;
        Taker taker;
        int errnoLeftBehind;  // by a call that failed before the notifier's read
        bool hangUp;          // the other end goes away before the bytes are taken
        QByteArray kept;      // what the handler receives of the bytes taken
        std::string failures; // every failure reported, joined by '|'
    };
    const Case cases[] = {
        {"wait, after an ioctl a pseudo-terminal refuses", waitForRoom, ENOTTY, false, "late", ""},
        {"wait, after a refused write", waitForRoom, EAGAIN, false, "late", ""},
        // A stale EAGAIN also makes QSerialPort stop reading.
        {"purge, after a refused write", purge, EAGAIN, false, "", ""},
        {"wait on a line that hung up", waitForRoom, ENOTTY, true, "",
         "Read error (5), Input/output error"},
    };
    const QByteArray block(1000, 'w');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        SystemSerialPort port;
        QByteArray received;
        QStringList failures;
        port.onRxChar = [&](int) { received += port.readWaitingText(); };
        port.onFailure = [&](const QString& message) { failures << message; };
        openAsCom1(port, pty.path);
        fillTheLine(port, block);

        pty.send("late");
        bool taken = false;
        QMetaObject::invokeMethod(
            &port,
            [&] {
                if (c.hangUp) pty.hangUp();
                if (c.taker == purge) {
                    port.purgeRx();
                } else {
                    try {
                        port.writeText(block); // waits for room: reads "late" first
                    } catch (const SerialError&) {
                        // no room within the wait; what matters is that it read
                    }
                }
                errno = c.errnoLeftBehind;
                taken = true;
            },
            Qt::QueuedConnection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return taken; }, 5000));
        QTest::qWait(50); // events and failures are raised from the event loop
        EXPECT_EQ(failures.join(QChar(u'|')).toStdString(), c.failures);
        EXPECT_EQ(received.toStdString(), c.kept.toStdString());
        if (c.hangUp) {
            EXPECT_FALSE(port.isOpen());
            continue;
        }
        pty.send("next");
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.endsWith("next"); }, 2000))
            << received.constData();
        EXPECT_TRUE(port.isOpen());
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QChar(u'|')).toStdString();
    }
}

TEST_F(SystemSerialPortTest, ClosePausesAndStopsEvents)
{
    port.open();
    QElapsedTimer clock;
    clock.start();
    port.close();
    EXPECT_GE(clock.elapsed(), SystemSerialPort::closePauseMs);
    EXPECT_FALSE(port.isOpen());
    pty.send("late");
    QTest::qWait(50);
    EXPECT_TRUE(counts.empty());
}

} // namespace
} // namespace ktrv2

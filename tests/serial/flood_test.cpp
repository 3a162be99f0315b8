// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Floods far above line rate through the real serial layer on a pseudo-terminal into
// the reply receiver awaiting channel frames. Whatever the queue has to throw away,
// every record that is stored must be 50 bytes the line carried in one piece: a frame
// that was sent, or a window of the stream that happens to pass the frame checks.
// KTRV2_FLOOD_SECONDS sets the length of each flood (scripts/endurance.sh runs long
// ones); the figures are printed, nothing is timed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "boundary/boundary.h"
#include "protocol/protocol.h"
#include "serial/systemserialport.h"
#include "support/protocolhooks.h"
#include "support/pty.h"
#include "support/recorders.h"

namespace ktrv2 {
namespace {

enum class Flood { ValidFrames, Garbage, Mixed };

double floodSeconds()
{
    const char* env = std::getenv("KTRV2_FLOOD_SECONDS");
    const double s = env ? std::atof(env) : 0.0;
    return s > 0 ? s : 1.0;
}

std::string channelFrame(std::mt19937& rng)
{
    std::string f = "#C";
    f += static_cast<char>('0' + rng() % 4);
    for (int i = 0; i < 46; ++i)
        f += static_cast<char>(rng());
    f += '\r';
    return f;
}

// Writes bursts of the chosen kind as fast as the line takes them, with a quiet
// pause now and then, and keeps everything it wrote.
class Flooder {
public:
    Flooder(int fd, Flood kind, unsigned seed, double seconds)
        : fd_(fd), kind_(kind), rng_(seed), seconds_(seconds)
    {
    }
    void start()
    {
        thread_ = std::thread([this] { run(); });
    }
    void join() { thread_.join(); }
    std::function<void()> onDone; // called on the flooding thread
    const std::string& sent() const { return sent_; }

private:
    std::string burst()
    {
        std::string b;
        const std::size_t size = 50 + rng_() % 30000;
        while (b.size() < size) {
            // After a quiet line the device's answer starts at a frame.
            const unsigned pick = kind_ == Flood::ValidFrames || b.empty() ? 0
                                  : kind_ == Flood::Garbage                ? 1
                                                                           : rng_() % 3;
            if (pick == 0) {
                b += channelFrame(rng_);
            } else if (pick == 1) {
                const std::size_t n = 1 + rng_() % 200;
                for (std::size_t i = 0; i < n; ++i)
                    b += static_cast<char>(rng_());
            } else {
                b += channelFrame(rng_).substr(0, rng_() % 50); // a cut frame
            }
        }
        return b;
    }
    void writeAll(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            pollfd out{fd_, POLLOUT, 0};
            if (::poll(&out, 1, 100) <= 0) continue;
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        sent_ += bytes;
    }
    void run()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds_);
        while (std::chrono::steady_clock::now() < end) {
            writeAll(burst());
            if (pauses_ && rng_() % 3 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(150 + rng_() % 100));
        }
        if (onDone) onDone();
    }

    int fd_;
    Flood kind_;
    std::mt19937 rng_;
    double seconds_;
    bool pauses_ = std::getenv("KTRV2_FLOOD_NONSTOP") == nullptr;
    std::string sent_;
    std::thread thread_;
};

// How many 50-byte pieces of the stream pass the checks the receiver makes.
std::size_t passingWindows(const std::string& s)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i + 50 <= s.size(); ++i)
        if (s[i] == '#' && s[i + 1] == 'C' && s[i + 49] == '\r') ++n;
    return n;
}

// Counts the socket notifier's turns (the line being served) that come while a
// periodic timer is overdue.
class TurnsWhileDue : public QObject {
public:
    explicit TurnsWhileDue(int intervalMs) : interval_(intervalMs)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    void start() { sinceTick_.start(); }
    void fired()
    {
        latestMs = std::max(latestMs, sinceTick_.restart() - interval_);
        mostTurns = std::max(mostTurns, turns_);
        turns_ = 0;
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::SockAct && sinceTick_.isValid() &&
            sinceTick_.elapsed() > interval_)
            ++turns_;
        return QObject::eventFilter(watched, event);
    }

    qint64 latestMs = 0;
    int mostTurns = 0;

private:
    qint64 interval_;
    QElapsedTimer sinceTick_;
    int turns_ = 0;
};

class FloodTest : public ::testing::TestWithParam<Flood> {};

TEST_P(FloodTest, EveryStoredRecordWasSentInOnePiece)
{
    test::Pty pty;
    ASSERT_FALSE(pty.path.isEmpty());
    test::MessageBoxRecorder errors;
    SystemSerialPort port;
    PortMap map;
    map.map(1, pty.path);
    port.setPortMap(map);
    port.setDeviceName(QStringLiteral("COM1"));
    port.open();

    TChData chdata{};
    bool portopen = true;
    test::ListenerHooks hooks;
    Protocol proto(port, chdata, portopen, &hooks);
    port.onRxChar = [&](int count) { runUserAction([&] { proto.VaComm1RxChar(count); }); };
    std::vector<std::string> stored;
    hooks.onRecords = [&](int) {
        stored.emplace_back(reinterpret_cast<const char*>(proto.rxchanbuf().data()), 50);
    };
    // Awaiting channel frames for the whole flood: every frame that passes is stored.
    ProtocolTestPeer::setRxState(proto, rxChannel);

    // A timer ticking through the flood shows whether the event loop keeps giving
    // timers their turn: how late it fires, and how many times the loop served the
    // line while the timer was already due. The lateness depends on the machine's
    // load, the number of turns does not.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(20);
    TurnsWhileDue turns(tick.interval());
    QObject::connect(&tick, &QTimer::timeout, [&] { turns.fired(); });

    const unsigned seed = std::random_device{}();
    Flooder flooder(pty.master, GetParam(), seed, floodSeconds());
    QElapsedTimer clock;
    clock.start();
    turns.start();
    tick.start();
    // The program's own event loop, not a test's polling one, so that timers get
    // exactly the turns they get in the program.
    QEventLoop loop;
    flooder.onDone = [&loop] {
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    flooder.start();
    loop.exec();
    flooder.join();
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    tick.stop();
    QTest::qWait(2 * SystemSerialPort::resyncQuietMs);

    const std::string& sent = flooder.sent();
    int foreign = 0;
    for (const std::string& r : stored)
        if (sent.find(r) == std::string::npos) ++foreign;
    std::printf("flood seed %u: %.1f MB in %.2f s (%.0f times line rate), %zu passing "
                "windows sent, %zu stored, %d never sent; timer late by up to %lld ms, "
                "up to %d line turns while it was due\n",
                seed, static_cast<double>(sent.size()) / 1e6, seconds,
                static_cast<double>(sent.size()) / seconds / 960.0, passingWindows(sent),
                stored.size(), foreign, static_cast<long long>(turns.latestMs), turns.mostTurns);
    EXPECT_EQ(foreign, 0) << "seed " << seed;
    EXPECT_TRUE(errors.shown.empty());
    if (GetParam() != Flood::Garbage) {
        EXPECT_GT(stored.size(), 0u) << "nothing reached the checks";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FloodTest,
                         ::testing::Values(Flood::ValidFrames, Flood::Garbage, Flood::Mixed),
                         [](const auto& info) {
                             switch (info.param) {
                             case Flood::ValidFrames:
                                 return "ValidFrames";
                             case Flood::Garbage:
                                 return "Garbage";
                             default:
                                 return "Mixed";
                             }
                         });

} // namespace
} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ktrv2 against ports that misbehave: servers that flood, never accept or stay silent,
// and a pseudo-terminal that babbles. Each unit ends with its own message and exit
// code, a signal stops the run wherever it waits, and no port holds up another.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include "simulator/simulateddevice.h"
#include "support/badservers.h"
#include "support/cliprocess.h"
#include "support/pty.h"

namespace ktrv2::test {
namespace {

using sim::SimulatedDevice;

class Misbehaving : public ::testing::Test {
protected:
    QProcessEnvironment environment() const { return cliEnvironment(dir.filePath("config")); }
    CliResult run(const QStringList& args) { return runCli(args, environment()); }
    // Starts ktrv2, sends `signal` once `ready` holds, and waits for the end.
    CliResult runAndSignal(const QStringList& args, int signal, const std::function<bool()>& ready)
    {
        QProcess p;
        startCli(p, args, environment());
        EXPECT_TRUE(QTest::qWaitFor(ready, 10000));
        QTest::qWait(300); // well inside the wait
        const auto pid = static_cast<pid_t>(p.processId());
        EXPECT_GT(pid, 0) << "ended before the signal";
        if (pid > 0) ::kill(pid, signal);
        return finishCli(p);
    }

    QTemporaryDir dir;
};

// A pseudo-terminal whose far end writes 0xFF without pause until the test ends.
class BabblingLine {
public:
    BabblingLine()
    {
        ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] {
            const QByteArray chunk(4096, '\xFF');
            char drain[4096];
            while (running_) {
                while (::read(pty.master, drain, sizeof drain) > 0) {
                }
                if (::write(pty.master, chunk.constData(), chunk.size()) < 0) ::usleep(500);
            }
        });
    }
    ~BabblingLine()
    {
        running_ = false;
        thread_.join();
    }
    Pty pty;

private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// A reply that never ends fails at its limit; the port went on reading meanwhile
// (the unit's message comes from the device's own time limit, not a stalled loop).
TEST_F(Misbehaving, ABabblingLineFailsTheVersionAtItsLimit)
{
    BabblingLine line;
    const CliResult r = run({"-p", line.pty.path, "version"});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(r.err.toStdString(),
              QStringLiteral("ktrv2: %1: the answer to !V did not end within 1200 ms\n")
                  .arg(line.pty.path)
                  .toStdString());
    EXPECT_TRUE(r.out.isEmpty());
}

// A signal is acted on wherever the unit waits: during an open, a reply wait, or a
// flood. The unit is interrupted at that step and the exit code is the signal's.
TEST_F(Misbehaving, ASignalStopsTheRunWhereverItWaits)
{
    SimulatedDevice silent;
    ASSERT_TRUE(silent.start());
    silent.setFault(sim::Fault::NoAnswer);
    bool asked = false;
    QObject::connect(&silent, &SimulatedDevice::commandReceived, [&] { asked = true; });
    BadServer flooding(Misbehaviour::floods);
    BadServer neverAccepting(Misbehaviour::neverAccepts);
    BabblingLine babbling;

    const struct {
        QString port;
        QStringList command;
        int signal;
        std::function<bool()> ready;
        const char* step;
    } cases[] = {
        {flooding.url(), {"version"}, SIGTERM, [] { return true; }, "open"},
        {neverAccepting.url("socket"), {"read"}, SIGINT, [] { return true; }, "open"},
        {silent.devicePath(), {"version"}, SIGTERM, [&] { return asked; }, "version"},
        {babbling.pty.path, {"version"}, SIGINT, [] { return true; }, "version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        const CliResult r = runAndSignal(QStringList{"-p", c.port} + c.command, c.signal, c.ready);
        EXPECT_EQ(r.code, 128 + c.signal) << r.err.toStdString();
        EXPECT_EQ(r.err.toStdString(),
                  QStringLiteral("ktrv2: %1: stopped by %2 at %3; not touched\n")
                      .arg(c.port, c.signal == SIGINT ? "SIGINT" : "SIGTERM", c.step)
                      .toStdString());
    }
}

// A production line over servers that never answer and one good device: every unit
// opens at once, so the good one finishes first and each bad one fails on its own.
TEST_F(Misbehaving, SilentServersHoldUpNoOtherUnit)
{
    SimulatedDevice good;
    ASSERT_TRUE(good.start());
    std::vector<std::unique_ptr<BadServer>> servers;
    QStringList args;
    for (const Misbehaviour kind :
         {Misbehaviour::neverAccepts, Misbehaviour::neverAccepts, Misbehaviour::trickles,
          Misbehaviour::telnetNoise, Misbehaviour::floods}) {
        servers.push_back(std::make_unique<BadServer>(kind));
        args << "-p" << servers.back()->url();
    }
    args << "-p" << good.devicePath() << "version";
    const CliResult r = run(args);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(lines.front().startsWith(good.devicePath())) << r.out.toStdString();
    EXPECT_TRUE(lines.front().contains(" ok ")) << r.out.toStdString();
    for (const auto& s : servers)
        EXPECT_TRUE(
            r.out.contains(QStringLiteral("%1  failed").arg(s->url())) &&
            r.out.contains(
                QStringLiteral("No answer from 127.0.0.1 port %1 within 3 s").arg(s->port())))
            << s->url().toStdString() << "\n"
            << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("6 units: 1 ok, 5 failed")) << r.out.toStdString();
}

} // namespace
} // namespace ktrv2::test

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One program per device, whatever name it is opened by, and the line below an open
// error that says what to do about it.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "serial/openhint.h"
#include "serial/systemserialport.h"
#include "support/pty.h"

namespace ktrv2 {
namespace {

using test::Pty;

std::string openThrough(SystemSerialPort& port, const QString& path)
{
    PortMap map;
    map.map(1, path);
    port.setPortMap(map);
    port.setDeviceName(QStringLiteral("COM1"));
    try {
        port.open();
    } catch (const SerialError& e) {
        return e.what();
    }
    return "opened";
}

struct ProgramRun {
    int exitCode;
    QString err;
};

// PROGRAM ARGS, as another program on this machine; `asUser` runs it as that user
// with no groups of its own.
ProgramRun runProgram(const QString& program, const QStringList& args, const QString& asUser = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent")); // no remembered ports
    p.setProcessEnvironment(env);
    if (asUser.isEmpty()) {
        p.start(program, args);
    } else {
        p.start(QStringLiteral("setpriv"),
                QStringList{"--reuid=" + asUser, "--regid=" + QStringLiteral("nogroup"),
                            "--clear-groups", program} +
                    args);
    }
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

ProgramRun ktrv2(const QStringList& args, const QString& asUser = {})
{
    return runProgram(QStringLiteral(KTRV2_CLI), args, asUser);
}

// Root passes the checks some tests are about, so there the other program runs as
// `nobody`. False, with the reason, when that user cannot be had.
bool canRunAsNobody(std::string* why)
{
    if (runProgram(QStringLiteral("true"), {}, QStringLiteral("nobody")).exitCode == 0) return true;
    *why = "cannot run a program as the user nobody (setpriv, the user nobody or the group "
           "nogroup is missing)";
    return false;
}

TEST(OpenLock, TheSameDeviceUnderTwoNamesOpensOnce)
{
    Pty pty;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("by-id-name"));
    ASSERT_TRUE(QFile::link(pty.path, link));

    SystemSerialPort first;
    ASSERT_EQ(openThrough(first, link), "opened");
    SystemSerialPort second;
    EXPECT_EQ(openThrough(second, pty.path), "Can't open specified device " +
                                                 pty.path.toStdString() +
                                                 " (Error 16, Device or resource busy)");
    EXPECT_FALSE(second.isOpen());

    first.close();
    EXPECT_EQ(openThrough(second, link), "opened");
}

TEST(OpenLock, AnotherProgramIsRefusedAndToldWhoHoldsTheDevice)
{
    Pty pty;
    SystemSerialPort port;
    ASSERT_EQ(openThrough(port, pty.path), "opened");

    const ProgramRun run = ktrv2({QStringLiteral("-p"), pty.path, QStringLiteral("version")});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Can't open specified device " + pty.path +
                                 " (Error 16, Device or resource busy)\n"))
        << run.err.toStdString();
    // The second line names this test program, the one that holds the device.
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString self = QString::fromLocal8Bit(comm.readAll()).trimmed();
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("%1 is in use by %2 (process %3)").arg(pty.path, self).arg(::getpid())))
        << run.err.toStdString();
}

// The device open in this test program, unlocked, and locked by another program: the
// one named is the one whose lock refused the open, though this one comes first.
TEST(OpenLock, TheProgramHoldingTheLockIsNamedRatherThanAnotherOpener)
{
    Pty pty; // this program holds the device open
    QProcess locker;
    // flock takes the lock and, without forking, becomes the command: one process
    // holds the lock from start to end.
    locker.start(QStringLiteral("flock"), {QStringLiteral("--no-fork"), pty.path,
                                           QStringLiteral("sleep"), QStringLiteral("30")});
    ASSERT_TRUE(locker.waitForStarted());
    const QString pid = QString::number(locker.processId());
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QElapsedTimer clock;
    clock.start();
    // "sleep" once flock has locked the device and given way to the command.
    while (clock.elapsed() < 5000) {
        if (comm.open(QIODevice::ReadOnly)) {
            const bool locked = comm.readAll().trimmed() == "sleep";
            comm.close();
            if (locked) break;
        }
        QThread::msleep(5);
    }

    const ProgramRun run = ktrv2({QStringLiteral("-p"), pty.path, QStringLiteral("version")});
    locker.kill();
    locker.waitForFinished();
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("%1 is in use by sleep (process %2)\n").arg(pty.path, pid)))
        << run.err.toStdString();
}

// The lock table read from a stand-in for /proc: process 200 may hold a lock,
// process 100 has the device open. Only a lock held on the device's own node by a
// live process names its holder; anything else falls back to the opener.
TEST(OpenLock, OnlyALiveHoldersLockOnTheDeviceNodeNamesIt)
{
    Pty pty;
    struct stat node {};
    ASSERT_EQ(::stat(QFile::encodeName(pty.path).constData(), &node), 0);
    const QString dev = QStringLiteral("%1:%2")
                            .arg(::major(node.st_dev), 2, 16, QLatin1Char('0'))
                            .arg(::minor(node.st_dev), 2, 16, QLatin1Char('0'));
    const QString here = QStringLiteral("%1:%2").arg(dev).arg(node.st_ino);
    const QString elsewhere = QStringLiteral("%1:%2").arg(dev).arg(node.st_ino + 1);

    QTemporaryDir proc;
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(proc.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("100/fd")));
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("200/fd")));
    ASSERT_TRUE(QFile::link(pty.path, proc.filePath(QStringLiteral("100/fd/3"))));
    write(QStringLiteral("100/comm"), "socat\n");
    write(QStringLiteral("200/comm"), "minicom\n");

    const struct {
        QString locks;
        QString named;
    } cases[] = {
        {"1: FLOCK  ADVISORY  WRITE 200 " + here + " 0 EOF\n", "minicom (process 200)"},
        {"1: POSIX  ADVISORY  WRITE 200 " + here + " 0 EOF\n", "minicom (process 200)"},
        // A waiter holds nothing; another node's lock is not this device's.
        {"1: FLOCK  ADVISORY  WRITE 300 " + elsewhere + " 0 EOF\n1: -> FLOCK  ADVISORY  WRITE " +
             "200 " + here + " 0 EOF\n",
         "socat (process 100)"},
        // The locker is gone, or the lock belongs to an open file, not a process.
        {"1: FLOCK  ADVISORY  WRITE 300 " + here + " 0 EOF\n2: OFDLCK ADVISORY  WRITE -1 " + here +
             " 0 EOF\n",
         "socat (process 100)"},
        {"", "socat (process 100)"},
    };
    for (const auto& c : cases) {
        write(QStringLiteral("locks"), c.locks.toLatin1());
        EXPECT_EQ(deviceHolder(pty.path, proc.path()), c.named) << c.locks.toStdString();
    }
}

TEST(OpenLock, APermissionRefusalNamesTheGroupToJoin)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the device to another user";
    if (std::string why; !canRunAsNobody(&why)) GTEST_SKIP() << why;
    Pty pty;
    const QByteArray node = QFile::encodeName(pty.path);
    ASSERT_EQ(::chown(node.constData(), 0, 20), 0); // group 20: dialout on Debian
    ASSERT_EQ(::chmod(node.constData(), 0660), 0);

    const ProgramRun run = ktrv2({QStringLiteral("-p"), pty.path, QStringLiteral("version")},
                                 QStringLiteral("nobody"));
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Can't open specified device " + pty.path +
                                 " (Error 13, Permission denied)\n" + pty.path +
                                 " belongs to group dialout, which you are not in: sudo adduser "
                                 "nobody dialout, then log in again"))
        << run.err.toStdString();
}

// A program that takes no lock of any kind (a terminal program, `cat`) is turned
// away by the device's exclusive mode alone. Root passes that mode, so the other
// program runs as an ordinary user.
TEST(OpenLock, AProgramThatTakesNoLockIsTurnedAwayWhileTheDeviceIsHeld)
{
    const bool root = ::geteuid() == 0;
    if (std::string why; root && !canRunAsNobody(&why)) GTEST_SKIP() << "runs as root and " << why;
    Pty pty;
    ASSERT_EQ(::chmod(QFile::encodeName(pty.path).constData(), 0666), 0);
    // A plain open for reading and writing, as a terminal program does; the path is an
    // argument, never part of the script.
    const auto plainOpen = [&] {
        return runProgram(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("exec 3<>\"$1\""),
                           QStringLiteral("sh"), pty.path},
                          root ? QStringLiteral("nobody") : QString());
    };
    const ProgramRun free = plainOpen();
    ASSERT_EQ(free.exitCode, 0) << "the device must open while nothing holds it: "
                                << free.err.toStdString();

    SystemSerialPort port;
    ASSERT_EQ(openThrough(port, pty.path), "opened");
    const ProgramRun held = plainOpen();
    EXPECT_NE(held.exitCode, 0);
    EXPECT_TRUE(held.err.contains(QStringLiteral("Device or resource busy")))
        << held.err.toStdString();
}

} // namespace
} // namespace ktrv2

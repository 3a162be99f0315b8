// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One program per device, whatever name it is opened by, and the line below an open
// error that says what to do about it.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// `ktrv2 ARGS`, as another program on this machine; `asUser` runs it as that user
// with no groups of its own.
ProgramRun ktrv2(const QStringList& args, const QString& asUser = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent")); // no remembered ports
    p.setProcessEnvironment(env);
    if (asUser.isEmpty()) {
        p.start(QStringLiteral(KTRV2_CLI), args);
    } else {
        p.start(QStringLiteral("setpriv"),
                QStringList{"--reuid=" + asUser, "--regid=" + QStringLiteral("nogroup"),
                            "--clear-groups", QStringLiteral(KTRV2_CLI)} +
                    args);
    }
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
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

TEST(OpenLock, APermissionRefusalNamesTheGroupToJoin)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the device to another user";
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

} // namespace
} // namespace ktrv2

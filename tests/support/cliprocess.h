// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// ktrv2 run as a program by the tests (KTRV2_CLI is its path): its exit code, what it
// printed and how long it took.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace ktrv2::test {

struct CliResult {
    int code = -1; // -1: it crashed or was killed
    QString out;
    QString err;
    qint64 ms = 0;
};

// The environment with the settings folder at `config`, so that the user's own
// remembered port mappings stay out of the tests.
inline QProcessEnvironment cliEnvironment(const QString& config)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    return env;
}

inline void startCli(QProcess& p, const QStringList& args, const QProcessEnvironment& env)
{
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KTRV2_CLI), args);
    EXPECT_TRUE(p.waitForStarted(10000));
}

// Waits up to 30 s for the program started with startCli() to end.
inline CliResult finishCli(QProcess& p)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError()), clock.elapsed()};
}

inline CliResult runCli(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    startCli(p, args, env);
    return finishCli(p);
}

} // namespace ktrv2::test

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// main() for test programs that need a QApplication: real widgets on the offscreen
// platform, so no test needs a display.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifndef Q_OS_WIN
    // Settings go to a folder of the test program's own, also for the programs it
    // starts: Qt's file dialogs remember their folders in the user's configuration,
    // and a test may change nothing of the user's.
    const QTemporaryDir config(QDir::tempPath() + QStringLiteral("/ktrv2-test-config-XXXXXX"));
    if (!config.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName("ktrv2-setup");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

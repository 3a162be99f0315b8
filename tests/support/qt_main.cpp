// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// main() for test programs that need a QApplication: real widgets on the offscreen
// platform, so no test needs a display.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("ktrv2-setup");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

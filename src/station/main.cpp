// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ktrv2-station: read the command line, show the production-line window.
#include <QApplication>
#include <cstdio>

#include "station/commandline.h"
#include "station/stationwindow.h"

using namespace ktrv2::station;

int main(int argc, char** argv)
{
    StationArgs args;
    {
        // Parsed before any window system is touched, so --help works without a display.
        const QCoreApplication probe(argc, argv);
        const ArgsOutcome outcome =
            parseStationArgs(QCoreApplication::arguments(), QStringLiteral(KTRV2_VERSION), args);
        std::fputs(outcome.out.toLocal8Bit().constData(), stdout);
        std::fputs(outcome.err.toLocal8Bit().constData(), stderr);
        if (!outcome.run) return outcome.exitCode;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ktrv2-station"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KTRV2_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ktrv2.station"));
    StationWindow window;
    window.show();
    window.apply(args);
    return QApplication::exec();
}

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The production-line window against ktrv2: `load FILE --verify --report FILE` into
// 1, 16 and 32 paced simulated devices (`ktrv2-sim --paced`), through the window
// (Start clicked until the last row has its result and the report is written,
// offscreen) and through the whole ktrv2 process, start to exit.
// Usage: ktrv2-bench-station [runs per figure]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "bench/cli_runs.h"
#include "serial/portmap.h"
#include "station/stationwindow.h"

using namespace ktrv2;
using namespace ktrv2::bench;

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path())); // the user's settings stay
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString cli = QStringLiteral(KTRV2_CLI);

    PacedSimulators sims;
    if (!sims.start(32)) return 1;
    QTemporaryDir dir;
    const QString file = writeLoadFile(dir);

    station::StationWindow window([] { return std::vector<PortInfo>{}; });
    window.show();
    if (!window.openFile(file)) return 1;
    auto* start = window.findChild<QPushButton*>(QStringLiteral("Start"));
    // Both sides write a report, so both ask each device for its version text first.
    window.findChild<QLineEdit*>(QStringLiteral("Report"))
        ->setText(dir.filePath(QStringLiteral("window.csv")));

    std::printf(
        "load FILE --verify --report FILE, devices paced at 9600 baud, %d runs each; the window "
        "from the click on Start to the last row's result, ktrv2 start to exit; medians. CPU: "
        "user and system time, which a busy machine disturbs less than the time taken\n\n",
        runs);
    std::printf("%8s %14s %14s %14s %14s %14s %14s\n", "devices", "window ms", "ktrv2 ms",
                "window/ktrv2", "x 1 device", "window cpu ms", "ktrv2 cpu ms");
    double windowOne = 0;
    for (const int n : {1, 16, 32}) {
        QStringList args{cli};
        for (int k = 0; k < n; ++k) {
            args << QStringLiteral("-p") << sims.paths[k];
            window.addPort(sims.paths[k], true);
        }
        args << QStringLiteral("load") << file << QStringLiteral("--verify")
             << QStringLiteral("--report") << dir.filePath(QStringLiteral("ktrv2.csv"));
        std::vector<double> ours;
        std::vector<double> theirs;
        std::vector<double> ourCpu;
        std::vector<double> theirCpu;
        for (int r = 0; r < runs; ++r) {
            // The window's own event loop, as the program runs it: a test's polled
            // wait would turn it only every 10 ms.
            QEventLoop loop;
            QObject::connect(&window.station(), &station::Station::finished, &loop,
                             &QEventLoop::quit);
            rusage before{};
            ::getrusage(RUSAGE_SELF, &before);
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(start, Qt::LeftButton);
            if (window.station().running()) loop.exec();
            ours.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            rusage after{};
            ::getrusage(RUSAGE_SELF, &after);
            ourCpu.push_back(cpuMs(after) - cpuMs(before));
            const Run run = spawn(args);
            if (run.code != 0) {
                std::fprintf(stderr, "%d devices: ktrv2 ended with %d\n", n, run.code);
                return 1;
            }
            theirs.push_back(run.ms);
            theirCpu.push_back(run.cpuMs);
        }
        const double med = median(ours);
        if (n == 1) windowOne = med;
        std::printf("%8d %14.1f %14.1f %13.3fx %13.3fx %14.1f %14.1f\n", n, med, median(theirs),
                    med / median(theirs), med / windowOne, median(ourCpu), median(theirCpu));
    }
    std::printf("\ntargets: 16 devices through the window <= 1.05x ktrv2; 32 at once <= 1.15x "
                "the time of one\n");
    return 0;
}

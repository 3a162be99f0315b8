// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Production line figures: `ktrv2 load FILE --verify` into 1, 4, 16 and 32 simulated
// devices (`ktrv2-sim --paced`, each on its own pseudo-terminal), as a user runs it:
// the whole ktrv2 process, start to exit, next to the time a 9600-baud line needs for
// the bytes of one device's load and read-back, and ktrv2's peak memory.
// Usage: ktrv2-bench-line [runs per figure]
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "bench/cli_runs.h"

using namespace ktrv2;
using namespace ktrv2::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString cli = QStringLiteral(KTRV2_CLI);

    PacedSimulators sims;
    if (!sims.start(32)) return 1;
    QTemporaryDir dir;
    const QString file = writeLoadFile(dir);

    // Four "!C" of 50 bytes, then four "!R" of 4 bytes each answered by 50 bytes.
    constexpr int bytes = 4 * 50 + 4 * (4 + 50);
    const double lineMs = bytes * 10 * 1000.0 / 9600;

    std::vector<double> startup;
    for (int r = 0; r < runs; ++r)
        startup.push_back(spawn({cli, QStringLiteral("--version")}).ms);

    std::printf("ktrv2 load FILE --verify, devices paced at 9600 baud, %d runs each\n", runs);
    std::printf("line time of one device: %d bytes, %.1f ms; ktrv2 --version alone: median "
                "%.1f ms, fastest %.1f ms\n\n",
                bytes, lineMs, median(startup), *std::min_element(startup.begin(), startup.end()));
    std::printf("%8s %12s %12s %12s %12s %12s %10s\n", "devices", "median ms", "fastest ms",
                "x line", "x 1 device", "fastest x", "peak KiB");
    double one = 0;
    double oneFastest = 0;
    for (const int n : {1, 4, 16, 32}) {
        QStringList args{cli};
        for (int k = 0; k < n; ++k)
            args << QStringLiteral("-p") << sims.paths[k];
        args << QStringLiteral("load") << file << QStringLiteral("--verify");
        std::vector<double> times;
        long peak = 0;
        for (int r = 0; r < runs; ++r) {
            const Run run = spawn(args);
            if (run.code != 0) {
                std::fprintf(stderr, "%d devices: ktrv2 ended with %d\n", n, run.code);
                return 1;
            }
            times.push_back(run.ms);
            peak = std::max(peak, run.peakKb);
        }
        const double med = median(times);
        const double fastest = *std::min_element(times.begin(), times.end());
        if (n == 1) {
            one = med;
            oneFastest = fastest;
        }
        std::printf("%8d %12.1f %12.1f %11.3fx %11.3fx %11.3fx %10ld\n", n, med, fastest,
                    med / lineMs, med / one, fastest / oneFastest, peak);
    }
    std::printf("\ntargets: 1 device <= 1.10x line time; 32 devices <= 1.15x the time of one\n");

    return 0;
}

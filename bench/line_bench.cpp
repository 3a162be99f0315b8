// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Production line figures: `ktrv2 load FILE --verify` into 1, 4 and 16 simulated
// devices (`ktrv2-sim --paced`, each on its own pseudo-terminal), as a user runs it:
// the whole ktrv2 process, start to exit, next to the time a 9600-baud line needs for
// the bytes of one device's load and read-back, and ktrv2's peak memory.
// Usage: ktrv2-bench-line [runs per figure]
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "programs/settingsfile.h"
#include "simulator/simulateddevice.h"

extern char** environ;

using namespace ktrv2;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double ms = 0;
    long peakKb = 0;
    int code = -1;
};

// Runs a program to its end with its output thrown away; its time and peak memory.
Run spawn(const QStringList& args)
{
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Run run;
    const Clock::time_point t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&actions);
    run.peakKb = usage.ru_maxrss;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Simulator {
    QProcess process;
    QString path;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString cli = QStringLiteral(KTRV2_CLI);

    std::vector<std::unique_ptr<Simulator>> sims;
    for (int k = 0; k < 16; ++k) {
        auto sim = std::make_unique<Simulator>();
        sim->process.start(QStringLiteral(KTRV2_SIM), {QStringLiteral("--paced")});
        if (!sim->process.waitForStarted(5000) || !sim->process.waitForReadyRead(5000)) {
            std::fprintf(stderr, "ktrv2-sim did not start\n");
            return 1;
        }
        sim->path = QString::fromLocal8Bit(sim->process.readLine()).trimmed();
        sims.push_back(std::move(sim));
    }

    // A file that differs from what the devices hold, so each load changes them.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.KTR"));
    TChData chdata{};
    for (int ch = 0; ch < channelCount; ++ch) {
        chdata[static_cast<std::size_t>(ch)] = sim::defaultRecord(ch);
        chdata[static_cast<std::size_t>(ch)].current = static_cast<std::uint16_t>(1000 + ch);
    }
    saveSettingsFile(file, makeSettingsRecord(chdata, "bench"));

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
    for (const int n : {1, 4, 16}) {
        QStringList args{cli};
        for (int k = 0; k < n; ++k)
            args << QStringLiteral("-p") << sims[static_cast<std::size_t>(k)]->path;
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
    std::printf("\ntargets: 1 device <= 1.10x line time; 16 devices <= 1.15x the time of one\n");

    for (auto& sim : sims) {
        sim->process.terminate();
        sim->process.waitForFinished(5000);
    }
    return 0;
}

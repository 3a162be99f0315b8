// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What the ktrv2 benchmarks share: paced simulated devices, the settings file they
// load, and whole ktrv2 runs timed from start to exit.
#include <QProcess>
#include <QString>
#include <QStringList>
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

namespace ktrv2::bench {

struct Run {
    double ms = 0;
    long peakKb = 0;
    int code = -1;
};

// Runs a program to its end with its output thrown away; its time and peak memory.
inline Run spawn(const QStringList& args)
{
    using Clock = std::chrono::steady_clock;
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
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&actions);
    run.peakKb = usage.ru_maxrss;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `count` simulated devices at 9600 baud (`ktrv2-sim --paced`), each on its own
// pseudo-terminal; ended with the object.
class PacedSimulators {
public:
    bool start(int count)
    {
        for (int k = 0; k < count; ++k) {
            auto sim = std::make_unique<QProcess>();
            sim->start(QStringLiteral(KTRV2_SIM), {QStringLiteral("--paced")});
            if (!sim->waitForStarted(5000) || !sim->waitForReadyRead(5000)) {
                std::fprintf(stderr, "ktrv2-sim did not start\n");
                return false;
            }
            paths << QString::fromLocal8Bit(sim->readLine()).trimmed();
            processes_.push_back(std::move(sim));
        }
        return true;
    }
    ~PacedSimulators()
    {
        for (auto& sim : processes_) {
            sim->terminate();
            sim->waitForFinished(5000);
        }
    }

    QStringList paths;

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// A settings file that differs from what the devices hold, so each load changes them.
inline QString writeLoadFile(const QTemporaryDir& dir)
{
    const QString file = dir.filePath(QStringLiteral("bench.KTR"));
    TChData chdata{};
    for (int ch = 0; ch < channelCount; ++ch) {
        chdata[static_cast<std::size_t>(ch)] = sim::defaultRecord(ch);
        chdata[static_cast<std::size_t>(ch)].current = static_cast<std::uint16_t>(1000 + ch);
    }
    saveSettingsFile(file, makeSettingsRecord(chdata, "bench"));
    return file;
}

} // namespace ktrv2::bench

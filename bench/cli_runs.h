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
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "programs/settingsfile.h"
#include "simulator/simulateddevice.h"

extern char** environ;

namespace ktrv2::bench {

struct Run {
    double ms = 0;
    long peakKb = 0;
    double cpuMs = 0; // user and system time
    int code = -1;
};

inline double cpuMs(const rusage& usage)
{
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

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
    run.cpuMs = cpuMs(usage);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `count` simulated devices at 9600 baud (`ktrv2-sim --paced`), each on its own
// pseudo-terminal; ended with the object. Plain child processes rather than QProcess:
// a QProcess is watched by the event loop of the process that made it (its pipes and
// its exit), which would make a window timed in this process poll three more
// descriptors per device that the ktrv2 it is held against never sees.
class PacedSimulators {
public:
    bool start(int count)
    {
        for (int k = 0; k < count; ++k) {
            int out[2];
            if (::pipe(out) != 0) return false;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            posix_spawn_file_actions_addclose(&actions, out[0]);
            posix_spawn_file_actions_addclose(&actions, out[1]);
            char program[] = KTRV2_SIM;
            char paced[] = "--paced";
            char* argv[] = {program, paced, nullptr};
            pid_t pid = 0;
            const bool spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0;
            posix_spawn_file_actions_destroy(&actions);
            ::close(out[1]);
            if (spawned) pids_.push_back(pid);
            // The first line is the device's path; nothing more is written there.
            FILE* lines = ::fdopen(out[0], "r");
            char path[4096] = {};
            const bool read = lines && std::fgets(path, sizeof path, lines);
            if (lines)
                std::fclose(lines);
            else
                ::close(out[0]);
            if (!spawned || !read) {
                std::fprintf(stderr, "ktrv2-sim did not start\n");
                return false;
            }
            paths << QString::fromLocal8Bit(path).trimmed();
        }
        return true;
    }
    ~PacedSimulators()
    {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGTERM);
        for (const pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }

    QStringList paths;

private:
    std::vector<pid_t> pids_;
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

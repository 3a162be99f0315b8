// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up of the set-up program next to a bare Qt window with one button: the time
// from starting the process until its window is shown, and the process's peak
// memory. Each is run as a child process several times, alternating; the figures
// are medians.
//
//   ktrv2-bench-startup [runs]  (default 7)
//
// Without a display the children use Qt's offscreen platform.
#include <QApplication>
#include <QPushButton>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/mainwindow.h"
#include "controls/application.h"
#include "serial/systemserialport.h"

extern char** environ;

namespace {

// Child side: build the window, show it, report once it is exposed, and end.
void waitUntilShown(QWidget& window)
{
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents(); // the first paint
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
}

int runApp(int argc, char** argv)
{
    ktrv2::GuardedApplication app(argc, argv);
    ktrv2::SystemSerialPort port;
    ktrv2::TForm1 form(port);
    form.placeOnScreen();
    waitUntilShown(form);
    return 0;
}

int runBare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(986, 591);
    auto* button = new QPushButton(QStringLiteral("Button"), &window);
    button->move(8, 8);
    waitUntilShown(window);
    return 0;
}

struct Sample {
    double ms = 0;
    double cpuMs = 0; // user + system time of the whole child, its exit included
    long maxRssKb = 0;
};

// Parent side: one child run, timed from spawn to its "shown" line.
Sample runChild(const char* self, const char* mode)
{
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);

    char* const args[] = {const_cast<char*>(self), const_cast<char*>("--child"),
                          const_cast<char*>(mode), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, &actions, nullptr, args, environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFd[1]);

    std::string line;
    char c = 0;
    while (::read(pipeFd[0], &c, 1) == 1 && c != '\n')
        line += c;
    const auto shown = std::chrono::steady_clock::now();
    ::close(pipeFd[0]);

    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (line != "shown" || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %s failed\n", mode);
        std::exit(1);
    }
    const auto cpu = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return {std::chrono::duration<double, std::milli>(shown - start).count(),
            cpu(usage.ru_utime) + cpu(usage.ru_stime), usage.ru_maxrss};
}

template <class T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class T> T fastest(const std::vector<T>& v)
{
    return *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return std::strcmp(argv[2], "app") == 0 ? runApp(argc, argv) : runBare(argc, argv);

    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    runChild(argv[0], "bare"); // warm the file cache for both
    runChild(argv[0], "app");
    std::vector<double> appMs, bareMs, appCpu, bareCpu;
    std::vector<long> appKb, bareKb;
    for (int i = 0; i < runs; ++i) {
        const Sample b = runChild(argv[0], "bare");
        const Sample a = runChild(argv[0], "app");
        bareMs.push_back(b.ms);
        bareCpu.push_back(b.cpuMs);
        appCpu.push_back(a.cpuMs);
        bareKb.push_back(b.maxRssKb);
        appMs.push_back(a.ms);
        appKb.push_back(a.maxRssKb);
    }

    const double tApp = median(appMs), tBare = median(bareMs);
    const double cApp = median(appCpu), cBare = median(bareCpu);
    const long mApp = median(appKb), mBare = median(bareKb);
    std::printf("start-up until the window is shown, median of %d runs (platform: %s)\n", runs,
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "default");
    std::printf("%-28s %10s %10s %14s\n", "", "time ms", "CPU ms", "peak RSS KiB");
    std::printf("%-28s %10.1f %10.1f %14ld\n", "bare Qt window, one button", tBare, cBare, mBare);
    std::printf("%-28s %10.1f %10.1f %14ld\n", "ktrv2-setup main window", tApp, cApp, mApp);
    std::printf("%-28s %9.2fx %9.2fx %13.2fx   (targets: <= 1.15x time, <= 1.15x memory)\n",
                "ratio", tApp / tBare, cApp / cBare,
                static_cast<double>(mApp) / static_cast<double>(mBare));
    // On a shared machine the median moves with the load; the fastest run of each is
    // the one least disturbed.
    const double fApp = fastest(appMs), fBare = fastest(bareMs);
    std::printf("%-28s %10.1f %10s %14s\n", "fastest run, bare", fBare, "", "");
    std::printf("%-28s %10.1f %10s %14s\n", "fastest run, ktrv2-setup", fApp, "", "");
    std::printf("%-28s %9.2fx\n", "ratio of the fastest runs", fApp / fBare);
    std::printf("(CPU time runs to the child's exit, window teardown included: a check on\n"
                " the time figure that a loaded machine does not stretch)\n");
    return 0;
}

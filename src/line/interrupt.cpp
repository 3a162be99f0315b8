// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/interrupt.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QSocketNotifier>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ktrv2::line {

namespace {

// 0, or what came: the signal's number; on Windows the console event plus one.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);
// A stop requested by the program itself.
std::atomic<bool> stopRequested{false};

// What `caught` holds for a closed standard output or error: SIGPIPE's number, so
// that the exit code is the one a shell shows for a program a closed pipe ended.
constexpr int pipeClosed = 13;
// Standard output (1) and error (2): whether writing there failed for good.
std::atomic<bool> closedFds[3] = {false, false, false};
std::atomic<int> firstClosedFd{0};
// Before catchInterruptions(): a signal ends the program at once.
std::atomic<bool> endAtOnce{false};

// Notes `what` as the interruption, unless one came before; true when it is the
// first.
bool note(int what)
{
    int expected = 0;
    return caught.compare_exchange_strong(expected, what);
}

struct Listener {
    QPointer<QObject> context;
    std::function<void()> callback;
};

std::vector<Listener>& listeners()
{
    static std::vector<Listener> list;
    return list;
}

// Tells every listener, from the event loop.
void deliver()
{
    std::erase_if(listeners(), [](const Listener& l) { return !l.context; });
    const std::vector<Listener> now = listeners(); // a callback may add listeners
    for (const Listener& l : now)
        if (l.context) l.callback();
}

// From another thread, or from the program itself: the event loop delivers it.
void deliverLater()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &deliver, Qt::QueuedConnection);
}

#ifdef Q_OS_WIN

BOOL WINAPI onConsoleEvent(DWORD event)
{
    // A second event: the default handler ends the program at once.
    if (!note(static_cast<int>(event) + 1)) return FALSE;
    deliverLater();
    // Closing the console, logging off and shutting down end the process when this
    // handler returns: wait here while the run stops its units, writes its report
    // and returns from main, which ends the process (Windows allows a few seconds).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::Sleep(INFINITE);
    return TRUE;
}

void watchSignals() {}

void wake()
{
    deliverLater();
}

#else

const char* endProgram = "";

// A signal handler may only write to a pipe; the event loop reads it.
int wakeRead = -1;
int wakeWrite = -1;

void wake()
{
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &byte, 1);
    }
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGHUP:
        return "SIGHUP";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "SIGINT";
    }
}

// Only what a signal handler may call: write() and _exit().
void say(const char* text)
{
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

void onSignal(int signal)
{
    if (endAtOnce.load()) {
        say(endProgram);
        say(": stopped by ");
        say(signalName(signal));
        say(" before anything was sent\n");
        ::_exit(128 + signal);
    }
    if (note(signal)) {
        wake();
        return;
    }
    // The second one ends the program at once, as the signal would have.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Once there is an event loop: the pipe's read end wakes it.
void watchSignals()
{
    static std::unique_ptr<QSocketNotifier> notifier;
    if (notifier || wakeRead < 0 || !QCoreApplication::instance()) return;
    notifier = std::make_unique<QSocketNotifier>(wakeRead, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char bytes[16];
        while (::read(wakeRead, bytes, sizeof bytes) > 0) {
        }
        deliver();
    });
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { notifier.reset(); });
    if (caught.load() != 0) deliverLater(); // a signal before the loop was watched

    // A pipe's write end polls as an error once its reader has gone (and never as
    // readable before), so a closed pipe is found without waiting for a write.
    static std::unique_ptr<QSocketNotifier> pipes[3];
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) continue;
        pipes[fd] = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(pipes[fd].get(), &QSocketNotifier::activated, [fd] {
            pipes[fd]->setEnabled(false);
            closedOutput(fd);
        });
    }
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
        for (auto& p : pipes)
            p.reset();
    });
}

#endif

} // namespace

void endOnInterruption(const char* program)
{
#ifdef Q_OS_WIN
    Q_UNUSED(program);
    catchInterruptions();
#else
    endProgram = program;
    endAtOnce = true;
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
#endif
}

void catchInterruptions()
{
#ifdef Q_OS_WIN
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    if (wakeRead < 0) {
        int fds[2];
        if (::pipe(fds) == 0) {
            for (int fd : fds) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
            wakeRead = fds[0];
            wakeWrite = fds[1];
        }
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // reads and writes under way go on
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    endAtOnce = false;
    watchSignals(); // also a closed pipe, found while nothing is written
#endif
}

void closedOutput(int fd)
{
    if (fd != 1 && fd != 2) return;
    if (closedFds[fd].exchange(true)) return;
    if (endAtOnce.load()) std::_Exit(128 + pipeClosed); // nothing begun yet: as SIGPIPE would
    int expected = 0;
    firstClosedFd.compare_exchange_strong(expected, fd);
    if (note(pipeClosed)) wake();
}

bool outputClosed(int fd)
{
    return (fd == 1 || fd == 2) && closedFds[fd].load();
}

bool interrupted()
{
    return caught.load() != 0 || stopRequested.load();
}

void requestStop()
{
    if (stopRequested.exchange(true)) return;
    deliverLater();
}

void clearStop()
{
    stopRequested = false;
}

void onInterruption(QObject* context, std::function<void()> callback)
{
    listeners().push_back({context, std::move(callback)});
    watchSignals();
}

int interruptedExitCode()
{
    const int signal = caught.load();
    if (signal == pipeClosed) return 128 + pipeClosed;
#ifdef Q_OS_WIN
    return static_cast<int>(0xC000013AU); // STATUS_CONTROL_C_EXIT
#else
    return 128 + (signal != 0 ? signal : SIGINT);
#endif
}

QString interruptionName()
{
    const int what = caught.load();
    if (what == 0 && stopRequested.load()) return QStringLiteral("Stop");
    if (what == pipeClosed)
        return firstClosedFd.load() == 2 ? QStringLiteral("a closed standard error")
                                         : QStringLiteral("a closed standard output");
#ifdef Q_OS_WIN
    switch (what - 1) {
    case CTRL_C_EVENT:
        return QStringLiteral("Ctrl+C");
    case CTRL_BREAK_EVENT:
        return QStringLiteral("Ctrl+Break");
    case CTRL_CLOSE_EVENT:
        return QStringLiteral("closing the console");
    default:
        return QStringLiteral("the end of the session");
    }
#else
    return QString::fromLatin1(signalName(what));
#endif
}

} // namespace ktrv2::line

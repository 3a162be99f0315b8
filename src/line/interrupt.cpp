// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/interrupt.h"

#include <atomic>
#include <csignal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ktrv2::line {

namespace {

// 0, or what came: the signal's number; on Windows the console event plus one.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifdef Q_OS_WIN

BOOL WINAPI onConsoleEvent(DWORD event)
{
    int expected = 0;
    // A second event: the default handler ends the program at once.
    if (!caught.compare_exchange_strong(expected, static_cast<int>(event) + 1)) return FALSE;
    // Closing the console, logging off and shutting down end the process when this
    // handler returns: wait here while the run stops its units, writes its report
    // and returns from main, which ends the process (Windows allows a few seconds).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::Sleep(INFINITE);
    return TRUE;
}

#else

void onSignal(int signal)
{
    int expected = 0;
    if (caught.compare_exchange_strong(expected, signal)) return;
    // The second one ends the program at once, as the signal would have.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

#endif

} // namespace

void catchInterruptions()
{
#ifdef Q_OS_WIN
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // reads and writes under way go on
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool interrupted()
{
    return caught.load() != 0;
}

int interruptedExitCode()
{
#ifdef Q_OS_WIN
    return static_cast<int>(0xC000013AU); // STATUS_CONTROL_C_EXIT
#else
    return 128 + caught.load();
#endif
}

QString interruptionName()
{
    const int what = caught.load();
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
    return what == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
#endif
}

} // namespace ktrv2::line

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Stopping a run part-way without leaving a device in the middle of a frame. The
// first SIGINT, SIGTERM or SIGHUP (on Windows: Ctrl+C, Ctrl+Break, closing the
// console, logging off or shutting down), or a standard output or error whose
// reader has gone (a closed pipe), is only noted; every unit looks at the note at
// its next step and stops there, so the run can still print every unit's line and
// write its report. A second signal ends the program at once. A window's Stop
// button notes a stop the same way, without a signal.
#include <QString>
#include <functional>

class QObject;

namespace ktrv2::line {

// From the first line of main, before anything can hold the program up: a signal
// ends the program at once, with `message` and the signal's name on standard error
// ("ktrv2: stopped by SIGHUP before anything was sent") and the exit code
// interruptedExitCode() gives, until catchInterruptions() is called. SIGPIPE is
// ignored from now on: a write to a closed pipe fails instead (see closedOutput()).
// On Windows the same as catchInterruptions().
void endOnInterruption(const char* message);

// Catches the signals (console events) from now on: they are only noted.
void catchInterruptions();

// Tells that a write to standard output (fd 1) or error (fd 2) failed because its
// reader has gone: an interruption like a signal, exit code 141 (128 + SIGPIPE).
// A pipe's reader that goes away is also found without a write, once something
// listens (onInterruption).
void closedOutput(int fd);
// Whether a write to fd 1 or 2 failed, or its pipe's reader went away: nothing
// more is written there.
bool outputClosed(int fd);

// Whether an interruption came.
bool interrupted();

// Notes a stop as a signal would, for a program that stops its run from a button.
void requestStop();
// Forgets a requested stop, so that the next run can start. A signal is never
// forgotten.
void clearStop();

// Calls `callback` from the event loop, in `context`'s thread, each time an
// interruption or a stop request comes, so that a wait can end at once instead of
// at its time-out. The call ends with `context`.
void onInterruption(QObject* context, std::function<void()> callback);

// The exit code of a run that was interrupted: 128 + the signal's number (129 for
// SIGHUP, 130 for SIGINT, 141 for a closed output, 143 for SIGTERM); on Windows 0xC000013A, as for
// a console program ended by Ctrl+C.
int interruptedExitCode();

// "SIGINT", "SIGTERM", "SIGHUP", "a closed standard output" (on Windows "Ctrl+C"
// and so on); "Stop" for a requested stop.
QString interruptionName();

// Thrown by a unit that finds an interruption at a step boundary.
struct Interrupted {};

} // namespace ktrv2::line

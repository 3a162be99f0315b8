// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Stopping a run part-way without leaving a device in the middle of a frame. The
// first SIGINT or SIGTERM (on Windows: Ctrl+C, Ctrl+Break, closing the console,
// logging off or shutting down) is only noted; every unit looks at the note at its
// next step and stops there, so the run can still print every unit's line and
// write its report. A second one ends the program at once. A window's Stop button
// notes a stop the same way, without a signal.
#include <QString>
#include <functional>

class QObject;

namespace ktrv2::line {

// Catches the signals (console events) from now on.
void catchInterruptions();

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

// The exit code of a run that was interrupted: 128 + the signal's number (130 for
// SIGINT, 143 for SIGTERM); on Windows 0xC000013A, as for a console program ended
// by Ctrl+C.
int interruptedExitCode();

// "SIGINT", "SIGTERM" (on Windows "Ctrl+C" and so on); "Stop" for a requested stop.
QString interruptionName();

// Thrown by a unit that finds an interruption at a step boundary.
struct Interrupted {};

} // namespace ktrv2::line

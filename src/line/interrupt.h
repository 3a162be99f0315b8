// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Stopping a run part-way without leaving a device in the middle of a frame. The
// first SIGINT or SIGTERM (on Windows: Ctrl+C, Ctrl+Break, closing the console,
// logging off or shutting down) is only noted; every unit looks at the note at its
// next step and stops there, so the run can still print every unit's line and
// write its report. A second one ends the program at once.
#include <QString>

namespace ktrv2::line {

// Catches the signals (console events) from now on.
void catchInterruptions();

// Whether an interruption came.
bool interrupted();

// The exit code of a run that was interrupted: 128 + the signal's number (130 for
// SIGINT, 143 for SIGTERM); on Windows 0xC000013A, as for a console program ended
// by Ctrl+C.
int interruptedExitCode();

// "SIGINT", "SIGTERM" (on Windows "Ctrl+C" and so on).
QString interruptionName();

// Thrown by a unit that finds an interruption at a step boundary.
struct Interrupted {};

} // namespace ktrv2::line

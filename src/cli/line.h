// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A production line from the command line: a line per unit is printed as it
// finishes; on a terminal a status line per running unit stays below them while
// the run lasts.
#include <QString>
#include <QStringList>

#include "cli/commands.h"

namespace ktrv2::cli {

// Runs `command` on every port of options.ports, printing to `out` (and a report
// that cannot be written to `err`). `live`: `out` is a terminal.
// Returns the exit code: 0 when every unit succeeded, else the highest a unit's own
// single run would have ended with. Throws Failure for a command line that cannot be
// used.
int runLine(const QString& command, const QStringList& args, const Options& options,
            const Output& out, const Output& err, bool live);

// Whether standard output is a terminal that takes cursor movements.
bool outputIsTerminal();

} // namespace ktrv2::cli

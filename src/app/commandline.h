// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The command line: `--port COMn=PATH` (repeatable; an empty PATH forgets the
// mapping), `--simulate`, `--list-ports`, `--trace FILE`, `--no-reconnect`, `--help`,
// `--version`, and at most one settings file to load at start.
#include <QString>
#include <QStringList>

#include "serial/portmap.h"

namespace ktrv2 {

class ProgramGroup;

struct CommandLine {
    PortMap ports;           // holds the remembered mappings before parsing, if any
    bool portsGiven = false; // at least one --port: remember the resulting mappings
    bool simulate = false;
    bool listPorts = false;
    bool reconnect = true; // --no-reconnect: a lost line is not watched for
    QString trace;         // --trace FILE: the serial traffic goes there (empty: no trace)
    QString file;          // the settings file to load at start, as given (empty: none)
};

struct CommandLineOutcome {
    bool run = true; // false: print and end with exitCode
    int exitCode = 0;
    QString out; // for standard output (help, version)
    QString err; // for standard error (what was wrong)
};

// Exit code for a command line that cannot be used.
constexpr int usageExitCode = 2;

// arguments: as QCoreApplication::arguments(), the program's path first.
CommandLineOutcome parseCommandLine(const QStringList& arguments, const QString& version,
                                    CommandLine& line);

// Loads the settings file named on the command line as "Load From File" loads a
// chosen one: same records, redraw and error box, and the file dialogs then open
// in its folder. A file that is missing or broken leaves the window as it started.
// Does nothing when no file was named.
void loadFileArgument(ProgramGroup& programs, const CommandLine& line);

} // namespace ktrv2

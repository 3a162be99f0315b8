#pragma once
// The command line: `--port COMn=PATH` (repeatable; an empty PATH forgets the
// mapping), `--simulate`, `--list-ports`, `--trace FILE`, `--no-reconnect`, `--help`,
// `--version`.
#include <QString>
#include <QStringList>

#include "serial/portmap.h"

namespace ktrv2 {

struct CommandLine {
    PortMap ports;           // holds the remembered mappings before parsing, if any
    bool portsGiven = false; // at least one --port: remember the resulting mappings
    bool simulate = false;
    bool listPorts = false;
    bool reconnect = true; // --no-reconnect: a lost line is not watched for
    QString trace;         // --trace FILE: the serial traffic goes there (empty: no trace)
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

} // namespace ktrv2

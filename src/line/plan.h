// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What a run will do, decided before any port is opened: the command's arguments
// checked, the files it needs read, and the job each unit will run.
#include <QString>
#include <QStringList>

#include "line/unit.h"
#include "serial/portmap.h"
#include "serial/trace.h"

namespace ktrv2::line {

struct Options {
    QString port;      // -p: a path or COMn
    QStringList ports; // every port of a production line: each -p, then --ports FILE
    bool line = false; // a production line: file names are patterns
    PortMap map;       // --map COMn=PATH
    Trace* trace = nullptr;
    QString tracePattern; // a production line's --trace, with {port} or {serial}
    bool json = false;
    bool verify = false;
    bool nameSet = false; // --name given
    QString name;
    QString out;         // save --out PATTERN
    QString backup;      // load --backup DIR
    QString report;      // --report FILE (.csv or .json)
    QString commandLine; // the command and its arguments, as the report records it
};

// A device command with its arguments checked: what it does on each unit.
struct Plan {
    bool device = true;        // needs a device (a diff of two files does not)
    bool readsVersion = false; // reads the device's version text itself
    QStringList writes;        // file name patterns each unit writes; no two may meet
    QString program;           // the program name the command gives each unit, if any
    JobFactory job;
};

// The commands that run on a device (and diff). Checks the arguments and reads the
// files the command needs, before any port is opened. Throws Failure.
Plan planCommand(const QString& command, const QStringList& args, const Options& options);
// The commands that need no device at all: ports, show.
bool isLocalCommand(const QString& command);

// The job each unit runs: the plan's, after the version text when a report needs it.
JobFactory unitJob(const Plan& plan, const Options& options);

// A usage error of `command`, with its usage line. Throws Failure.
[[noreturn]] void usage(const QString& command, const QString& message);

// A usage error unless `args` holds min to max arguments. Throws Failure.
void expectCount(const QString& command, const QStringList& args, qsizetype min, qsizetype max);

// The command as a report records it: its arguments and the options that shape it.
QString recordedCommand(const QString& command, const QStringList& args, const Options& options);

// {time} of this run: yyyyMMdd-HHmmss, local time.
QString runTime();

} // namespace ktrv2::line

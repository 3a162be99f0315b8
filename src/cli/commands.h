#pragma once
// The commands of `ktrv2`. Each prints to `out` and throws Failure when it fails.
#include <QString>
#include <QStringList>
#include <functional>

#include "serial/portmap.h"
#include "serial/trace.h"

namespace ktrv2::cli {

struct Options {
    QString port; // -p: a path or COMn
    PortMap map;  // --map COMn=PATH
    Trace* trace = nullptr;
    bool json = false;
    bool verify = false;
    bool nameSet = false; // --name given
    QString name;
};

using Output = std::function<void(const QString&)>;

// Runs `command` with its arguments. Throws Failure.
void runCommand(const QString& command, const QStringList& args, const Options& options,
                const Output& out);

// The commands' names and one-line summaries, for `ktrv2 --help`.
QString commandSummary();
// The help of one command; empty for an unknown one.
QString commandHelp(const QString& command);

} // namespace ktrv2::cli

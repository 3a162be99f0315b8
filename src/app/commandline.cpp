// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/commandline.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include "about.h"

#include "boundary/boundary.h"
#include "programs/programgroup.h"

namespace ktrv2 {

// Turns the argument list into settings for the start and does not print or exit itself: help,
// version and error texts travel back in the returned outcome with an exit code. The parameter
// line is both input and output. It comes in with the port mappings known so far and is written
// only after every check has passed, so help, version and a usage error leave it as it was.
// loadFileArgument() is the later step that hands the file name kept in line to the program group.
CommandLineOutcome parseCommandLine(const QStringList& arguments, const QString& version,
                                    CommandLine& line)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Set-up program for the KT-RV2 4-channel current generator."));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Open PATH when COMn (COM1 to COM8) is chosen; may be repeated. "
                       "The mapping is remembered for later starts; an empty PATH "
                       "(COMn=) forgets it. Without one, COMn is /dev/ttyS(n-1)."),
        QStringLiteral("COMn=PATH"));
    const QCommandLineOption simulateOption(
        QStringLiteral("simulate"),
        QStringLiteral("Start a simulated KT-RV2 and put it behind COM1."));
    const QCommandLineOption listPortsOption(
        QStringLiteral("list-ports"),
        QStringLiteral("List the serial ports found (path, description, maker, serial "
                       "number; tab-separated, one a line) and exit."));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Show the version and exit."));
    parser.addOption(portOption);
    parser.addOption(simulateOption);
    parser.addOption(listPortsOption);
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Write every byte sent to and received from the device to FILE, "
                       "with times, hex and text."),
        QStringLiteral("FILE"));
    parser.addOption(traceOption);
    const QCommandLineOption noReconnectOption(
        QStringLiteral("no-reconnect"),
        QStringLiteral("When the line to the device is lost, do not watch for it to come "
                       "back and open it again."));
    parser.addOption(noReconnectOption);
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    // The brackets only mark the name as optional in the help text; the parser accepts any number
    // of names, so the count is checked further down.
    parser.addPositionalArgument(
        QStringLiteral("SETTINGS-FILE"),
        QStringLiteral("A settings file (.KTR) to load into the channel panels at start, "
                       "as \"Load From File\" loads it; \".KTR\" is added to a name "
                       "without an extension. No port is open then, so nothing is sent. "
                       "Put -- before a name that starts with \"-\"."),
        QStringLiteral("[SETTINGS-FILE]"));

    // Messages begin with the name the program was called by, without its directory; first() needs
    // a list that is not empty.
    const QString program = arguments.isEmpty() ? QStringLiteral("ktrv2-setup")
                                                : QFileInfo(arguments.first()).fileName();
    const auto usageError = [&](const QString& message) {
        CommandLineOutcome o;
        o.run = false;
        o.exitCode = usageExitCode;
        o.err = program + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + program +
                QStringLiteral(" --help' for the options.\n");
        return o;
    };

    // Must come before any isSet() or value(). An unknown option is an error even next to --help.
    if (!parser.parse(arguments)) return usageError(parser.errorText());
    // Answered before the file count and the mappings are checked, so a bad --port does not stand
    // in the way of the help.
    if (parser.isSet(helpOption)) return {false, 0, parser.helpText(), {}};
    if (parser.isSet(versionOption))
        return {false,
                0,
                program + QStringLiteral(" ") + version + QStringLiteral("\n" KTRV2_ABOUT_TEXT),
                {}};
    // One window holds one file: a second name is a mistake, not a choice.
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usageError(
            QStringLiteral("Only one settings file can be opened; \"%1\" is one too many")
                .arg(files.at(1)));

    // Checked in full before the remembered mappings change at all.
    PortMap ports = line.ports;
    for (const QString& mapping : parser.values(portOption)) {
        // add() answers with an empty string on success. If the second of two mappings is bad, the
        // first is dropped with this copy and line.ports stays whole.
        const QString error = ports.add(mapping);
        if (!error.isEmpty()) return usageError(error);
    }
    line.ports = ports;
    line.portsGiven = parser.isSet(portOption);
    line.simulate = parser.isSet(simulateOption);
    line.listPorts = parser.isSet(listPortsOption);
    line.trace = parser.value(traceOption);
    line.reconnect = !parser.isSet(noReconnectOption);
    // value(0) gives an empty string when no name was typed, where at(0) would be out of range;
    // loadFileArgument() tests for that.
    line.file = files.value(0);
    return {};
}

// Passes the name on as typed; a start without a file leaves the programs alone.
void loadFileArgument(ProgramGroup& programs, const CommandLine& line)
{
    if (line.file.isEmpty()) return;
    runUserAction([&] { programs.loadFile(line.file); });
}

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/commandline.h"

#include <QCommandLineParser>

#include "line/failure.h"
#include "line/run.h"
#include "station/station.h"

namespace ktrv2::station {

// Ends in one of three ways: `run` set and `args` filled, text in `out` with exit code 0 for help
// or version, or text in `err` with an error's exit code. `args` is filled as the checks go along,
// so after an error it may be half written; the caller has to look at `run` before using it.
ArgsOutcome parseStationArgs(const QStringList& arguments, const QString& version,
                             StationArgs& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("KT-RV2 production line: one settings file loaded onto the devices of "
                       "many ports at once, a row per unit and a report of the run."));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Tick PORT (a path, COMn or a network port); "
                                                 "may be repeated."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption ports(
        QStringLiteral("ports"),
        QStringLiteral("Tick every port listed in FILE (one a line, # comments), and only those."),
        QStringLiteral("FILE"));
    const QCommandLineOption backup(
        QStringLiteral("backup"),
        QStringLiteral("First save each device's records to DIR/{port}-{time}.KTR; a unit whose "
                       "backup fails is not loaded."),
        QStringLiteral("DIR"));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("Write each run, a row per unit, to FILE (CSV or JSON by its suffix, "
                       "{time} filled in), or to DIR/report-{time}.csv for a folder."),
        QStringLiteral("FILE|DIR"));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Start the run at once."));
    const QCommandLineOption continuous(
        QStringLiteral("continuous"),
        QStringLiteral("Hands-free: set up each device that answers on a ticked port, then wait "
                       "for the next one."));
    const QCommandLineOption lock(
        QStringLiteral("lock"),
        QStringLiteral("Lock the file, ports and options: only Start and Stop can be used. "
                       "Started without it, the window is unlocked."));
    // Help and version are plain options here because the text goes back to the caller in `out`.
    // parse(), unlike process(), neither prints nor exits, so both have to be tested by hand
    // below.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Show the version and exit."));
    parser.addOptions({port, ports, backup, report, start, continuous, lock, help, versionOption});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The settings file (.KTR) to load onto each unit."),
                                 QStringLiteral("[FILE]"));

    ArgsOutcome outcome;
    // Fills the shared outcome and returns a copy of it, so that a failed check is a single return
    // statement; `run` keeps its false.
    const auto usage = [&outcome](const QString& message) {
        outcome.err =
            QStringLiteral("ktrv2-station: %1\nTry 'ktrv2-station --help'.\n").arg(message);
        outcome.exitCode = line::exitUsage;
        return outcome;
    };
    // This comes before the help test, so an unknown option next to --help gives the usage error
    // and not the help.
    if (!parser.parse(arguments)) return usage(parser.errorText());
    // Tested ahead of the file count and the other values: --help with two files still prints the
    // help, and with --version given too, help wins.
    if (parser.isSet(help)) {
        outcome.out = parser.helpText();
        return outcome;
    }
    if (parser.isSet(versionOption)) {
        outcome.out = QStringLiteral("ktrv2-station %1\n").arg(version);
        return outcome;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) return usage(QStringLiteral("one settings file at a time"));
    // value(0) is an empty string when no file was named, which is accepted unless --start is
    // given.
    args.file = files.value(0);
    args.ports = parser.values(port);
    // The listed ports go after the -p ones wherever the options stood on the command line, and
    // duplicates are not removed here. Given --ports twice, value() takes the last FILE alone.
    if (parser.isSet(ports)) {
        try {
            args.ports += line::readPortList(parser.value(ports));
        } catch (const line::Failure& f) {
            // The command line itself was well formed, so the failure keeps its own exit code and
            // the hint at --help is left out.
            outcome.err = QStringLiteral("ktrv2-station: %1\n").arg(f.message);
            outcome.exitCode = f.exitCode;
            return outcome;
        }
    }
    // The flags keep apart what the values cannot: an option left out and one given an empty value
    // both read as an empty string.
    args.portsGiven = parser.isSet(port) || parser.isSet(ports);
    args.backupGiven = parser.isSet(backup);
    args.backup = parser.value(backup);
    args.reportGiven = parser.isSet(report);
    args.report = parser.value(report);
    // The check runs without --report too, on an empty string, so an empty value has to pass it or
    // every plain start would end here.
    if (const QString error = reportOptionError(args.report); !error.isEmpty()) return usage(error);
    args.start = parser.isSet(start);
    args.continuous = parser.isSet(continuous);
    args.lock = parser.isSet(lock);
    // Ports are not asked for here; startRun() has its own check that at least one is ticked.
    if (args.start && args.file.isEmpty())
        return usage(QStringLiteral("--start needs a settings file"));
    // Set only after the last check, so each earlier return leaves `run` false.
    outcome.run = true;
    return outcome;
}

} // namespace ktrv2::station

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/commands.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <vector>

#include "line/commandinfo.h"
#include "line/device.h"
#include "line/failure.h"
#include "line/fieldedit.h"
#include "line/interrupt.h"
#include "line/jobs.h"
#include "line/recordtext.h"
#include "line/report.h"
#include "serial/portlist.h"

namespace ktrv2::cli {

using namespace line;

namespace {

// What every device command does with several ports.
const char* const lineHelp =
    "\nSeveral ports (-p given more than once, or --ports FILE) run the command on\n"
    "every device at once, a line per unit as it finishes: port, result, seconds and,\n"
    "for a failure, the message a single run prints. --report FILE (.csv or .json)\n"
    "records each unit, one line each: what it did to its device (written channels,\n"
    "backup) and the step where it failed or stopped; FILE.journal holds each step\n"
    "while the run goes, and the next run with that report tells what one left holds.\n"
    "Exit code 0 only when every unit succeeded (a report that cannot be written: 1).\n"
    "SIGINT (Ctrl+C), SIGTERM, SIGHUP (the terminal closed) or a closed standard\n"
    "output or error (a pipe's reader gone) stops every unit before its next step,\n"
    "with no frame cut; each unit's line, the summary and the report follow, and the\n"
    "exit code is 130 (SIGINT), 143 (SIGTERM), 129 (SIGHUP) or 141 (closed output).\n"
    "A second signal ends at once.\n";

// Text output ends each line with a line feed, and with no ports it is empty rather than one blank
// line. The JSON form still holds a "ports" array then, with no elements.
void ports(const QStringList& args, const Options& options, const Output& out)
{
    expectCount("ports", args, 0, 0);
    if (!options.json) {
        // The same lines as ktrv2-setup --list-ports.
        const QStringList lines = listPortLines(stdoutPortLayout());
        out(lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        return;
    }
    QJsonArray list;
    for (const PortInfo& port : availablePorts())
        list.append(QJsonObject{{"path", port.path},
                                {"description", port.description},
                                {"maker", port.maker},
                                {"serialNumber", port.serialNumber}});
    out(QString::fromUtf8(QJsonDocument(QJsonObject{{"ports", list}}).toJson()));
}

// Works on the settings file alone, with no plan, event loop or journal. The Unit here has no port
// and only collects the printed text.
void show(const QStringList& args, const Options& options, const Output& out)
{
    expectCount("show", args, 1, 1);
    const TSettingsRecord file = loadFile(args[0]);
    const QByteArray name = fileProgramName(file);
    const QJsonObject program{{"name", nameJson(name)}};
    Unit unit;
    printRecords(unit, file.chdata, allChannels, program,
                 QStringLiteral("Program %1\n").arg(visibleText(shownName(name))), options);
    out(unit.text);
}

// A message for the terminal with the port by the text rule: a line feed in its
// name must not split the message's line.
QString shownPorts(QString message, const QString& port)
{
    const QString shown = visibleText(port);
    // Replaces the port wherever it occurs in the finished message, so the message must contain it
    // exactly as passed here, before visibleText changes it.
    if (shown != port) message.replace(port, shown);
    return message;
}

} // namespace

// Tells what a journal left by an earlier run holds, then starts this run's.
void beginJournal(Journal& journal, const Options& options, const Output& err,
                  const std::vector<Unit*>& units)
{
    const QString found = line::startJournal(journal, options.report, options.commandLine, units);
    // Goes to the error output, so the command's own output stays free of it.
    if (!found.isEmpty()) err(QStringLiteral("ktrv2: ") + found);
}

// Runs one command for at most one port. ports and show return early; every other command becomes
// a Plan, which runs as a single Unit inside a local event loop. The unit's text is printed first,
// then its outcome, any interruption and any report error are merged into one Failure, thrown only
// when the exit code is not 0.
void runCommand(const QString& command, const QStringList& args, const Options& options,
                const Output& out, const Output& err)
{
    try {
        if (command == "ports") return ports(args, options, out);
        if (command == "show") return show(args, options, out);
        // The plan comes before the port check because only the plan tells whether the command
        // needs a device.
        const Plan plan = planCommand(command, args, options);
        if (plan.device && options.port.isEmpty())
            usage(command, QStringLiteral("no port: give -p PORT"));
        Unit unit;
        unit.port = options.port;
        unit.program = plan.program;
        unit.trace = options.trace;
        unit.time = runTime();
        // The adapter's serial number is looked up only when something uses it: a report, or a
        // {serial} placeholder in what the plan writes.
        const bool needSerial =
            plan.device && (!options.report.isEmpty() ||
                            plan.writes.join(QString()).contains(QLatin1String("{serial}")));
        if (needSerial)
            unit.serial = adapterSerial(devicePathOf(options.port, options.map), availablePorts());

        Journal journal;
        // The journal has to be started before runUnit, as it holds the steps while the run goes.
        if (!options.report.isEmpty()) beginJournal(journal, options, err, {&unit});

        QEventLoop loop;
        runUnit(unit, plan.device, options.map, unitJob(plan, options), [&loop] { loop.quit(); });
        // The unit may finish inside runUnit. quit() then came before exec() and had no effect, so
        // entering the loop now would wait for an end that has already passed.
        if (!unit.finished) loop.exec();
        // Printed before the outcome is judged, so text gathered before a failure or a stop still
        // appears.
        if (!unit.text.isEmpty()) out(unit.text);

        Failure failure{unit.exitCode(), unit.failure ? unit.failure->message : QString()};
        // True when the unit left a trace: written channels, other changes or a backup. Only then
        // does a failure message get the extra line telling what was done.
        const bool changed = !unit.fate.written.isEmpty() || !unit.fate.changes.isEmpty() ||
                             !unit.fate.backup.isEmpty();
        // The order decides which outcome is told. A stopped unit comes first, then a failure with
        // its changes; a signal that came after the unit had finished replaces the result only
        // when there was no failure, so it never hides one.
        if (unit.stopped)
            failure.message = QStringLiteral("%1: stopped by %2 %3")
                                  .arg(unit.port, interruptionName(), unit.fateText());
        else if (unit.failure && changed)
            failure.message += QStringLiteral("\n  ") + unit.fateText();
        else if (interrupted() && !unit.failure)
            failure = {interruptedExitCode(),
                       QStringLiteral("%1: %2 came after the command had finished")
                           .arg(unit.port, interruptionName())};
        // The report is finished for failed and stopped units too. Its own error is added after an
        // existing message and sets the exit code only if that was 0, so a stop by SIGINT still
        // ends with 130.
        if (!options.report.isEmpty()) {
            const QString error =
                finishReport(journal, options.report, options.commandLine, {&unit});
            if (!error.isEmpty()) {
                if (!failure.message.isEmpty()) failure.message += QStringLiteral("\nktrv2: ");
                failure.message += error;
                if (failure.exitCode == 0) failure.exitCode = exitDevice;
            }
        }
        if (failure.exitCode != 0)
            throw Failure{failure.exitCode, shownPorts(failure.message, unit.port)};
    } catch (const SerialError& e) {
        // Takes the port from the options because the unit is out of scope here. The AppError case
        // below adds no port to its message.
        fail(exitDevice, shownPorts(QStringLiteral("%1: %2").arg(options.port,
                                                                 QString::fromStdString(e.what())),
                                    options.port));
    } catch (const AppError& e) {
        fail(exitDevice, QString::fromStdString(e.what()));
    }
}

QString commandSummary()
{
    QString text = QStringLiteral("Commands:\n");
    // The negative width left-aligns the name in 18 columns; a longer name is not cut but pushes
    // its summary to the right.
    for (const CommandInfo& c : commandInfos())
        text += QStringLiteral("  %1 %2\n")
                    .arg(QLatin1String(c.name), -18)
                    .arg(QLatin1String(c.summary));
    return text;
}

// Joins the help from the command table's parts and returns an empty string for an unknown
// command.
QString commandHelp(const QString& command)
{
    const CommandInfo* c = findCommand(command);
    if (!c) return {};
    QString summary = QLatin1String(c->summary);
    // Needs a summary that is not empty. The template below adds the full stop.
    summary[0] = summary[0].toUpper();
    QString text = QStringLiteral("Usage: ktrv2 %1\n\n%2.\n").arg(QLatin1String(c->usage), summary);
    // Tests the first character, so a command without details needs an empty string here, not a
    // null pointer.
    if (*c->details) text += QLatin1Char('\n') + QLatin1String(c->details);
    if (command == "set") text += QLatin1Char('\n') + fieldHelp();
    // No line feed is added here, unlike above, because lineHelp begins with its own.
    if (!isLocalCommand(command)) text += QLatin1String(lineHelp);
    return text;
}

} // namespace ktrv2::cli

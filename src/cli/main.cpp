// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ktrv2: the device from the command line. Exit code 0 on success, 1 when the
// device does not answer, answers a broken frame or a file fails, 2 for a command
// line that cannot be used, 129, 130 or 143 when SIGHUP, SIGINT or SIGTERM stopped
// it, 141 when its standard output or error was closed.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

#include "about.h"
#include "cli/commands.h"
#include "cli/line.h"
#include "line/commandinfo.h"
#include "line/failure.h"
#include "line/interrupt.h"
#include "line/report.h"
#include "line/run.h"

using namespace ktrv2;
using namespace ktrv2::cli;
using namespace ktrv2::line;

namespace {

// Writes to standard output or error. A reader that has gone (a closed pipe)
// stops the run as an interruption does, and nothing more is written there.
void write(std::FILE* stream, const QString& text)
{
    const int fd = stream == stderr ? 2 : 1;
    if (outputClosed(fd)) return;
    const QByteArray bytes = text.toUtf8();
    const auto size = static_cast<std::size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, stream) == size && std::fflush(stream) == 0) return;
    const int error = errno;
    std::clearerr(stream);
    if (error == EPIPE) closedOutput(fd);
}

// Prints a command's failure; a usage error ends with where to read more.
int failed(const Failure& f, const QString& command)
{
    QString text;
    if (!f.message.isEmpty()) text = QStringLiteral("ktrv2: %1\n").arg(f.message);
    if (f.exitCode == exitUsage)
        text += QStringLiteral("Try 'ktrv2 %1--help'.\n")
                    .arg(commandHelp(command).isEmpty() ? QString() : command + QLatin1Char(' '));
    write(stderr, text);
    return f.exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    // First of all: a signal from here until devices may be written ends the
    // program at once with its own exit code, whatever holds it up.
    endOnInterruption("ktrv2");
    // A file size limit makes a save fail with "Disk full" instead of ending the
    // program with a signal.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ktrv2"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KTRV2_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The KT-RV2 4-channel current generator from the command line."));
    const QCommandLineOption portOption(
        {QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("The device's port: a path (/dev/ttyUSB0), COM1 to COM8, or a serial "
                       "device server: rfc2217://HOST:PORT (Telnet, RFC 2217) or "
                       "socket://HOST:PORT (raw TCP). Given more than once, the command runs "
                       "on every port at once."),
        QStringLiteral("PORT"));
    const QCommandLineOption portsOption(
        QStringLiteral("ports"),
        QStringLiteral("Run the command on every port listed in FILE (one a line, # comments), "
                       "all at once, with a line per unit as it finishes."),
        QStringLiteral("FILE"));
    const QCommandLineOption reportOption(
        QStringLiteral("report"),
        QStringLiteral("Write the run, a row per unit, to FILE: CSV or JSON by its suffix."),
        QStringLiteral("FILE"));
    const QCommandLineOption backupOption(
        QStringLiteral("backup"),
        QStringLiteral("load: first save each device's records to DIR/{port}-{time}.KTR; a unit "
                       "whose backup fails is not loaded."),
        QStringLiteral("DIR"));
    const QCommandLineOption outOption(
        QStringLiteral("out"),
        QStringLiteral("save: the file name pattern, with {port}, {serial} and {time}."),
        QStringLiteral("PATTERN"));
    const QCommandLineOption mapOption(
        QStringLiteral("map"),
        QStringLiteral("Open PATH for COMn in this run; may be repeated. COMn goes through "
                       "the mappings ktrv2-setup remembers, else it is /dev/ttyS(n-1)."),
        QStringLiteral("COMn=PATH"));
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Write every byte sent to and received from the device to FILE, with "
                       "times, hex and text."),
        QStringLiteral("FILE"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print one JSON document."));
    const QCommandLineOption verifyOption(
        QStringLiteral("verify"), QStringLiteral("load: read each channel back and compare."));
    const QCommandLineOption nameOption(
        QStringLiteral("name"), QStringLiteral("save: the program name to put into the file."),
        QStringLiteral("TEXT"));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show the help (of a COMMAND) and exit."));
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Show the version and exit."));
    parser.addOptions({portOption, portsOption, mapOption, traceOption, jsonOption, verifyOption,
                       nameOption, backupOption, outOption, reportOption, helpOption,
                       versionOption});
    parser.addPositionalArgument(QStringLiteral("COMMAND"),
                                 QStringLiteral("What to do; 'ktrv2 COMMAND --help' tells more."));

    const auto usageError = [](const QString& message) {
        write(stderr, QStringLiteral("ktrv2: %1\nTry 'ktrv2 --help'.\n").arg(message));
        return exitUsage;
    };
    if (!parser.parse(QCoreApplication::arguments())) return usageError(parser.errorText());

    QStringList args = parser.positionalArguments();
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (parser.isSet(helpOption)) {
        if (command.isEmpty()) {
            write(stdout, parser.helpText() + QLatin1Char('\n') + commandSummary());
            return 0;
        }
        const QString help = commandHelp(command);
        if (help.isEmpty()) return usageError(unknownCommand(command));
        write(stdout, help);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        write(stdout, QStringLiteral("ktrv2 %1\n" KTRV2_ABOUT_TEXT)
                          .arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (command.isEmpty()) return usageError(QStringLiteral("no command given"));
    if (parser.isSet(verifyOption) && command != "load" && command != "restore")
        return usageError(QStringLiteral("--verify belongs to load"));
    if (parser.isSet(nameOption) && command != "save")
        return usageError(QStringLiteral("--name belongs to save"));
    if (parser.isSet(backupOption) && command != "load")
        return usageError(QStringLiteral("--backup belongs to load"));
    if (parser.isSet(outOption) && command != "save")
        return usageError(QStringLiteral("--out belongs to save"));
    // Where the run will write, checked before any device is touched.
    if (parser.isSet(reportOption))
        if (const QString error = reportPathError(parser.value(reportOption)); !error.isEmpty())
            return usageError(error);
    if (parser.isSet(backupOption))
        if (const QString error = backupFolderError(parser.value(backupOption)); !error.isEmpty())
            return usageError(error);

    Options options;
    options.port = parser.value(portOption);
    for (const QString& mapping : parser.values(mapOption)) {
        const QString error = options.map.add(mapping);
        if (!error.isEmpty()) return usageError(error);
    }
    options.json = parser.isSet(jsonOption);
    options.verify = parser.isSet(verifyOption);
    options.nameSet = parser.isSet(nameOption);
    options.name = parser.value(nameOption);
    options.out = parser.value(outOption);
    options.backup = parser.value(backupOption);
    options.report = parser.value(reportOption);
    options.commandLine = recordedCommand(command, args, options);

    // Several ports, or a list of them: a production line.
    options.ports = parser.values(portOption);
    if (parser.isSet(portsOption)) {
        try {
            options.ports += readPortList(parser.value(portsOption));
        } catch (const Failure& f) {
            return failed(f, command);
        }
    }
    // The window's remembered mappings matter only to a COMn port: its settings
    // file (on a hung network home, or a FIFO) is not read otherwise. --map wins.
    if (std::any_of(options.ports.begin(), options.ports.end(), isComPort)) {
        PortMap remembered;
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, settingsOrganization(),
                           settingsApplication());
        loadRememberedPorts(settings, remembered);
        for (const QString& mapping : parser.values(mapOption))
            remembered.add(mapping);
        options.map = remembered;
    }

    // From here on devices may be written: an interruption stops each one between
    // two steps, and the run still reports what it did.
    if (!isLocalCommand(command)) catchInterruptions();
    if ((parser.isSet(portsOption) || options.ports.size() > 1) && !isLocalCommand(command)) {
        options.line = true;
        options.tracePattern = parser.value(traceOption);
        try {
            return runLine(
                command, args, options, [](const QString& text) { write(stdout, text); },
                [](const QString& text) { write(stderr, text); }, outputIsTerminal());
        } catch (const Failure& f) {
            return failed(f, command);
        }
    }

    std::unique_ptr<Trace> trace;
    if (parser.isSet(traceOption)) {
        trace = std::make_unique<Trace>(parser.value(traceOption));
        if (!trace->isOpen()) { // a file that fails, as a settings file can
            write(stderr, QStringLiteral("ktrv2: cannot write the trace file %1: %2\n")
                              .arg(parser.value(traceOption), trace->error()));
            return exitDevice;
        }
        options.trace = trace.get();
    }

    try {
        runCommand(
            command, args, options, [](const QString& text) { write(stdout, text); },
            [](const QString& text) { write(stderr, text); });
    } catch (const Failure& f) {
        return failed(f, command);
    }
    return 0;
}

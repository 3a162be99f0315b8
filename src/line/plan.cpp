// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/plan.h"

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <optional>

#include "channel/codepage.h"
#include "line/commandinfo.h"
#include "line/failure.h"
#include "line/jobs.h"
#include "line/recordtext.h"

namespace ktrv2::line {

namespace {

// Returns a channel that can be used as an index: "0" and "3" pass, while "4", "-1" and "x" end in
// usage(), which throws.
int channelArg(const QString& command, const QString& text)
{
    bool ok = false;
    const int ch = text.toInt(&ok);
    if (!ok || ch < 0 || ch >= channelCount)
        usage(command, QStringLiteral("channel \"%1\" is not 0 to 3").arg(text));
    return ch;
}

// Slots count from 1 for the user and from 0 for the device calls: "1" gives 0 and "20" gives 19.
// Texts made from the result must add the 1 back.
int slotArg(const QString& command, const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > programSlotCount)
        usage(command, QStringLiteral("slot \"%1\" is not 1 to 20").arg(text));
    return n - 1;
}

QByteArray programNameArg(const QString& command, const QString& text)
{
    const std::optional<std::string> bytes = toAnsi(text);
    if (!bytes) usage(command, QStringLiteral("the name has characters the device cannot store"));
    // The limit applies to the converted bytes, which are what the device stores, not to the
    // length of the typed text. A name of exactly programNameLength bytes passes.
    if (bytes->size() > programNameLength)
        usage(command, QStringLiteral("the name is longer than 16 characters"));
    return QByteArray::fromStdString(*bytes);
}

// Matched as a whole word, so a settings file of this very name has to be given with a path, such
// as "./device".
const QString deviceSide = QStringLiteral("device");

// A file side is loaded while planning, so a bad file stops the run before a job exists. A device
// side stays empty but for its name and flag, and the job has to fill it.
Records diffSide(const QString& arg)
{
    Records side;
    side.name = arg;
    if (arg == deviceSide) {
        side.fromDevice = true;
        return side;
    }
    const TSettingsRecord file = loadFile(arg);
    side.chdata = file.chdata;
    side.program = fileProgramName(file);
    return side;
}

// Adapts a function that needs a device to the factory's pointer. The pointer is not checked, so
// use this just for plans whose first field, `device`, is true; "diff" can run without one and
// builds its factory itself.
template <typename F> JobFactory onDevice(F make)
{
    return [make](Unit& unit, Device* device) { return make(unit, *device); };
}

Plan planProgram(const QStringList& args, const Options& options)
{
    if (args.isEmpty()) usage("program", QStringLiteral("missing what to do"));
    const QString& what = args[0];
    // Makes the plan of a command that just writes. `program` is the name the plan shows, left
    // empty by "select" and "store". The Write is copied into the factory, as it is a temporary of
    // the call.
    const auto writes = [](const Write& write, const QString& program = {}) {
        return Plan{true, false, {}, program, onDevice([write](Unit& u, Device& d) {
                        return writeJob(u, d, write);
                    })};
    };
    if (what == "select" || what == "store") {
        expectCount("program", args, 2, 2);
        // From here `slot` counts from 0: "select 3" sends 2, and both texts say slot 3.
        const int slot = slotArg("program", args[1]);
        if (what == "select")
            return writes({QStringLiteral("select slot %1").arg(slot + 1),
                           QStringLiteral("slot %1 selected").arg(slot + 1),
                           [slot](Device& d) { d.selectProgram(slot); }});
        return writes({QStringLiteral("store in slot %1").arg(slot + 1),
                       QStringLiteral("program stored in slot %1").arg(slot + 1),
                       [slot](Device& d) { d.storeProgram(slot); }});
    }
    if (what == "name") {
        expectCount("program", args, 2, 2);
        const QByteArray name = programNameArg("program", args[1]);
        // The device gets the raw bytes; the texts and the plan get the readable form made from
        // them.
        return writes({QStringLiteral("name the program"),
                       QStringLiteral("program named \"%1\"").arg(visibleText(shownName(name))),
                       [name](Device& d) { d.nameProgram(name); }},
                      shownName(name));
    }
    if (what == "read") {
        expectCount("program", args, 1, 1);
        return {true, false, {}, {}, onDevice([options](Unit& u, Device& d) {
                    return programReadJob(u, d, options);
                })};
    }
    if (what == "names") {
        expectCount("program", args, 1, 1);
        return {true, false, {}, {}, onDevice([options](Unit& u, Device& d) {
                    return programNamesJob(u, d, options);
                })};
    }
    usage("program", QStringLiteral("unknown \"%1\"").arg(what));
}

} // namespace

// The surplus argument that is named is the first one past the limit: with max 2 and three
// arguments, args[2].
void expectCount(const QString& command, const QStringList& args, qsizetype min, qsizetype max)
{
    if (args.size() < min) usage(command, QStringLiteral("missing argument"));
    if (args.size() > max)
        usage(command, QStringLiteral("unexpected argument \"%1\"").arg(args[max]));
}

// Throws, so callers go on without a check of their own. `command` must be one that findCommand()
// knows, because its result is used directly.
void usage(const QString& command, const QString& message)
{
    fail(exitUsage, QStringLiteral("%1: %2\nUsage: ktrv2 %3")
                        .arg(command, message, QLatin1String(findCommand(command)->usage)));
}

// The command line as the journal and the report show it, for example "load in.KTR --verify".
// Words are joined without quotes, so a path with spaces cannot be split back out.
QString recordedCommand(const QString& command, const QStringList& args, const Options& options)
{
    QStringList words{command};
    words += args;
    if (options.verify) words << QStringLiteral("--verify");
    if (!options.backup.isEmpty()) words << QStringLiteral("--backup") << options.backup;
    if (!options.out.isEmpty()) words << QStringLiteral("--out") << options.out;
    // Tested by its flag and not by its text, so that a name given as empty is recorded too.
    if (options.nameSet) words << QStringLiteral("--name") << options.name;
    return words.join(QLatin1Char(' '));
}

// Local time to the second: two calls within one second give the same text.
QString runTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// Checks arguments and loads files before any job is made, so a wrong call throws with nothing
// sent. The factories capture copies, since they are called after this returns.
Plan planCommand(const QString& command, const QStringList& args, const Options& options)
{
    if (command == "version") {
        expectCount("version", args, 0, 0);
        // The second field says that the job reads the version itself, which keeps unitJob() from
        // asking for it twice.
        return {true, true, {}, {}, onDevice([options](Unit& u, Device& d) {
                    return versionJob(u, d, options);
                })};
    }
    if (command == "read") {
        QList<int> channels;
        for (const QString& a : args)
            channels.append(channelArg("read", a));
        // No channel given means all four. Given ones keep their order and repeats: "read 2 0"
        // reads 2 first.
        if (channels.isEmpty()) channels = allChannels;
        return {true, false, {}, {}, onDevice([channels, options](Unit& u, Device& d) {
                    return readJob(u, d, channels, options);
                })};
    }
    if (command == "save") {
        const bool pattern = !options.out.isEmpty();
        // With --out the file name comes from the option, so no argument is allowed; without it
        // exactly one is needed.
        expectCount("save", args, pattern ? 0 : 1, pattern ? 0 : 1);
        std::optional<QByteArray> name;
        if (options.nameSet) name = programNameArg("save", options.name);
        // One port's FILE is taken as it is; --out, and a production line's FILE,
        // fill in each unit's placeholders.
        const QString out = pattern ? options.out : args[0];
        // An empty `file` tells the factory below to expand the placeholders for its own unit and
        // add the extension afterwards.
        const QString file = options.line || pattern ? QString() : withSettingsExtension(out);
        return {true,
                false,
                {out},
                name ? shownName(*name) : QString(),
                onDevice([file, out, name](Unit& u, Device& d) {
                    return saveJob(
                        u, d, file.isEmpty() ? withSettingsExtension(u.expand(out)) : file, name);
                })};
    }
    if (command == "load") {
        expectCount("load", args, 1, 1);
        // Loaded once here, so every unit gets the same settings even if the file changes during
        // the run.
        const TSettingsRecord file = loadFile(args[0]);
        const QString& name = args[0];
        // The placeholders stay unfilled in the plan, as port and time differ between units.
        // Without --backup the one entry is empty.
        const QStringList writes{
            options.backup.isEmpty() ? QString() : QDir(options.backup).filePath("{port}-{time}")};
        return {true, false, writes, shownName(fileProgramName(file)),
                onDevice([file, name, options](Unit& u, Device& d) {
                    return loadJob(u, d, file, name, options);
                })};
    }
    if (command == "restore") {
        // A load that always verifies: what a backup holds is what "!R" read.
        expectCount("restore", args, 1, 1);
        const TSettingsRecord file = loadFile(args[0]);
        // Changed in a copy, as the caller's options are const. A --backup given along is dropped,
        // which matches the empty list of written paths in this plan.
        Options verified = options;
        verified.verify = true;
        verified.backup.clear();
        return {true,
                false,
                {},
                shownName(fileProgramName(file)),
                onDevice([file, name = args[0], verified](Unit& u, Device& d) {
                    return loadJob(u, d, file, name, verified);
                })};
    }
    if (command == "set") {
        if (args.size() < 2)
            usage("set", QStringLiteral("give a channel and at least one FIELD=VALUE"));
        const int ch = channelArg("set", args[0]);
        // Passed on as typed; the job has to parse them. "set 2 A=1 B=2" gives channel 2 and two
        // assignments.
        const QStringList assignments = args.mid(1);
        return {true, false, {}, {}, onDevice([ch, assignments](Unit& u, Device& d) {
                    return setJob(u, d, ch, assignments);
                })};
    }
    if (command == "program") return planProgram(args, options);
    if (command == "reset-overvoltage") {
        expectCount("reset-overvoltage", args, 0, 0);
        const Write reset{QStringLiteral("reset over-voltage"),
                          QStringLiteral("over-voltage reset"),
                          [](Device& d) { d.resetOvervoltage(); }};
        return {true, false, {}, {}, onDevice([reset](Unit& u, Device& d) {
                    return writeJob(u, d, reset);
                })};
    }
    if (command == "diff") {
        expectCount("diff", args, 2, 2);
        if (args[0] == deviceSide && args[1] == deviceSide)
            usage("diff", QStringLiteral("compare the device with a settings file"));
        const Records a = diffSide(args[0]);
        const Records b = diffSide(args[1]);
        // Two files need no device, so the first field is then false and the job must expect a
        // null pointer. That is why onDevice() is not used here.
        return {a.fromDevice || b.fromDevice, false, {}, {}, [a, b, options](Unit& u, Device* d) {
                    return diffJob(u, d, a, b, options);
                }};
    }
    fail(exitUsage, unknownCommand(command));
}

bool isLocalCommand(const QString& command)
{
    // planCommand() does not know these two and would report them as unknown, so ask here first.
    return command == "ports" || command == "show";
}

JobFactory unitJob(const Plan& plan, const Options& options)
{
    // A report names each unit's firmware: the version text is asked for first.
    if (options.report.isEmpty() || plan.readsVersion || !plan.device) return plan.job;
    return [job = plan.job](Unit& u, Device* d) { return versionFirst(u, *d, job(u, d)); };
}

} // namespace ktrv2::line

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/commands.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "channel/codepage.h"
#include "cli/compare.h"
#include "cli/device.h"
#include "cli/failure.h"
#include "cli/fieldedit.h"
#include "cli/interrupt.h"
#include "cli/recordtext.h"
#include "cli/report.h"
#include "programs/settingsfile.h"
#include "serial/portlist.h"

namespace ktrv2::cli {

namespace {

struct CommandInfo {
    const char* name;
    const char* usage;
    const char* summary;
    const char* details;
};

const CommandInfo commands[] = {
    {"ports", "ports", "list the serial ports found on this computer", ""},
    {"version", "-p PORT version", "print the device's firmware version text", ""},
    {"read", "-p PORT read [CH...]",
     "read channel records and print every field as the window shows it",
     "CH is 0 to 3; without one, all four channels are read (\"!R\").\n"},
    {"save", "-p PORT save FILE [--name TEXT] | save --out PATTERN",
     "read the device's four records and save them to a settings file",
     "The records and the program name come from the device (\"!D\"); --name puts\n"
     "another program name into the file. A FILE without an extension gets \".KTR\".\n"
     "The file is written under a temporary name and moved into place when complete.\n"
     "With several ports, --out PATTERN names each unit's file: {port} is the port's\n"
     "last path part, {serial} the adapter's serial number, {time} the run's start\n"
     "(yyyyMMdd-HHmmss), e.g. --out 'saved/{port}-{time}.KTR'.\n"},
    {"load", "-p PORT load FILE [--verify] [--backup DIR]",
     "send a settings file's four records to the device",
     "Sends each channel's record (\"!C\"). --verify reads each channel back and\n"
     "compares all 46 bytes; a difference is reported with its channel and field\n"
     "(exit code 1). --backup DIR first saves the device's present records, as save\n"
     "does, to DIR/{port}-{time}.KTR (DIR is made when missing); a unit whose backup\n"
     "cannot be written is not loaded.\n"},
    {"set", "-p PORT set CH FIELD=VALUE...", "change fields of one channel's record and send it",
     "Reads the channel's record, changes the fields in the order given as the window\n"
     "does when a value is typed and confirmed with Enter, then sends the record\n"
     "(\"!C\"). A change of current, value or 4-20mA is first sent live (\"!I\"), as in\n"
     "the window. A value the window would refuse is an error, and nothing is sent.\n"},
    {"program", "-p PORT program select N | store N | name TEXT | read | names",
     "the device's program slots (N is 1 to 20)",
     "  select N    select slot N (\"!P\")\n"
     "  store N     store the running program in slot N (\"!W\")\n"
     "  name TEXT   name the running program, up to 16 characters (\"!S\")\n"
     "  read        print the running program: name, slot and the four records (\"!D\")\n"
     "  names       print the names of the 20 stored programs (\"!N\")\n"},
    {"reset-overvoltage", "-p PORT reset-overvoltage", "reset an over-voltage condition", ""},
    {"diff", "[-p PORT] diff A B",
     "compare two settings files, or a file and the device, field by field",
     "A and B are each a settings file or the word \"device\" (the records the device\n"
     "holds, read as save reads them). Prints a line per differing field of the four\n"
     "records, and the program name when both are files, with both values as the\n"
     "window shows them; nothing when they are equal. Exit code 0 when equal, 1 when\n"
     "they differ.\n"},
    {"show", "show FILE", "print a settings file's program name and four records", ""},
};

// What every device command does with several ports.
const char* const lineHelp =
    "\nSeveral ports (-p given more than once, or --ports FILE) run the command on\n"
    "every device at once, a line per unit as it finishes: port, result, seconds and,\n"
    "for a failure, the message a single run prints. --report FILE (.csv or .json)\n"
    "records each unit, one line each: what it did to its device (written channels,\n"
    "backup) and the step where it failed or stopped. Exit code 0 only when every\n"
    "unit succeeded. SIGINT (Ctrl+C) or SIGTERM stops every unit before its next\n"
    "step, with no frame cut; each unit's line, the summary and the report follow,\n"
    "and the exit code is 130 (SIGINT) or 143 (SIGTERM). A second signal ends at once.\n";

const CommandInfo* find(const QString& name)
{
    for (const CommandInfo& c : commands)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

[[noreturn]] void usage(const QString& command, const QString& message)
{
    fail(exitUsage, QStringLiteral("%1: %2\nUsage: ktrv2 %3")
                        .arg(command, message, QLatin1String(find(command)->usage)));
}

void expectCount(const QString& command, const QStringList& args, qsizetype min, qsizetype max)
{
    if (args.size() < min) usage(command, QStringLiteral("missing argument"));
    if (args.size() > max)
        usage(command, QStringLiteral("unexpected argument \"%1\"").arg(args[max]));
}

int channelArg(const QString& command, const QString& text)
{
    bool ok = false;
    const int ch = text.toInt(&ok);
    if (!ok || ch < 0 || ch >= channelCount)
        usage(command, QStringLiteral("channel \"%1\" is not 0 to 3").arg(text));
    return ch;
}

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
    if (bytes->size() > programNameLength)
        usage(command, QStringLiteral("the name is longer than 16 characters"));
    return QByteArray::fromStdString(*bytes);
}

QString fileFailure(const QString& path, const AppError& e)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromStdString(e.what()));
}

QJsonObject nameJson(const QByteArray& bytes)
{
    return {{"raw", QString::fromLatin1(bytes.toHex(' ').toUpper())}, {"text", shownName(bytes)}};
}

// What a single run prints: the text, or with --json the document.
void print(Unit& unit, const Options& options, const QString& text, const QJsonObject& json)
{
    if (!options.json) {
        unit.text = text;
        return;
    }
    unit.json = json;
    unit.text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented));
}

// Records (all four, or the chosen channels) with an optional program.
void printRecords(Unit& unit, const TChData& chdata, const QList<int>& channels,
                  const QJsonObject& program, const QString& programText, const Options& options)
{
    QJsonArray list;
    QString text = programText;
    for (int ch : channels) {
        list.append(recordJson(chdata, ch));
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += recordText(chdata, ch);
    }
    QJsonObject doc{{"channels", list}};
    if (!program.isEmpty()) doc.insert("program", program);
    print(unit, options, text, doc);
}

const QList<int> allChannels{0, 1, 2, 3};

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

TSettingsRecord loadFile(const QString& path)
{
    try {
        return loadSettingsFile(path);
    } catch (const AppError& e) {
        fail(exitDevice, fileFailure(path, e));
    }
}

QByteArray fileProgramName(const TSettingsRecord& file)
{
    const int length = std::min<int>(file.namelength, programNameLength);
    return {reinterpret_cast<const char*>(file.name.data()), length};
}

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

// The version text as printed: without its line end, control characters shown.
QString versionText(const QByteArray& raw)
{
    QByteArray bytes = raw;
    while (bytes.endsWith('\r') || bytes.endsWith('\n'))
        bytes.chop(1);
    return fromAnsi(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The jobs: what each command does on one device. Their parameters are copies,
// kept with the job while it waits.

Job versionJob(Unit& unit, Device& device, Options options)
{
    unit.begin(QStringLiteral("version"));
    const QByteArray raw = co_await device.readVersion();
    const QString text = versionText(raw);
    unit.version = visibleText(text);
    print(unit, options, unit.version + QLatin1Char('\n'),
          {{"raw", QString::fromLatin1(raw.toHex(' ').toUpper())}, {"text", text}});
}

Job readJob(Unit& unit, Device& device, QList<int> channels, Options options)
{
    TChData chdata{};
    for (int ch : channels) {
        unit.begin(QStringLiteral("read channel %1").arg(ch));
        channelAt(chdata, ch) = co_await device.readChannel(ch);
    }
    printRecords(unit, chdata, channels, {}, {}, options);
}

// Saves a device's records and a program name as `save` does.
void saveProgram(const QString& path, const ProgramFrame& frame, const QByteArray& name)
{
    try {
        saveSettingsFile(path, makeSettingsRecord(frame.chdata, name));
    } catch (const AppError& e) {
        fail(exitDevice, fileFailure(path, e));
    }
}

Job saveJob(Unit& unit, Device& device, QString path, std::optional<QByteArray> name)
{
    unit.begin(QStringLiteral("read program"));
    const ProgramFrame frame = co_await device.readProgram();
    const QByteArray program = name ? *name : frame.name;
    unit.program = shownName(program);
    unit.begin(QStringLiteral("save file"));
    saveProgram(path, frame, program);
}

// DIR/{port}-{time}.KTR (DIR may hold placeholders of its own), or with -2, -3 ...
// before the extension when that is taken.
QString backupPath(const Unit& unit, const QString& dir)
{
    const QString base =
        QDir(unit.expand(dir)).filePath(unit.expand(QStringLiteral("{port}-{time}")));
    QString path = base + QStringLiteral(".KTR");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QStringLiteral("%1-%2.KTR").arg(base).arg(n);
    return path;
}

Job loadJob(Unit& unit, Device& device, TSettingsRecord file, QString name, Options options)
{
    unit.fate.planned = allChannels;
    if (!options.backup.isEmpty()) {
        unit.begin(QStringLiteral("backup"));
        // The records the device holds now, kept before they are written over; a
        // unit whose backup failed is not loaded.
        const ProgramFrame present = co_await device.readProgram();
        const QString path = backupPath(unit, options.backup);
        QDir().mkpath(QFileInfo(path).path());
        try {
            saveSettingsFile(path, makeSettingsRecord(present.chdata, present.name));
        } catch (const AppError& e) {
            fail(exitDevice, QStringLiteral("%1: backup %2; nothing loaded")
                                 .arg(unit.port, fileFailure(path, e)));
        }
        unit.fate.backup = path;
    }
    // A frame at a time: a unit stopped between two knows which channels it wrote.
    for (int ch : allChannels) {
        unit.begin(QStringLiteral("write channel %1").arg(ch));
        device.sendRecord(ch, channelAt(file.chdata, ch));
        co_await device.sent();
        unit.fate.written += ch;
    }
    if (!options.verify) co_return;
    TChData got{};
    QStringList differences;
    for (int ch : allChannels) {
        unit.begin(QStringLiteral("verify channel %1").arg(ch));
        channelAt(got, ch) = co_await device.readChannel(ch);
        if (std::memcmp(&channelAt(got, ch), &channelAt(file.chdata, ch), sizeof(TChannelRecord)) ==
            0) {
            unit.fate.verified += ch;
            continue;
        }
        const std::vector<FieldDifference> fields = fieldDifferences(file.chdata, got, ch);
        unit.differences.insert(unit.differences.end(), fields.begin(), fields.end());
        differences += QStringLiteral("channel %1: %2")
                           .arg(ch)
                           .arg(recordDifferences(file.chdata, got, ch).join(QStringLiteral("; ")));
    }
    if (differences.isEmpty()) co_return;
    unit.fate.step = QStringLiteral("verify"); // the whole read-back found them
    fail(exitDevice,
         QStringLiteral("%1: the device holds other records than %2 after loading:\n  %3")
             .arg(unit.port, name, differences.join(QStringLiteral("\n  "))));
}

Job setJob(Unit& unit, Device& device, int ch, QStringList assignments)
{
    unit.fate.planned = {ch};
    unit.begin(QStringLiteral("read channel %1").arg(ch));
    TChData chdata{};
    channelAt(chdata, ch) = co_await device.readChannel(ch);
    bool live = false;
    for (const QString& assignment : assignments)
        live = applyField(chdata, ch, assignment) || live;
    // The live current and the record are one step: the record completes it.
    unit.begin(QStringLiteral("write channel %1").arg(ch));
    const QString current = QStringLiteral("current of channel %1").arg(ch);
    if (live) {
        device.sendCurrent(ch, channelAt(chdata, ch));
        co_await device.sent();
        unit.fate.changes += current;
    }
    device.sendRecord(ch, channelAt(chdata, ch));
    co_await device.sent();
    unit.fate.changes.removeAll(current);
    unit.fate.written += ch;
}

// Commands that are only written: the step, what the device holds after it, and
// the write.
struct Write {
    QString step;
    QString change;
    std::function<void(Device&)> write;
};

Job writeJob(Unit& unit, Device& device, Write w)
{
    unit.begin(w.step);
    w.write(device);
    co_await device.sent();
    unit.fate.changes += w.change;
}

Job programReadJob(Unit& unit, Device& device, Options options)
{
    unit.begin(QStringLiteral("read program"));
    const ProgramFrame frame = co_await device.readProgram();
    unit.program = shownName(frame.name);
    const QJsonObject program{{"name", nameJson(frame.name)}, {"slot", frame.slot + 1}};
    const QString text = QStringLiteral("Program %1, slot %2\n")
                             .arg(visibleText(shownName(frame.name)))
                             .arg(frame.slot + 1);
    printRecords(unit, frame.chdata, allChannels, program, text, options);
}

Job programNamesJob(Unit& unit, Device& device, Options options)
{
    unit.begin(QStringLiteral("read names"));
    const ProgramNames names = co_await device.readProgramNames();
    QJsonArray list;
    QString text;
    for (int slot = 0; slot < programSlotCount; ++slot) {
        const QByteArray& name = names[static_cast<std::size_t>(slot)];
        QJsonObject entry{{"slot", slot + 1}, {"name", nameJson(name)}};
        list.append(entry);
        text += QStringLiteral("Pr. %1. %2\n")
                    .arg(slot + 1, 2, 10, QLatin1Char('0'))
                    .arg(visibleText(shownName(name)));
    }
    print(unit, options, text, {{"programs", list}});
}

const QString deviceSide = QStringLiteral("device");

Job diffJob(Unit& unit, Device* device, Records a, Records b, Options options)
{
    for (Records* side : {&a, &b}) {
        if (!side->fromDevice) continue;
        unit.begin(QStringLiteral("read device"));
        const ProgramFrame frame = co_await device->readProgram();
        side->chdata = frame.chdata;
        side->program = frame.name;
    }
    unit.program = shownName(a.fromDevice ? b.program : a.program);
    unit.differences = compareRecords(a, b);
    unit.differs = !unit.differences.empty();
    const QString table =
        unit.differs ? differenceTable(unit.differences, a.name, b.name) : QString();
    print(unit, options, table,
          {{"a", a.name},
           {"b", b.name},
           {"equal", !unit.differs},
           {"differences", differencesJson(unit.differences)}});
}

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

template <typename F> JobFactory onDevice(F make)
{
    return [make](Unit& unit, Device* device) { return make(unit, *device); };
}

Plan planProgram(const QStringList& args, const Options& options)
{
    if (args.isEmpty()) usage("program", QStringLiteral("missing what to do"));
    const QString& what = args[0];
    const auto writes = [](const Write& write, const QString& program = {}) {
        return Plan{true, false, {}, program, onDevice([write](Unit& u, Device& d) {
                        return writeJob(u, d, write);
                    })};
    };
    if (what == "select" || what == "store") {
        expectCount("program", args, 2, 2);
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

QString runTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

Plan planCommand(const QString& command, const QStringList& args, const Options& options)
{
    if (command == "version") {
        expectCount("version", args, 0, 0);
        return {true, true, {}, {}, onDevice([options](Unit& u, Device& d) {
                    return versionJob(u, d, options);
                })};
    }
    if (command == "read") {
        QList<int> channels;
        for (const QString& a : args)
            channels.append(channelArg("read", a));
        if (channels.isEmpty()) channels = allChannels;
        return {true, false, {}, {}, onDevice([channels, options](Unit& u, Device& d) {
                    return readJob(u, d, channels, options);
                })};
    }
    if (command == "save") {
        const bool pattern = !options.out.isEmpty();
        expectCount("save", args, pattern ? 0 : 1, pattern ? 0 : 1);
        std::optional<QByteArray> name;
        if (options.nameSet) name = programNameArg("save", options.name);
        // One port's FILE is taken as it is; --out, and a production line's FILE,
        // fill in each unit's placeholders.
        const QString out = pattern ? options.out : args[0];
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
        const TSettingsRecord file = loadFile(args[0]);
        const QString& name = args[0];
        const QStringList writes{
            options.backup.isEmpty() ? QString() : QDir(options.backup).filePath("{port}-{time}")};
        return {true, false, writes, shownName(fileProgramName(file)),
                onDevice([file, name, options](Unit& u, Device& d) {
                    return loadJob(u, d, file, name, options);
                })};
    }
    if (command == "set") {
        if (args.size() < 2)
            usage("set", QStringLiteral("give a channel and at least one FIELD=VALUE"));
        const int ch = channelArg("set", args[0]);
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
        return {a.fromDevice || b.fromDevice, false, {}, {}, [a, b, options](Unit& u, Device* d) {
                    return diffJob(u, d, a, b, options);
                }};
    }
    fail(exitUsage, unknownCommand(command));
}

bool isLocalCommand(const QString& command)
{
    return command == "ports" || command == "show";
}

namespace {

Job versionFirst(Unit& unit, Device& device, Job job)
{
    unit.begin(QStringLiteral("version"));
    unit.version = visibleText(versionText(co_await device.readVersion()));
    co_await job;
}

} // namespace

JobFactory unitJob(const Plan& plan, const Options& options)
{
    // A report names each unit's firmware: the version text is asked for first.
    if (options.report.isEmpty() || plan.readsVersion || !plan.device) return plan.job;
    return [job = plan.job](Unit& u, Device* d) { return versionFirst(u, *d, job(u, d)); };
}

void runCommand(const QString& command, const QStringList& args, const Options& options,
                const Output& out)
{
    try {
        if (command == "ports") return ports(args, options, out);
        if (command == "show") return show(args, options, out);
        const Plan plan = planCommand(command, args, options);
        if (plan.device && options.port.isEmpty())
            usage(command, QStringLiteral("no port: give -p PORT"));
        Unit unit;
        unit.port = options.port;
        unit.program = plan.program;
        unit.trace = options.trace;
        unit.time = runTime();
        const bool needSerial =
            plan.device && (!options.report.isEmpty() ||
                            plan.writes.join(QString()).contains(QLatin1String("{serial}")));
        if (needSerial)
            unit.serial = adapterSerial(devicePathOf(options.port, options.map), availablePorts());

        QEventLoop loop;
        runUnit(unit, plan.device, options.map, unitJob(plan, options), [&loop] { loop.quit(); });
        if (!unit.finished) loop.exec();
        if (!unit.text.isEmpty()) out(unit.text);

        Failure failure{unit.exitCode(), unit.failure ? unit.failure->message : QString()};
        const bool changed = !unit.fate.written.isEmpty() || !unit.fate.changes.isEmpty() ||
                             !unit.fate.backup.isEmpty();
        if (unit.stopped)
            failure.message = QStringLiteral("%1: stopped by %2 %3")
                                  .arg(unit.port, interruptionName(), unit.fateText());
        else if (unit.failure && changed)
            failure.message += QStringLiteral("\n  ") + unit.fateText();
        else if (interrupted() && !unit.failure)
            failure = {interruptedExitCode(),
                       QStringLiteral("%1: %2 came after the command had finished")
                           .arg(unit.port, interruptionName())};
        if (!options.report.isEmpty()) {
            const QString error = writeReport(options.report, options.commandLine, {&unit});
            if (!error.isEmpty()) {
                if (!failure.message.isEmpty()) failure.message += QStringLiteral("\nktrv2: ");
                failure.message +=
                    QStringLiteral("cannot write the report %1: %2").arg(options.report, error);
                if (failure.exitCode == 0) failure.exitCode = exitDevice;
            }
        }
        if (failure.exitCode != 0) throw failure;
    } catch (const SerialError& e) {
        fail(exitDevice,
             QStringLiteral("%1: %2").arg(options.port, QString::fromStdString(e.what())));
    } catch (const AppError& e) {
        fail(exitDevice, QString::fromStdString(e.what()));
    }
}

QString commandSummary()
{
    QString text = QStringLiteral("Commands:\n");
    for (const CommandInfo& c : commands)
        text += QStringLiteral("  %1 %2\n")
                    .arg(QLatin1String(c.name), -18)
                    .arg(QLatin1String(c.summary));
    return text;
}

namespace {

// Edits (a character added, dropped, changed, or two neighbours swapped) that turn
// `a` into `b`.
qsizetype editDistance(const QString& a, const QString& b)
{
    const qsizetype n = b.size();
    std::vector<qsizetype> before(static_cast<std::size_t>(n + 1));
    std::vector<qsizetype> last(static_cast<std::size_t>(n + 1));
    std::vector<qsizetype> row(static_cast<std::size_t>(n + 1));
    for (qsizetype j = 0; j <= n; ++j)
        last[static_cast<std::size_t>(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (qsizetype j = 1; j <= n; ++j) {
            const auto J = static_cast<std::size_t>(j);
            const qsizetype change = a[i - 1] == b[j - 1] ? 0 : 1;
            row[J] = std::min({last[J] + 1, row[J - 1] + 1, last[J - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[J] = std::min(row[J], before[J - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[static_cast<std::size_t>(n)];
}

} // namespace

QString unknownCommand(const QString& command)
{
    QString message = QStringLiteral("unknown command \"%1\"").arg(command);
    const CommandInfo* nearest = nullptr;
    qsizetype best = 0;
    const QString typed = command.toLower();
    for (const CommandInfo& c : commands) {
        const qsizetype d = editDistance(typed, QLatin1String(c.name));
        if (!nearest || d < best) {
            nearest = &c;
            best = d;
        }
    }
    // Close enough to be a slip of the fingers: up to two edits, and fewer than
    // half the word, so that "foo" suggests nothing.
    if (nearest && best <= 2 && 2 * best < typed.size())
        return message + QStringLiteral("; did you mean \"%1\"?").arg(QLatin1String(nearest->name));
    QStringList names;
    for (const CommandInfo& c : commands)
        names << QLatin1String(c.name);
    return message + QStringLiteral("; the commands are %1").arg(names.join(QStringLiteral(", ")));
}

QString commandHelp(const QString& command)
{
    const CommandInfo* c = find(command);
    if (!c) return {};
    QString summary = QLatin1String(c->summary);
    summary[0] = summary[0].toUpper();
    QString text = QStringLiteral("Usage: ktrv2 %1\n\n%2.\n").arg(QLatin1String(c->usage), summary);
    if (*c->details) text += QLatin1Char('\n') + QLatin1String(c->details);
    if (command == "set") text += QLatin1Char('\n') + fieldHelp();
    if (!isLocalCommand(command)) text += QLatin1String(lineHelp);
    return text;
}

} // namespace ktrv2::cli

#include "cli/commands.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <memory>

#include "channel/codepage.h"
#include "cli/device.h"
#include "cli/failure.h"
#include "cli/fieldedit.h"
#include "cli/recordtext.h"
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
    {"save", "-p PORT save FILE [--name TEXT]",
     "read the device's four records and save them to a settings file",
     "The records and the program name come from the device (\"!D\"); --name puts\n"
     "another program name into the file. A FILE without an extension gets \".KTR\".\n"
     "The file is written under a temporary name and moved into place when complete.\n"},
    {"load", "-p PORT load FILE [--verify]", "send a settings file's four records to the device",
     "Sends each channel's record (\"!C\"). --verify reads each channel back and\n"
     "compares all 46 bytes; a difference is reported with its channel and field\n"
     "(exit code 1).\n"},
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
    {"show", "show FILE", "print a settings file's program name and four records", ""},
};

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

std::unique_ptr<Device> open(const QString& command, const Options& options)
{
    if (options.port.isEmpty()) usage(command, QStringLiteral("no port: give -p PORT"));
    return std::make_unique<Device>(options.port, options.map, options.trace);
}

QString fileFailure(const QString& path, const AppError& e)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromStdString(e.what()));
}

QJsonObject nameJson(const QByteArray& bytes)
{
    return {{"raw", QString::fromLatin1(bytes.toHex(' ').toUpper())}, {"text", shownName(bytes)}};
}

// Records (all four, or the chosen channels) with an optional program.
void printRecords(const TChData& chdata, const QList<int>& channels, const QJsonObject& program,
                  const QString& programText, const Options& options, const Output& out)
{
    if (options.json) {
        QJsonArray list;
        for (int ch : channels)
            list.append(recordJson(chdata, ch));
        QJsonObject doc{{"channels", list}};
        if (!program.isEmpty()) doc.insert("program", program);
        out(QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
        return;
    }
    QString text = programText;
    for (int ch : channels) {
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += recordText(chdata, ch);
    }
    out(text);
}

const QList<int> allChannels{0, 1, 2, 3};

void ports(const QStringList& args, const Options& options, const Output& out)
{
    expectCount("ports", args, 0, 0);
    if (!options.json) {
        // The same lines as ktrv2-setup --list-ports.
        const QStringList lines = listPortLines();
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

void version(const QStringList& args, const Options& options, const Output& out)
{
    expectCount("version", args, 0, 0);
    const QByteArray raw = open("version", options)->readVersion();
    QByteArray bytes = raw;
    while (bytes.endsWith('\r') || bytes.endsWith('\n'))
        bytes.chop(1);
    const QString text =
        fromAnsi(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (options.json)
        out(QString::fromUtf8(
            QJsonDocument(
                QJsonObject{{"raw", QString::fromLatin1(raw.toHex(' ').toUpper())}, {"text", text}})
                .toJson()));
    else
        out(visibleText(text) + QLatin1Char('\n'));
}

void read(const QStringList& args, const Options& options, const Output& out)
{
    QList<int> channels;
    for (const QString& a : args)
        channels.append(channelArg("read", a));
    if (channels.isEmpty()) channels = allChannels;
    const auto device = open("read", options);
    TChData chdata{};
    for (int ch : channels)
        channelAt(chdata, ch) = device->readChannel(ch);
    printRecords(chdata, channels, {}, {}, options, out);
}

void save(const QStringList& args, const Options& options, const Output&)
{
    expectCount("save", args, 1, 1);
    const QByteArray name = options.nameSet ? programNameArg("save", options.name) : QByteArray();
    const QString path = withSettingsExtension(args[0]);
    const ProgramFrame frame = open("save", options)->readProgram();
    try {
        saveSettingsFile(path,
                         makeSettingsRecord(frame.chdata, options.nameSet ? name : frame.name));
    } catch (const AppError& e) {
        fail(exitDevice, fileFailure(path, e));
    }
}

TSettingsRecord loadFile(const QString& path)
{
    try {
        return loadSettingsFile(path);
    } catch (const AppError& e) {
        fail(exitDevice, fileFailure(path, e));
    }
}

void load(const QStringList& args, const Options& options, const Output&)
{
    expectCount("load", args, 1, 1);
    const TSettingsRecord file = loadFile(args[0]);
    const auto device = open("load", options);
    for (int ch : allChannels)
        device->sendRecord(ch, channelAt(file.chdata, ch));
    if (!options.verify) return;
    TChData got{};
    QStringList differences;
    for (int ch : allChannels) {
        channelAt(got, ch) = device->readChannel(ch);
        if (std::memcmp(&channelAt(got, ch), &channelAt(file.chdata, ch), sizeof(TChannelRecord)) ==
            0)
            continue;
        differences += QStringLiteral("channel %1: %2")
                           .arg(ch)
                           .arg(recordDifferences(file.chdata, got, ch).join(QStringLiteral("; ")));
    }
    if (!differences.isEmpty())
        fail(exitDevice,
             QStringLiteral("%1: the device holds other records than %2 after loading:\n  %3")
                 .arg(options.port, args[0], differences.join(QStringLiteral("\n  "))));
}

void set(const QStringList& args, const Options& options, const Output&)
{
    if (args.size() < 2)
        usage("set", QStringLiteral("give a channel and at least one FIELD=VALUE"));
    const int ch = channelArg("set", args[0]);
    const auto device = open("set", options);
    TChData chdata{};
    channelAt(chdata, ch) = device->readChannel(ch);
    bool live = false;
    for (qsizetype k = 1; k < args.size(); ++k)
        live = applyField(chdata, ch, args[k]) || live;
    if (live) device->sendCurrent(ch, channelAt(chdata, ch));
    device->sendRecord(ch, channelAt(chdata, ch));
}

void program(const QStringList& args, const Options& options, const Output& out)
{
    if (args.isEmpty()) usage("program", QStringLiteral("missing what to do"));
    const QString& what = args[0];
    if (what == "select" || what == "store") {
        expectCount("program", args, 2, 2);
        const int slot = slotArg("program", args[1]);
        const auto device = open("program", options);
        if (what == "select")
            device->selectProgram(slot);
        else
            device->storeProgram(slot);
    } else if (what == "name") {
        expectCount("program", args, 2, 2);
        const QByteArray name = programNameArg("program", args[1]);
        open("program", options)->nameProgram(name);
    } else if (what == "read") {
        expectCount("program", args, 1, 1);
        const ProgramFrame frame = open("program", options)->readProgram();
        const QJsonObject program{{"name", nameJson(frame.name)}, {"slot", frame.slot + 1}};
        const QString text = QStringLiteral("Program %1, slot %2\n")
                                 .arg(visibleText(shownName(frame.name)))
                                 .arg(frame.slot + 1);
        printRecords(frame.chdata, allChannels, program, text, options, out);
    } else if (what == "names") {
        expectCount("program", args, 1, 1);
        const auto names = open("program", options)->readProgramNames();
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
        out(options.json
                ? QString::fromUtf8(QJsonDocument(QJsonObject{{"programs", list}}).toJson())
                : text);
    } else {
        usage("program", QStringLiteral("unknown \"%1\"").arg(what));
    }
}

void resetOvervoltage(const QStringList& args, const Options& options, const Output&)
{
    expectCount("reset-overvoltage", args, 0, 0);
    open("reset-overvoltage", options)->resetOvervoltage();
}

void show(const QStringList& args, const Options& options, const Output& out)
{
    expectCount("show", args, 1, 1);
    const TSettingsRecord file = loadFile(args[0]);
    const int length = std::min<int>(file.namelength, programNameLength);
    const QByteArray name(reinterpret_cast<const char*>(file.name.data()), length);
    const QJsonObject program{{"name", nameJson(name)}};
    printRecords(file.chdata, allChannels, program,
                 QStringLiteral("Program %1\n").arg(visibleText(shownName(name))), options, out);
}

} // namespace

void runCommand(const QString& command, const QStringList& args, const Options& options,
                const Output& out)
{
    using Run = void (*)(const QStringList&, const Options&, const Output&);
    static const std::pair<const char*, Run> runs[] = {
        {"ports", ports},     {"version", version},
        {"read", read},       {"save", save},
        {"load", load},       {"set", set},
        {"program", program}, {"reset-overvoltage", resetOvervoltage},
        {"show", show},
    };
    for (const auto& [name, run] : runs)
        if (command == QLatin1String(name)) {
            try {
                run(args, options, out);
            } catch (const SerialError& e) {
                fail(exitDevice,
                     QStringLiteral("%1: %2").arg(options.port, QString::fromStdString(e.what())));
            } catch (const AppError& e) {
                fail(exitDevice, QString::fromStdString(e.what()));
            }
            return;
        }
    fail(exitUsage, QStringLiteral("unknown command \"%1\"").arg(command));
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

QString commandHelp(const QString& command)
{
    const CommandInfo* c = find(command);
    if (!c) return {};
    QString summary = QLatin1String(c->summary);
    summary[0] = summary[0].toUpper();
    QString text = QStringLiteral("Usage: ktrv2 %1\n\n%2.\n").arg(QLatin1String(c->usage), summary);
    if (*c->details) text += QLatin1Char('\n') + QLatin1String(c->details);
    if (command == "set") text += QLatin1Char('\n') + fieldHelp();
    return text;
}

} // namespace ktrv2::cli

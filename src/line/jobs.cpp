// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/jobs.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstring>
#include <vector>

#include "channel/codepage.h"
#include "line/device.h"
#include "line/failure.h"
#include "line/fieldedit.h"
#include "line/recordtext.h"

namespace ktrv2::line {

namespace {

QString fileFailure(const QString& path, const AppError& e)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromStdString(e.what()));
}

// Saves a device's records and a program name as `save` does.
void saveProgram(const QString& path, const ProgramFrame& frame, const QByteArray& name)
{
    // An AppError would carry no exit code, so it becomes a Failure with the device and I/O code
    // and the file's path in front.
    try {
        saveSettingsFile(path, makeSettingsRecord(frame.chdata, name));
    } catch (const AppError& e) {
        fail(exitDevice, fileFailure(path, e));
    }
}

// DIR/{port}-{time}.KTR (DIR may hold placeholders of its own), or with -2, -3 ...
// before the extension when that is taken.
QString backupPath(const Unit& unit, const QString& dir)
{
    // Expanded once, before the search for a free name, so each candidate has the same port and
    // time and differs only in its number.
    const QString base =
        QDir(unit.expand(dir)).filePath(unit.expand(QStringLiteral("{port}-{time}")));
    QString path = base + QStringLiteral(".KTR");
    // Counting starts at 2 because the name without a number is the first: with X.KTR and X-2.KTR
    // present, the result is X-3.KTR.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QStringLiteral("%1-%2.KTR").arg(base).arg(n);
    return path;
}

// Its message says that nothing was loaded, so it may be called only before the first record is
// sent. loadJob keeps to this by finishing the backup before its write loop.
[[noreturn]] void backupFailed(const Unit& unit, const QString& path, const QString& why)
{
    fail(exitDevice, QStringLiteral("%1: backup %2: %3; nothing loaded").arg(unit.port, path, why));
}

} // namespace

// The raw bytes go beside the readable text as spaced upper-case hex, for example "41 42", so the
// exact name can be recovered from the document.
QJsonObject nameJson(const QByteArray& bytes)
{
    return {{"raw", QString::fromLatin1(bytes.toHex(' ').toUpper())}, {"text", shownName(bytes)}};
}

// What a single run prints: the text, or with --json the document.
void print(Unit& unit, const Options& options, const QString& text, const QJsonObject& json)
{
    // Without --json, unit.json is left alone. With it, the unit gets the document both as an
    // object and as the text to print.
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
    // The program text, if any, comes first, and a line feed separates it and the records from
    // each other. With no program the "program" key is left out of the document, as for readJob.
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

TSettingsRecord loadFile(const QString& path)
{
    try {
        return loadSettingsFile(path);
    } catch (const AppError& e) {
        fail(exitDevice, fileFailure(path, e));
    }
}

// The length comes from the file and may be larger than the field, so it is cut to
// programNameLength before it is used. The bytes are copied, so the result may outlive the record.
QByteArray fileProgramName(const TSettingsRecord& file)
{
    const int length = std::min<int>(file.namelength, programNameLength);
    return {reinterpret_cast<const char*>(file.name.data()), length};
}

// The version text as printed: without its line end, control characters shown.
QString versionText(const QByteArray& raw)
{
    // Takes off a whole run of line ends, so "1.0\r\n" becomes "1.0"; line ends inside the text
    // stay.
    QByteArray bytes = raw;
    while (bytes.endsWith('\r') || bytes.endsWith('\n'))
        bytes.chop(1);
    return fromAnsi(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// A job is suspended from its creation until it is started or awaited, and again at its waits. The
// unit and the device are held by reference and must outlive it; the options are copied into the
// job. The same holds for the jobs below.
Job versionJob(Unit& unit, Device& device, Options options)
{
    unit.begin(QStringLiteral("version"));
    const QByteArray raw = co_await device.readVersion();
    const QString text = versionText(raw);
    unit.version = text;
    print(unit, options, visibleText(text) + QLatin1Char('\n'),
          {{"raw", QString::fromLatin1(raw.toHex(' ').toUpper())}, {"text", text}});
}

Job readJob(Unit& unit, Device& device, QList<int> channels, Options options)
{
    // Channels that were not asked for stay zero here; printRecords gets the same list and so
    // never shows them.
    TChData chdata{};
    for (int ch : channels) {
        unit.begin(QStringLiteral("read channel %1").arg(ch));
        channelAt(chdata, ch) = co_await device.readChannel(ch);
    }
    printRecords(unit, chdata, channels, {}, {}, options);
}

Job saveJob(Unit& unit, Device& device, QString path, std::optional<QByteArray> name)
{
    unit.begin(QStringLiteral("read program"));
    const ProgramFrame frame = co_await device.readProgram();
    // Tests whether a name was given, not whether it has text: an empty name that was given still
    // replaces the device's own.
    const QByteArray program = name ? *name : frame.name;
    unit.program = shownName(program);
    unit.begin(QStringLiteral("save file"));
    saveProgram(path, frame, program);
}

Job loadJob(Unit& unit, Device& device, TSettingsRecord file, QString name, Options options)
{
    // Set before the first wait, so that a unit that fails during its backup still tells which
    // channels were to be written.
    unit.fate.planned = allChannels;
    if (!options.backup.isEmpty()) {
        unit.begin(QStringLiteral("backup"));
        // What load writes over: the four records as "!R" reads them (the program
        // dump, "!D", may hold other ones), with the running program's name. A
        // unit whose backup failed is not loaded.
        const QByteArray program = (co_await device.readProgram()).name;
        TChData present{};
        for (int ch : allChannels)
            channelAt(present, ch) = co_await device.readChannel(ch);
        const QString path = backupPath(unit, options.backup);
        QDir().mkpath(QFileInfo(path).path());
        try {
            saveSettingsFile(path, makeSettingsRecord(present, program));
            // Read back: only a backup that puts the device back counts.
            const TSettingsRecord back = loadSettingsFile(path);
            // The name is cut before comparing because fileProgramName returns at most
            // programNameLength bytes; a longer one would otherwise count as a difference.
            // backupFailed throws a Failure, which the AppError handler below does not catch.
            if (std::memcmp(back.chdata.data(), present.data(), sizeof present) != 0 ||
                fileProgramName(back) != program.left(programNameLength))
                backupFailed(unit, path,
                             QStringLiteral("the file reads back other records than were saved"));
        } catch (const AppError& e) {
            backupFailed(unit, path, QString::fromStdString(e.what()));
        }
        // Set only after the comparison, so the report never names a backup that was not read
        // back.
        unit.fate.backup = path;
    }
    // A frame at a time: a unit stopped between two knows which channels it wrote.
    for (int ch : allChannels) {
        unit.begin(QStringLiteral("write channel %1").arg(ch));
        device.sendRecord(ch, channelAt(file.chdata, ch));
        co_await device.sent();
        // Noted after sent() has returned: if the third frame fails, written holds the two
        // channels before it and not the third.
        unit.fate.written += ch;
    }
    if (!options.verify) co_return;
    TChData got{};
    QStringList differences;
    for (int ch : allChannels) {
        unit.begin(QStringLiteral("verify channel %1").arg(ch));
        channelAt(got, ch) = co_await device.readChannel(ch);
        // Compares the whole record byte by byte. A difference does not end the loop, so the
        // failure at the end can list each channel that differs.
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

// Reads the record, changes it and writes it back whole, so fields that no assignment touches keep
// the device's values. All assignments are applied before anything is sent: one that is refused
// ends the job with the device unchanged.
Job setJob(Unit& unit, Device& device, int ch, QStringList assignments)
{
    unit.fate.planned = {ch};
    unit.begin(QStringLiteral("read channel %1").arg(ch));
    TChData chdata{};
    channelAt(chdata, ch) = co_await device.readChannel(ch);
    bool live = false;
    // applyField must stand left of the ||. The other way round, the first live change would make
    // the rest of the assignments be skipped. They apply in the order given, so "maximum=" before
    // "value=" has the value checked against the new scale.
    for (const QString& assignment : assignments)
        live = applyField(chdata, ch, assignment) || live;
    // The live current and the record are one step: the record completes it.
    unit.begin(QStringLiteral("write channel %1").arg(ch));
    const QString current = QStringLiteral("current of channel %1").arg(ch);
    if (live) {
        device.sendCurrent(ch, channelAt(chdata, ch));
        co_await device.sent();
        // Noted for the case that the record below fails: the report then shows that the current
        // was changed although the channel was not written.
        unit.fate.changes += current;
    }
    device.sendRecord(ch, channelAt(chdata, ch));
    co_await device.sent();
    // The record has gone out, so the channel counts as written and the separate note on its
    // current is dropped. Without a live change there is nothing to remove.
    unit.fate.changes.removeAll(current);
    unit.fate.written += ch;
}

Job writeJob(Unit& unit, Device& device, Write w)
{
    unit.begin(w.step);
    w.write(device);
    co_await device.sent();
    // Reached only when the sending has completed; a failure in the wait leaves the change out of
    // the report.
    unit.fate.changes += w.change;
}

Job programReadJob(Unit& unit, Device& device, Options options)
{
    unit.begin(QStringLiteral("read program"));
    const ProgramFrame frame = co_await device.readProgram();
    unit.program = shownName(frame.name);
    // Slots count from 0 in the frame and from 1 for the user, so slot 0 is shown as 1 in both the
    // text and the document.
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
        // The number is padded to two digits with a zero: the first slot gives "Pr. 01.".
        text += QStringLiteral("Pr. %1. %2\n")
                    .arg(slot + 1, 2, 10, QLatin1Char('0'))
                    .arg(visibleText(shownName(name)));
    }
    print(unit, options, text, {{"programs", list}});
}

// The device is used only for a side marked fromDevice and may be null when neither is. The sides
// are the job's own copies, which the loop fills in through pointers.
Job diffJob(Unit& unit, Device* device, Records a, Records b, Options options)
{
    for (Records* side : {&a, &b}) {
        if (!side->fromDevice) continue;
        unit.begin(QStringLiteral("read device"));
        const ProgramFrame frame = co_await device->readProgram();
        side->chdata = frame.chdata;
        side->program = frame.name;
    }
    // The first side's program is taken if that side came from the device, otherwise the second
    // side's.
    unit.program = shownName(a.fromDevice ? b.program : a.program);
    unit.differences = compareRecords(a, b);
    unit.differs = !unit.differences.empty();
    // Equal records give an empty table, so the plain output is empty; the document is still
    // written, with "equal" true.
    const QString table =
        unit.differs ? differenceTable(unit.differences, a.name, b.name) : QString();
    print(unit, options, table,
          {{"a", a.name},
           {"b", b.name},
           {"equal", !unit.differs},
           {"differences", differencesJson(unit.differences)}});
}

// The given job has not started yet and is owned by this one. If reading the version fails, it
// never runs; if it fails itself, awaiting it throws the error on from here.
Job versionFirst(Unit& unit, Device& device, Job job)
{
    unit.begin(QStringLiteral("version"));
    unit.version = versionText(co_await device.readVersion());
    co_await job;
}

} // namespace ktrv2::line

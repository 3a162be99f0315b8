// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/journal.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <map>

#include "line/failure.h"
#include "line/recordtext.h"
#include "line/report.h"
#include "line/unit.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace ktrv2::line {

namespace {

// What one unit of a left journal had done, from its last line.
QString unitState(const QJsonObject& last)
{
    const QString device = last["device"].toString();
    // An "end" line carries the unit's own result. With another last line the unit stopped between
    // a step's "begin" and its end, and as "begin" reaches the disk before the step is sent,
    // nobody can tell whether the device got it.
    if (last["event"].toString() == QLatin1String("end")) {
        const QString step = last["step"].toString();
        QString text = last["result"].toString();
        if (!step.isEmpty()) text += QStringLiteral(" at ") + step;
        return text + QStringLiteral("; ") + device;
    }
    return QStringLiteral("unfinished: %1 begun (it may have reached the device); %2")
        .arg(last["step"].toString(), device);
}

// Forces what was written to the disk, so that a power cut keeps it.
bool syncToDisk(QFile& file)
{
    // flush() hands Qt's buffer to the system; the sync below covers just what the system already
    // has, so it must come second.
    if (!file.flush()) return false;
#ifdef Q_OS_UNIX
    return ::fdatasync(file.handle()) == 0 || errno == EINVAL; // EINVAL: cannot be synced
#elif defined(Q_OS_WIN)
    return ::_commit(file.handle()) == 0;
#else
    return true;
#endif
}

} // namespace

QString Journal::pathFor(const QString& report)
{
    return report + QStringLiteral(".journal");
}

// Reads the whole journal first, then renames it, then builds the message, so the message still
// appears when the rename fails.
QString Journal::takeOver(const QString& report)
{
    const QString path = pathFor(report);
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
    QJsonObject head;
    QStringList ports;
    // One entry for a port: a later line replaces an earlier one, which leaves the port's last
    // word. After "begin", "begin", "end" the "end" stays.
    std::map<QString, QJsonObject> last;
    // A line cut by a power cut does not parse, and is left out.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.contains(QLatin1String("journal"))) {
            head = entry;
            for (const auto& p : entry["ports"].toArray())
                ports += p.toString();
        } else if (entry.contains(QLatin1String("port"))) {
            last[entry["port"].toString()] = entry;
        }
    }
    // Closed before the rename, which Windows can refuse for an open file.
    file.close();

    // Kept under the name of the run it records; a number added when taken.
    const QDateTime started = QDateTime::fromString(head["started"].toString(), Qt::ISODateWithMs);
    // If the head line was cut, its start time is missing and the file's last change stands in for
    // it.
    const QString stamp =
        (started.isValid() ? started : QFileInfo(path).lastModified()).toString("yyyyMMdd-HHmmss");
    QString kept = QStringLiteral("%1-%2").arg(path, stamp);
    // The first kept name has no number, so the next ones end in "-2", "-3" and so on.
    // QFile::rename() does not overwrite, hence the search for a free name.
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = QStringLiteral("%1-%2-%3").arg(path, stamp).arg(n);
    const bool moved = QFile::rename(path, kept);

    QString text = QStringLiteral("%1: a run whose report was never written (%2, started %3) left "
                                  "its journal")
                       .arg(visibleText(path), visibleText(head["command"].toString()),
                            head["started"].toString());
    text +=
        moved ? QStringLiteral("; kept as %1:\n").arg(visibleText(kept)) : QStringLiteral(":\n");
    // Ports that have lines but are missing from the head, as when the head was cut, are added so
    // that their state is still told.
    for (const auto& [port, entry] : last)
        if (!ports.contains(port)) ports += port;
    // A port of the head without a line of its own had no step begun, because the "begin" line
    // comes before the first step.
    for (const QString& port : ports) {
        const auto at = last.find(port);
        text += QStringLiteral("  %1: %2\n")
                    .arg(visibleText(port), at == last.end() ? QStringLiteral("not begun")
                                                             : visibleText(unitState(at->second)));
    }
    return text;
}

QString Journal::open(const QString& report, const QString& command, const QStringList& ports)
{
    file_.setFileName(pathFor(report));
    // Truncate wipes a journal already at this path, so takeOver() has to move it aside first;
    // startJournal() keeps that order.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return file_.errorString();
    // Converted to a fixed offset because the ISO text of a plain local time carries none; with
    // it, takeOver() reads back the same moment wherever it runs.
    const QJsonObject head{
        {"journal", 1},
        {"command", command},
        {"started", QDateTime::currentDateTime()
                        .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                        .toString(Qt::ISODateWithMs)},
        {"ports", QJsonArray::fromStringList(ports)}};
    // Without its head the journal is of no use, so the file goes too and the next run does not
    // find it as one left behind.
    if (!append(QJsonDocument(head).toJson(QJsonDocument::Compact))) {
        QString error = error_;
        file_.close();
        file_.remove();
        return error;
    }
    return {};
}

// Returns true once the line is on the disk. `line` must hold no raw line end, since takeOver()
// splits there; compact JSON writes one inside a string as an escape.
bool Journal::append(const QByteArray& line)
{
    // After one failure (a full disk may have taken part of a line) nothing more:
    // the journal ends with the last step it holds whole, and no step begins.
    if (!file_.isOpen() || !error_.isEmpty()) return false;
    const QByteArray bytes = line + '\n';
    if (file_.write(bytes) == bytes.size() && syncToDisk(file_)) return true;
    if (error_.isEmpty()) error_ = file_.errorString();
    return false;
}

void Journal::begin(const Unit& unit)
{
    // The event and port go in after the fate's own fields, so they win over fields of the same
    // name.
    QJsonObject entry = unit.fate.json();
    entry.insert("event", "begin");
    entry.insert("port", unit.port);
    if (append(QJsonDocument(entry).toJson(QJsonDocument::Compact))) return;
    fail(exitDevice, QStringLiteral("cannot write the journal %1: %2").arg(path(), error_));
}

void Journal::end(const Unit& unit)
{
    QJsonObject entry = unit.fate.json();
    entry.insert("event", "end");
    entry.insert("port", unit.port);
    entry.insert("result", unit.result());
    entry.insert("error", unit.failure ? unit.failure->message : QString());
    // The result is ignored because the unit is over and there is no step left to hold back;
    // error() still tells of the failure.
    append(QJsonDocument(entry).toJson(QJsonDocument::Compact));
}

void Journal::finish(bool reportWritten)
{
    // Nothing to do when the journal was not opened or is already closed, so a second call cannot
    // remove a journal that was kept.
    if (!file_.isOpen()) return;
    file_.close();
    if (reportWritten) file_.remove();
}

QString startJournal(Journal& journal, const QString& report, const QString& command,
                     const std::vector<Unit*>& units)
{
    QString found = Journal::takeOver(report);
    QStringList ports;
    for (const Unit* u : units)
        ports += u->port;
    if (const QString error = journal.open(report, command, ports); !error.isEmpty())
        fail(exitDevice, QStringLiteral("cannot write the journal %1: %2; nothing was sent")
                             .arg(Journal::pathFor(report), error));
    // Units get a bare pointer, so the journal must outlive their run. It is set after open()
    // succeeded, when begin() can write.
    for (Unit* u : units)
        u->journal = &journal;
    return found;
}

QString finishReport(Journal& journal, const QString& report, const QString& command,
                     const std::vector<const Unit*>& units)
{
    // The report is written before the journal goes, so a run cut off between the two still leaves
    // a record.
    const QString error = writeReport(report, command, units);
    journal.finish(error.isEmpty());
    if (error.isEmpty()) return {};
    QString text = QStringLiteral("cannot write the report %1: %2").arg(report, error);
    if (QFile::exists(journal.path()))
        text += QStringLiteral("; the journal %1 keeps the run's record").arg(journal.path());
    return text;
}

} // namespace ktrv2::line

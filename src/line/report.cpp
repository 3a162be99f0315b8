// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/report.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>

#include "line/compare.h"
#include "line/recordtext.h"

namespace ktrv2::line {

namespace {

bool isJson(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
}

bool isCsv(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

QString startText(const Unit& unit)
{
    return unit.started.toOffsetFromUtc(unit.started.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString seconds(qint64 ms)
{
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 3);
}

// An error text when nothing can be written into `folder`. Trying is the only
// sure test: permissions say nothing for root, nor for a read-only file system.
QString folderWriteError(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".ktrv2-probe-XXXXXX")));
    if (probe.open()) return {};
    return QStringLiteral("cannot write into %1: %2")
        .arg(QDir::toNativeSeparators(folder), probe.errorString());
}

bool hasControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
    });
}

// An error message on one line: its lines joined by "; ".
QString errorLine(const Unit& unit)
{
    if (!unit.failure) return {};
    QStringList lines;
    for (const QString& line : unit.failure->message.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines += line.trimmed();
    return lines.join(QStringLiteral("; ")).replace(QStringLiteral(":; "), QStringLiteral(": "));
}

// A CSV field of a text that already keeps the text rule: quoted when it holds a
// separator or a quote.
QString csvCell(QString text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))) return text;
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QByteArray csv(const QString& command, const std::vector<const Unit*>& units)
{
    QString out = QStringLiteral(
        "start,port,serial,version,program,command,result,seconds,error,differences,step,device,"
        "backup\r\n");
    for (const Unit* u : units) {
        // Each text by the rule the terminal follows (a control character as \xNN,
        // a backslash as \\), so that no cell splits its row and each reads back
        // exactly; the differences come in that rule already.
        const QStringList row{startText(*u),
                              visibleText(u->port),
                              visibleText(u->serial),
                              visibleText(u->version),
                              visibleText(u->program),
                              visibleText(command),
                              u->result(),
                              seconds(u->elapsedMs),
                              visibleText(errorLine(*u)),
                              differenceLine(u->differences),
                              visibleText(u->fate.step),
                              visibleText(u->fate.deviceText()),
                              visibleText(u->fate.backup)};
        QStringList fields;
        for (const QString& f : row)
            fields += csvCell(f);
        out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

// One JSON document with a line per unit:
//   {"command":"...","units":[
//   {...},
//   {...}
//   ]}
QByteArray json(const QString& command, const std::vector<const Unit*>& units)
{
    QByteArray out =
        QJsonDocument(QJsonObject{{"command", command}}).toJson(QJsonDocument::Compact);
    out.chop(1); // the closing brace
    out += ",\"units\":[";
    const char* separator = "\n";
    for (const Unit* u : units) {
        QJsonObject entry{
            {"start", startText(*u)}, {"port", u->port},
            {"serial", u->serial},    {"version", u->version},
            {"program", u->program},  {"command", command},
            {"result", u->result()},  {"seconds", 0},
            {"error", errorLine(*u)}, {"differences", differencesJson(u->differences)},
        };
        const QJsonObject fate = u->fate.json();
        for (auto it = fate.begin(); it != fate.end(); ++it)
            entry.insert(it.key(), it.value());
        out += separator + jsonWithSeconds(entry, u->elapsedMs);
        separator = ",\n";
    }
    return out + "\n]}\n";
}

} // namespace

QByteArray jsonWithSeconds(QJsonObject object, qint64 ms)
{
    // JSON writes 1.5 and 2 for 1.500 and 2.000: the figure goes in as text, in
    // place of a marker no text of a unit can hold.
    const QString marker = QStringLiteral("\u0001seconds\u0001");
    object.insert(QStringLiteral("seconds"), marker);
    QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return text.replace("\"seconds\":\"\\u0001seconds\\u0001\"",
                        "\"seconds\":" + seconds(ms).toLatin1());
}

QString reportNameError(const QString& path)
{
    if (isJson(path) || isCsv(path)) return {};
    return QStringLiteral("the report %1 must end in .csv or .json").arg(path);
}

QString reportPathError(const QString& path)
{
    if (QString error = reportNameError(path); !error.isEmpty()) return error;
    const QFileInfo info(path);
    if (info.isDir()) return QStringLiteral("the report %1 is a folder").arg(path);
    if (info.exists() && !info.isWritable())
        return QStringLiteral("the report %1 cannot be replaced: it is read-only").arg(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("the report's folder %1 does not exist")
            .arg(QDir::toNativeSeparators(folder.filePath()));
    if (QString error = folderWriteError(folder.filePath()); !error.isEmpty())
        return QStringLiteral("the report %1: %2").arg(path, error);
    return {};
}

QString backupFolderError(const QString& dir)
{
    // Its files' paths go into the report as they are.
    if (hasControl(dir))
        return QStringLiteral("the backup folder %1 holds a control character")
            .arg(visibleText(dir));
    // The part before a placeholder is the same for every unit: the nearest folder
    // of it that exists must take the folders and files made in it.
    QString fixed = dir;
    if (const qsizetype brace = dir.indexOf(QLatin1Char('{')); brace >= 0)
        fixed = QFileInfo(dir.left(brace) + QLatin1Char('x')).path();
    QFileInfo info(QDir(fixed).absolutePath());
    while (!info.exists() && !info.isRoot())
        info = QFileInfo(info.absolutePath());
    if (!info.isDir())
        return QStringLiteral("the backup folder %1: %2 is not a folder")
            .arg(dir, QDir::toNativeSeparators(info.filePath()));
    if (QString error = folderWriteError(info.filePath()); !error.isEmpty())
        return QStringLiteral("the backup folder %1: %2").arg(dir, error);
    return {};
}

QString writeReport(const QString& path, const QString& command,
                    const std::vector<const Unit*>& units)
{
    // Written under a temporary name and moved over the old report only when every
    // byte has gone out: a full disk leaves the old report as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    const QByteArray bytes = isJson(path) ? json(command, units) : csv(command, units);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        return file.errorString(); // the temporary file goes with `file`
    }
    if (!file.commit()) return file.errorString();
    return {};
}

} // namespace ktrv2::line

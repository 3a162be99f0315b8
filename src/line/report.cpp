// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/report.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "line/compare.h"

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

QString seconds(const Unit& unit)
{
    return QString::number(static_cast<double>(unit.elapsedMs) / 1000.0, 'f', 3);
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

// A CSV field: on one line (control characters as \xNN), quoted when it holds a
// separator or a quote.
QString csvField(const QString& raw)
{
    QString text;
    for (const QChar c : raw) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            text += QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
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
        const QStringList row{startText(*u), u->port,
                              u->serial,     u->version,
                              u->program,    command,
                              u->result(),   seconds(*u),
                              errorLine(*u), differenceLine(u->differences),
                              u->fate.step,  u->fate.deviceText(),
                              u->fate.backup};
        QStringList fields;
        for (const QString& f : row)
            fields += csvField(f);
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
            {"result", u->result()},  {"seconds", static_cast<double>(u->elapsedMs) / 1000.0},
            {"error", errorLine(*u)}, {"differences", differencesJson(u->differences)},
        };
        const QJsonObject fate = u->fate.json();
        for (auto it = fate.begin(); it != fate.end(); ++it)
            entry.insert(it.key(), it.value());
        out += separator + QJsonDocument(entry).toJson(QJsonDocument::Compact);
        separator = ",\n";
    }
    return out + "\n]}\n";
}

} // namespace

QString reportNameError(const QString& path)
{
    if (isJson(path) || isCsv(path)) return {};
    return QStringLiteral("the report %1 must end in .csv or .json").arg(path);
}

QString writeReport(const QString& path, const QString& command,
                    const std::vector<const Unit*>& units)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    file.write(isJson(path) ? json(command, units) : csv(command, units));
    if (!file.commit()) return file.errorString();
    return {};
}

} // namespace ktrv2::line

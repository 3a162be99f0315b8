// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/report.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "cli/compare.h"

namespace ktrv2::cli {

namespace {

// The suffix is what follows the last dot, in either case: "run.1.JSON" is JSON.
bool isJson(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
}

bool isCsv(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

// Fixing the offset makes the text end in it, such as "+01:00"; a plain local time would be
// written without one.
QString startText(const Unit& unit)
{
    return unit.started.toOffsetFromUtc(unit.started.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Three decimals with a point in every locale: 1234 ms gives "1.234", 50 ms gives "0.050".
QString seconds(const Unit& unit)
{
    return QString::number(static_cast<double>(unit.elapsedMs) / 1000.0, 'f', 3);
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
QString csvField(QString text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b".
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QByteArray csv(const QString& command, const std::vector<const Unit*>& units)
{
    QString out = QStringLiteral(
        "start,port,serial,version,program,command,result,seconds,error,differences\r\n");
    for (const Unit* u : units) {
        // The values must stay in the order of the header's names, since position alone ties them
        // together. The command is the same in each row.
        const QStringList row{startText(*u),
                              u->port,
                              u->serial,
                              u->version,
                              u->program,
                              command,
                              u->result(),
                              seconds(*u),
                              u->failure ? u->failure->message : QString(),
                              differenceLines(u->differences)};
        QStringList fields;
        for (const QString& f : row)
            fields += csvField(f);
        out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

// Here seconds is a number, not text as in the CSV. A unit without a failure has an empty error
// string, and no units give an empty list.
QByteArray json(const QString& command, const std::vector<const Unit*>& units)
{
    QJsonArray list;
    for (const Unit* u : units)
        list.append(QJsonObject{
            {"start", startText(*u)},
            {"port", u->port},
            {"serial", u->serial},
            {"version", u->version},
            {"program", u->program},
            {"command", command},
            {"result", u->result()},
            {"seconds", static_cast<double>(u->elapsedMs) / 1000.0},
            {"error", u->failure ? u->failure->message : QString()},
            {"differences", differencesJson(u->differences)},
        });
    return QJsonDocument(QJsonObject{{"command", command}, {"units", list}}).toJson();
}

} // namespace

// An empty answer means that the name will do; only the name is looked at, not the file system.
QString reportNameError(const QString& path)
{
    if (isJson(path) || isCsv(path)) return {};
    return QStringLiteral("the report %1 must end in .csv or .json").arg(path);
}

// Returns an empty string on success, else the file's error text. A name that is not JSON is
// written as CSV, so reportNameError has to refuse other endings beforehand. Until commit the data
// sits in a temporary file, and an earlier report stays whole if writing fails.
QString writeReport(const QString& path, const QString& command,
                    const std::vector<const Unit*>& units)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // The result of write needs no check: QSaveFile remembers a write error, and commit then
    // fails.
    file.write(isJson(path) ? json(command, units) : csv(command, units));
    if (!file.commit()) return file.errorString();
    return {};
}

} // namespace ktrv2::cli

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/compare.h"

#include <algorithm>

namespace ktrv2::line {

namespace {

// Finds the differences between two sets of records and renders them in three forms: an aligned
// table, JSON and a single line. compareRecords builds the list, and the three renderers only read
// it, keeping its order. A negative channel marks the one entry that belongs to no channel, the
// program name, and each renderer treats it separately. The two text forms add raw values where
// both sides would otherwise read the same; the JSON carries raw and text for every entry.
QString rawText(const QJsonValue& raw)
{
    if (raw.isString()) return raw.toString();
    if (raw.isBool()) return raw.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Whatever is neither text nor a truth value is read as a whole number; toInteger gives 0 for
    // a value that is not one.
    return QString::number(raw.toInteger());
}

// Both values as a table or a report shows them.
std::pair<QString, QString> shownPair(const FieldDifference& d)
{
    QString a = visibleText(d.textA);
    QString b = visibleText(d.textB);
    // Compared after visibleText, since what counts is whether the reader could tell the two
    // apart.
    if (a == b) {
        a += QStringLiteral(" [%1]").arg(rawText(d.rawA));
        b += QStringLiteral(" [%1]").arg(rawText(d.rawB));
    }
    return {a, b};
}

QString channelText(const FieldDifference& d)
{
    return d.channel < 0 ? QStringLiteral("-") : QString::number(d.channel);
}

} // namespace

std::vector<FieldDifference> compareRecords(const Records& a, const Records& b)
{
    std::vector<FieldDifference> out;
    for (int ch = 0; ch < channelCount; ++ch) {
        const std::vector<FieldDifference> d = fieldDifferences(a.chdata, b.chdata, ch);
        out.insert(out.end(), d.begin(), d.end());
    }
    // The names are compared as bytes, so two that show alike can still differ; the hex form then
    // serves as the raw value.
    if (!a.fromDevice && !b.fromDevice && a.program != b.program)
        out.push_back({-1, QStringLiteral("program"), QStringLiteral("program name"),
                       hexOf(a.program), hexOf(b.program), shownName(a.program),
                       shownName(b.program)});
    return out;
}

QString differenceTable(const std::vector<FieldDifference>& differences, const QString& a,
                        const QString& b)
{
    struct Row {
        QString channel, field, a, b;
    };
    // The heading is an ordinary first row, so the widths below allow for it and an empty list
    // still gives a heading line.
    std::vector<Row> rows{
        {QStringLiteral("channel"), QStringLiteral("field"), visibleText(a), visibleText(b)}};
    for (const FieldDifference& d : differences) {
        const auto [x, y] = shownPair(d);
        rows.push_back({channelText(d), d.label, x, y});
    }
    // Widths of the first three columns only; nothing follows the fourth, so it needs no padding.
    qsizetype w0 = 0;
    qsizetype w1 = 0;
    qsizetype w2 = 0;
    for (const Row& r : rows) {
        w0 = std::max(w0, r.channel.size());
        w1 = std::max(w1, r.field.size());
        w2 = std::max(w2, r.a.size());
    }
    QString out;
    // A negative width pads on the right: under "channel", 7 wide, a "2" gets six blanks before
    // the two-blank gap.
    for (const Row& r : rows)
        out += QStringLiteral("%1  %2  %3  %4\n")
                   .arg(r.channel, -static_cast<int>(w0))
                   .arg(r.field, -static_cast<int>(w1))
                   .arg(r.a, -static_cast<int>(w2))
                   .arg(r.b);
    return out;
}

QJsonArray differencesJson(const std::vector<FieldDifference>& differences)
{
    QJsonArray list;
    // Texts go out unchanged here, without visibleText, and the program name's channel becomes
    // null rather than -1.
    for (const FieldDifference& d : differences)
        list.append(QJsonObject{
            {"channel", d.channel < 0 ? QJsonValue() : QJsonValue(d.channel)},
            {"field", d.key},
            {"label", d.label},
            {"a", QJsonObject{{"raw", d.rawA}, {"text", d.textA}}},
            {"b", QJsonObject{{"raw", d.rawB}, {"text", d.textB}}},
        });
    return list;
}

QString differenceLine(const std::vector<FieldDifference>& differences)
{
    QStringList items;
    for (const FieldDifference& d : differences) {
        // Numbers come padded to their panel's width; names keep their blanks
        // unless both sides would then read the same.
        QString x = visibleText(d.textA).trimmed();
        QString y = visibleText(d.textB).trimmed();
        // Trimming can itself make two texts equal, as when they differ only in outer blanks, so
        // this case goes back to the untrimmed texts and adds the raw values.
        if (x == y) {
            x = QStringLiteral("%1 [%2]").arg(visibleText(d.textA), rawText(d.rawA));
            y = QStringLiteral("%1 [%2]").arg(visibleText(d.textB), rawText(d.rawB));
        }
        const QString field =
            d.channel < 0 ? d.label : QStringLiteral("%1.%2").arg(d.channel).arg(d.label);
        // One call fills all three places, so a "%2" inside a value is not taken for a place to
        // fill.
        items += QStringLiteral("%1: %2 \u2192 %3").arg(field, x, y);
    }
    return items.join(QStringLiteral("; "));
}

} // namespace ktrv2::line

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Comparing two sets of four records, each from a settings file or from a device,
// field by field, with the values as the window shows them.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <vector>

#include "channel/record.h"
#include "line/recordtext.h"

namespace ktrv2::line {

// One side of a comparison.
struct Records {
    QString name; // as given on the command line: a file, or "device"
    bool fromDevice = false;
    TChData chdata{};
    QByteArray program; // the program name's bytes
};

// Every stored field of the four records that differs, channel by channel, then the
// program name when both sides are files (a device's running program name is no
// part of what a settings file loads).
std::vector<FieldDifference> compareRecords(const Records& a, const Records& b);

// A table with a line per difference: channel, field, and both values as the window
// shows them, under the sides' names. Two values that show the same text (a name
// that differs only after its end, say) also show their raw values.
QString differenceTable(const std::vector<FieldDifference>& differences, const QString& a,
                        const QString& b);

// [{"channel": 2, "field": "current", "label": "CURRENT", "a": {"raw": .., "text": ..},
//   "b": {...}}, ...]; the program name has "channel": null.
QJsonArray differencesJson(const std::vector<FieldDifference>& differences);

// Every difference on one line, for a report's cell:
// `2.CURRENT: 12.000 → 7.500; 2.NAME: FLOW → PUMP; program name: A → B`.
QString differenceLine(const std::vector<FieldDifference>& differences);

} // namespace ktrv2::line

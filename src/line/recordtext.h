// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A channel record as the window shows it: each field's text, next to its raw
// value, for the terminal and for JSON.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <vector>

#include "channel/record.h"

namespace ktrv2::line {

// Bytes as upper-case hex pairs with spaces ("21 52 30 0D").
QString hexOf(const QByteArray& bytes);

struct FieldView {
    QString key;    // JSON key, also the FIELD of `set`
    QString label;  // as the panel labels it
    QJsonValue raw; // the stored value (a 64-bit MAXIMUM as a decimal string)
    QString text;   // as the panel shows it
    bool derived;   // computed from other fields, holds no bytes of its own
};

// Every field of one channel, in the panel's order; together the raw values cover
// all 46 bytes.
std::vector<FieldView> recordFields(const TChData& chdata, int channel);

// {"channel": n, "record": "<46 bytes hex>", "fields": {key: {"raw": .., "text": ..}}}
QJsonObject recordJson(const TChData& chdata, int channel);
// "Channel n" and one "  LABEL  text" line per field.
QString recordText(const TChData& chdata, int channel);

// A stored field whose value differs between two sets of records, or the program
// name of two settings files.
struct FieldDifference {
    int channel = -1;      // -1: the program name
    QString key;           // as in JSON and `set`; "program" for the program name
    QString label;         // as the panel labels it
    QJsonValue rawA, rawB; // the stored values
    QString textA, textB;  // as the window shows them
};

// The stored fields of one channel whose values differ between a and b, in the
// panel's order (the derived VALUE holds no bytes of its own and is left out).
std::vector<FieldDifference> fieldDifferences(const TChData& a, const TChData& b, int channel);

// The fields whose stored value differs, as "LABEL (sent "a", device has "b")".
QStringList recordDifferences(const TChData& sent, const TChData& got, int channel);

// A text as it may go to a terminal: control characters as \xNN and a backslash as
// \\, so that every escape reads back as one character.
QString visibleText(const QString& text);
// A name or unit or program name from its bytes, as an edit shows it (to the first NUL).
QString shownName(const QByteArray& bytes);

} // namespace ktrv2::line

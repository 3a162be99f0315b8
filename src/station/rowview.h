// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What a unit's row shows, in words first: its state, how far through its steps it
// is, its version text, time and message, and what became of each channel. The
// colour only repeats what the words say.
#include <QColor>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "line/unit.h"

namespace ktrv2::station {

enum class RowState { Waiting, Running, Passed, Failed, Interrupted };

struct RowView {
    RowState state = RowState::Waiting;
    QString stateText; // "waiting", "running", "passed", "failed at write channel 2", ...
    int progress = 0;  // steps done, of `steps`
    int steps = 0;
    QString version;
    QString time; // "12.3 s"
    QString message;
    std::array<QString, 4> channels; // "written", "verified", "differs", "not reached"
};

// The step a failed unit failed at: the step under way, or for a read-back that
// found differences, the first channel that differs ("verify channel 2").
QString failedStep(const line::Unit& unit);

// The row of a slot's unit; null while nothing runs there. `waitingText` is what
// such a row says ("waiting", "waiting for a device").
RowView rowView(const line::Unit* unit, const QStringList& steps,
                const QString& waitingText = QStringLiteral("waiting"));

// The colour of a state: grey, blue, green, red, amber.
QColor stateColour(RowState state);

// "7 passed, 1 failed" over the finished units, with ", 2 interrupted" when some were.
QString totalText(const std::vector<const line::Unit*>& units);

} // namespace ktrv2::station

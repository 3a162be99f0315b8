// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/rowview.h"

#include <QFileInfo>
#include <algorithm>

namespace ktrv2::station {

using line::Unit;

namespace {

// Differences are kept per field, so a channel may occur in several of them; one is enough.
bool differsOn(const Unit& unit, int channel)
{
    return std::any_of(unit.differences.begin(), unit.differences.end(),
                       [channel](const line::FieldDifference& d) { return d.channel == channel; });
}

} // namespace

QString failedStep(const Unit& unit)
{
    // The scan goes upwards, so differences on channels 3 and 1 give "verify channel 1". A verify
    // that failed without finding differences falls through to the plain step name.
    if (unit.fate.step == QLatin1String("verify"))
        for (int ch = 0; ch < channelCount; ++ch)
            if (differsOn(unit, ch)) return QStringLiteral("verify channel %1").arg(ch);
    return unit.fate.step;
}

RowView rowView(const Unit* unit, const QStringList& steps, const QString& waitingText)
{
    RowView row;
    row.steps = static_cast<int>(steps.size());
    row.stateText = waitingText;
    // A unit whose clock has not started looks the same as no unit: the waiting text, no time and
    // 0 steps done.
    if (!unit || !unit->clock.isValid()) {
        row.channels.fill(QString());
        return row;
    }
    // A finished unit has a fixed time, a running one is read off its clock at each call, which is
    // what showTimes() relies on. 12345 ms becomes "12.3 s".
    const qint64 ms = unit->finished ? unit->elapsedMs : unit->clock.elapsed();
    row.time = QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
    row.version = unit->version;
    // The index of the step under way equals the number of steps before it: at index 3, three are
    // done. A step not in the list gives -1, shown as 0.
    const auto at = steps.indexOf(unit->fate.step);
    row.progress = at < 0 ? 0 : static_cast<int>(at);
    if (!unit->finished) {
        row.state = RowState::Running;
        row.stateText = QStringLiteral("running: ") + unit->fate.step;
    } else if (unit->failure) {
        row.state = RowState::Failed;
        const QString step = failedStep(*unit);
        row.stateText =
            step.isEmpty() ? QStringLiteral("failed") : QStringLiteral("failed at ") + step;
        // The cell has room for one line; showRow() puts the whole message in the tooltip.
        row.message = unit->failure->message.section(QLatin1Char('\n'), 0, 0);
        // A failure outside the listed steps fills the bar, replacing the 0 set above.
        if (at < 0) row.progress = row.steps;
    } else if (unit->stopped) {
        // Failure is tested first, so a unit both failed and stopped counts as failed. totalText()
        // keeps the same order, and the two must agree.
        row.state = RowState::Interrupted;
        row.stateText = QStringLiteral("interrupted");
        row.message = unit->fateText();
    } else {
        row.state = RowState::Passed;
        row.stateText = QStringLiteral("passed");
        // The index alone would stop short: the last of 11 steps has index 10.
        row.progress = row.steps;
        // The channels say what was written; the backup is the one thing left to tell.
        if (!unit->fate.backup.isEmpty())
            row.message = QStringLiteral("backup: ") + QFileInfo(unit->fate.backup).fileName();
    }
    // The order of the tests decides: a difference outranks "verified", and "verified" outranks
    // "written". A channel in none of them stays blank until the unit has finished. `channels`
    // holds four entries and is indexed unchecked, so channelCount must not exceed that.
    for (int ch = 0; ch < channelCount; ++ch) {
        QString& verdict = row.channels[static_cast<std::size_t>(ch)];
        if (differsOn(*unit, ch))
            verdict = QStringLiteral("differs");
        else if (unit->fate.verified.contains(ch))
            verdict = QStringLiteral("verified");
        else if (unit->fate.written.contains(ch))
            verdict = QStringLiteral("written");
        else
            verdict = unit->finished ? QStringLiteral("not reached") : QString();
    }
    return row;
}

QColor stateColour(RowState state)
{
    // showRow() writes black text on these colours, so a new one has to be light.
    switch (state) {
    case RowState::Waiting:
        return {0xE0, 0xE0, 0xE0};
    case RowState::Running:
        return {0xC6, 0xDD, 0xF7};
    case RowState::Passed:
        return {0xC8, 0xEB, 0xC8};
    case RowState::Failed:
        return {0xF6, 0xC0, 0xC0};
    case RowState::Interrupted:
        return {0xF8, 0xE0, 0xA8};
    }
    return {};
}

QString totalText(const std::vector<const Unit*>& units)
{
    int passed = 0;
    int failed = 0;
    int stopped = 0;
    // Units still running are left out, so the counts may add up to less than the number of rows.
    // The pointers must not be null.
    for (const Unit* u : units) {
        if (!u->finished) continue;
        if (u->failure)
            ++failed;
        else if (u->stopped)
            ++stopped;
        else
            ++passed;
    }
    QString text = QStringLiteral("%1 passed, %2 failed").arg(passed).arg(failed);
    if (stopped > 0) text += QStringLiteral(", %1 interrupted").arg(stopped);
    return text;
}

} // namespace ktrv2::station

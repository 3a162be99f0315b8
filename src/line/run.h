// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A production line: one planned command on many ports at once. Every unit runs on
// its own line in the one event loop; one that fails never stops the others.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "line/plan.h"
#include "line/unit.h"

namespace ktrv2::line {

// The ports of a port list file: one a line, blank lines and "#" comments skipped.
// Throws Failure.
QStringList readPortList(const QString& path);

// A unit for every port of options.ports, in their order. Throws Failure (usage)
// when two ports name the same device or two units would write the same file; a
// unit that cannot have its file names or trace carries its failure and will not
// start.
std::vector<std::unique_ptr<Unit>> makeUnits(const Plan& plan, const Options& options);

// Starts every unit; `finished` is called from the event loop as each one ends.
void startUnits(const std::vector<Unit*>& units, const Plan& plan, const Options& options,
                const std::function<void(Unit&)>& finished);

// Runs one unit of a line again, on its own: what its last run left is forgotten
// (its port, serial number and trace stay) and its {time} is now.
void rerunUnit(Unit& unit, const Plan& plan, const Options& options,
               const std::function<void(Unit&)>& finished);

// 0 when every unit succeeded, else the highest exit code a unit's own single run
// would have ended with (an interrupted unit's left out).
int lineExitCode(const std::vector<Unit*>& units);

} // namespace ktrv2::line

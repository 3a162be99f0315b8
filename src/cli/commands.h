// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The commands of `ktrv2`. Each prints to `out` and throws Failure when it fails.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "line/failure.h"
#include "line/journal.h"
#include "line/plan.h"

namespace ktrv2::cli {

using line::Failure;
using line::Options;

using Output = std::function<void(const QString&)>;

// Runs `command` with its arguments on the one port. Throws Failure; one with an
// empty message (a diff that found differences) has said everything on `out`.
// What an earlier run's journal holds goes to `err` before the run starts.
void runCommand(const QString& command, const QStringList& args, const Options& options,
                const Output& out, const Output& err);

// With a report: tells on `err` what a journal left beside it holds, and starts
// this run's journal. Throws Failure when it cannot be written.
void beginJournal(line::Journal& journal, const Options& options, const Output& err,
                  const std::vector<line::Unit*>& units);

// The commands' names and one-line summaries, for `ktrv2 --help`.
QString commandSummary();
// The help of one command; empty for an unknown one.
QString commandHelp(const QString& command);

} // namespace ktrv2::cli

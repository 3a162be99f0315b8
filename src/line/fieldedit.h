// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// `set CH FIELD=VALUE`: a field changed as the panel changes it when the user types
// the value and confirms it with Enter, with the same number grammar, rounding and
// limits. What the panel would silently keep (a number it refuses) is an error here.
#include <QString>

#include "channel/record.h"

namespace ktrv2::line {

// Applies one FIELD=VALUE to chdata's channel. Returns true when the change is one
// that the panel sends live ("!I": CURRENT, VALUE, 4-20mA). Throws Failure (usage).
bool applyField(TChData& chdata, int channel, const QString& assignment);

// The FIELD names and what each takes, for the help text.
QString fieldHelp();

} // namespace ktrv2::line

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Length-prefixed record texts and the fixed list entries of the panels.
#include <string>
#include <string_view>
#include <vector>

#include "channel/record.h"

namespace ktrv2 {

// Short strings: the length byte, then the characters; bytes behind the new length
// keep what they held; at most 8 characters are stored.
void storeShortString(ShortString8& field, std::string_view text);
// The characters as the length byte gives them, at most 8, NUL bytes included (an
// edit that shows them stops at the first NUL).
std::string shortStringText(const ShortString8& field);

// List entries of the SWAVEF and ULIM combo boxes.
const std::vector<std::string>& swavefTexts(); // 12 entries
const std::vector<std::string>& ulimTexts();   // 51 entries

} // namespace ktrv2

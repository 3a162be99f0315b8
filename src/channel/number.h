// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The program's own number grammar (parsenum) and fixed-point writer (fixedtext).
// Both are independent of the process locale: "." is the only decimal separator.
#include <string>
#include <string_view>

namespace ktrv2 {

struct ParsedNumber {
    double value = 0.0;
    bool valid = false;
};

ParsedNumber parsenum(std::string_view text); // throws FloatOverflow
std::string fixedtext(double value, int width, int decimals);

} // namespace ktrv2

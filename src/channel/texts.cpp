// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Length-prefixed record texts and the fixed list entries of the panels.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "channel/texts.h"

namespace ktrv2 {

void storeShortString(ShortString8& field, std::string_view text)
{
    const std::size_t length = std::min<std::size_t>(text.size(), 8);
    field[0] = static_cast<std::uint8_t>(length);
    for (std::size_t k = 0; k < length; ++k)
        field[k + 1] = static_cast<std::uint8_t>(text[k]);
}

std::string shortStringText(const ShortString8& field)
{
    const std::size_t length = std::min<std::size_t>(field[0], 8);
    std::string text;
    for (std::size_t k = 1; k <= length; ++k)
        text += static_cast<char>(field[k]);
    return text;
}

const std::vector<std::string>& swavefTexts()
{
    static const std::vector<std::string> texts{
        "LINEAR",      "SQUARE", "TRIANGLE", "SIN(X)/X", "1/SIN(X)", "RANDOM",
        "RND APPROX.", "2^X",    "10^X",     "LOG",      "LN",       "1/X",
    };
    return texts;
}

const std::vector<std::string>& ulimTexts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> list;
        // Half-volt steps: n + 1 halves, written with one decimal in four places.
        for (int n = 0; n < 50; ++n) {
            const int tenths = (n + 1) * 5;
            std::string entry = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
            entry.insert(0, 4 - entry.size(), ' ');
            list.push_back(entry + "V");
        }
        list.emplace_back(">25 V");
        return list;
    }();
    return texts;
}

} // namespace ktrv2

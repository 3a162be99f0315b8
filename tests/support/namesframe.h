// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Whether program names are exactly what a "#N" frame holds: each of the 20 slots
// is a length byte and 16 characters, and its name is the first `length` of those
// (all 16 when the length byte says more).
#include <cstddef>
#include <cstdint>

#include "protocol/protocol.h"

namespace ktrv2::test {

inline bool namesAreThoseOfFrame(const ProgramNames& names, const std::uint8_t* frame)
{
    for (std::size_t slot = 0; slot < names.size(); ++slot) {
        const std::uint8_t* entry = frame + 2 + slot * (1 + programNameLength);
        const int length = entry[0] < programNameLength ? entry[0] : programNameLength;
        if (names[slot] != QByteArray(reinterpret_cast<const char*>(entry + 1), length))
            return false;
    }
    return true;
}

} // namespace ktrv2::test

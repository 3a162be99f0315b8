// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Key helpers shared by the key-up handlers.
#include <Qt>

namespace ktrv2 {

// Enter confirms an entry: the main Return key or the keypad's Enter, whatever
// modifier keys are held.
constexpr bool isEnterKey(int qtKey) noexcept
{
    return qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter;
}

} // namespace ktrv2

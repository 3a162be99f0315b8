// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The program's icon, built in, in the sizes a title bar, task bar or window
// switcher draws: the set-up window and the production-line window show the same.
#include <QIcon>

namespace ktrv2 {

QIcon programIcon();

} // namespace ktrv2

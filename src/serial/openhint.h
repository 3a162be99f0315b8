// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What a user can do about a port that refuses to open, as a line to show below the
// error itself. Linux only; elsewhere, and where nothing useful is known, empty.
#include <QString>

namespace ktrv2 {

// For EACCES: the device's group, when the user is not in it, and how to join it.
// For EBUSY: the program that holds the device, where /proc tells.
QString openFailureHint(const QString& path, int systemError);

// The program and process id holding the character device `path`, other than this
// process ("minicom (process 4242)"): the one with a lock on it, else the first with
// it open, else empty. procDir is /proc except in tests.
QString deviceHolder(const QString& path, const QString& procDir = QStringLiteral("/proc"));

} // namespace ktrv2

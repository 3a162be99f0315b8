// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The report of a run: one row (CSV) or one entry (JSON) per unit, in the order the
// ports were given: when its work began, the port, the adapter's serial number where
// the system reports one, the device's version text, the program name, the command,
// the result and its error text, and each field that differed with both values as
// the window shows them.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <vector>

#include "line/unit.h"

namespace ktrv2::line {

// The error text for a report file name that is neither .csv nor .json; empty when
// it is one of them.
QString reportNameError(const QString& path);

// The same, and whether the report can be written there: its folder exists and
// takes a new file, and it is no folder or read-only file. Empty when it can.
QString reportPathError(const QString& path);
// The error text for a backup folder that cannot be used: a name with a control
// character, or (up to its first placeholder) a path whose nearest existing folder
// takes no new file. Empty when it can be used.
QString backupFolderError(const QString& dir);

// `object` as compact JSON with "seconds": `ms` as a number with three decimals.
QByteArray jsonWithSeconds(QJsonObject object, qint64 ms);

// Writes the report in the format its name's suffix says, in full or not at all:
// every write is checked, and an existing report is replaced only by a complete
// new one. Returns the error text, empty on success.
QString writeReport(const QString& path, const QString& command,
                    const std::vector<const Unit*>& units);

} // namespace ktrv2::line

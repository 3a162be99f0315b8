// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The station's command line: what a PC that boots into the station window starts
// it with. The port list, backup and report options take the forms `ktrv2 load`
// takes.
#include <QString>
#include <QStringList>

namespace ktrv2::station {

struct StationArgs {
    QString file;      // the settings file
    QStringList ports; // -p PORT, then --ports FILE: ticked, in this order
    bool portsGiven = false;
    QString backup; // set when given
    bool backupGiven = false;
    QString report;
    bool reportGiven = false;
    bool start = false;
    bool lock = false;
    bool continuous = false;
};

struct ArgsOutcome {
    bool run = false; // false: exit with exitCode after printing out and err
    int exitCode = 0;
    QString out;
    QString err;
};

ArgsOutcome parseStationArgs(const QStringList& arguments, const QString& version,
                             StationArgs& args);

} // namespace ktrv2::station

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The commands a run can carry out: each one's name, usage line, summary and
// details, for the argument checks and for the help.
#include <QString>
#include <span>

namespace ktrv2::line {

struct CommandInfo {
    const char* name;
    const char* usage;
    const char* summary;
    const char* details;
};

// Every command, in the order the help lists them.
std::span<const CommandInfo> commandInfos();
// The command of that name; null for none.
const CommandInfo* findCommand(const QString& name);
// What a command name that is none says: the nearest command when it is close to
// one, else the list of them.
QString unknownCommand(const QString& command);

} // namespace ktrv2::line

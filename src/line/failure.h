// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// How a command fails: the message for standard error and the exit code.
#include <QString>

namespace ktrv2::line {

constexpr int exitDevice = 1; // the device did not answer, answered a broken frame, I/O failed
constexpr int exitUsage = 2;  // the command line cannot be used

struct Failure {
    int exitCode;
    QString message;
};

[[noreturn]] inline void fail(int exitCode, const QString& message)
{
    throw Failure{exitCode, message};
}

} // namespace ktrv2::line

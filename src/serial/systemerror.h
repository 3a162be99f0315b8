// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Operating-system error texts and codes as the serial messages show them: errno
// and strerror() on POSIX systems, GetLastError() and FormatMessage() on Windows.
#include <QString>

namespace ktrv2 {

// The text without trailing blanks, line breaks and full stops.
QString stripSystemText(QString text);
// The system's text for an error code, stripped as above.
QString systemErrorText(int code);

// Clears the calling thread's last system error, so that a failing call that
// sets none is told apart from one that does.
void clearSystemError();
// The calling thread's last system error (errno, or GetLastError() on Windows).
int lastSystemError();

} // namespace ktrv2

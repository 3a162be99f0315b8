// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/systemerror.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ktrv2 {

QString stripSystemText(QString text)
{
    qsizetype n = text.size();
    // The endings may come in any mix: "Access is denied.\r\n" becomes "Access is denied". A text
    // of nothing else becomes empty.
    while (n > 0) {
        const QChar c = text.at(n - 1);
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r') &&
            c != QLatin1Char('\n') && c != QLatin1Char('.'))
            break;
        --n;
    }
    text.truncate(n);
    return text;
}

#ifdef Q_OS_WIN

QString systemErrorText(int code)
{
    wchar_t* buffer = nullptr;
    // The call allocates the buffer itself, so it must be released with LocalFree(). No arguments
    // are passed, so inserts such as %1 have to be left alone.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text;
    if (n > 0 && buffer) text = QString::fromWCharArray(buffer, static_cast<qsizetype>(n));
    if (buffer) ::LocalFree(buffer);
    text = stripSystemText(text);
    // A code without a system text still gives a message, with its number.
    if (text.isEmpty()) text = QStringLiteral("Unknown error %1").arg(code);
    return text;
}

void clearSystemError()
{
    ::SetLastError(ERROR_SUCCESS);
}

int lastSystemError()
{
    return static_cast<int>(::GetLastError());
}

#else

QString systemErrorText(int code)
{
    // strerror() on the GUI thread only; the serial layer has no other threads.
    return stripSystemText(QString::fromLocal8Bit(std::strerror(code)));
}

void clearSystemError()
{
    // A successful call need not reset errno, so an old value could pass for a new error.
    errno = 0;
}

int lastSystemError()
{
    // Read this right after the failing call, as later library calls may change errno.
    return errno;
}

#endif

} // namespace ktrv2

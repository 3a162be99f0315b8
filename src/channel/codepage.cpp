// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "channel/codepage.h"

#include <array>
#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ktrv2 {
namespace {

using Table = std::array<char16_t, 256>;

#ifdef _WIN32
// The system's ANSI code page, byte by byte. A byte that stands for no character on
// its own (a lead byte of a double-byte code page) keeps the character of its number.
Table makeTable()
{
    Table t{};
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t wc = 0;
        if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &byte, 1, &wc, 1) == 1)
            t[static_cast<std::size_t>(b)] = static_cast<char16_t>(wc);
        else
            t[static_cast<std::size_t>(b)] = static_cast<char16_t>(b);
    }
    return t;
}
#else
// Windows-1252: Latin-1 except for 0x80-0x9F; its five undefined bytes there (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) keep the control character of their number.
Table makeTable()
{
    // clang-format off
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    // clang-format on
    Table t{};
    for (std::size_t b = 0; b < 256; ++b)
        t[b] = static_cast<char16_t>(b);
    for (std::size_t k = 0; k < 32; ++k)
        t[0x80 + k] = high[k];
    return t;
}
#endif

const Table& table()
{
    static const Table t = makeTable();
    return t;
}

} // namespace

QString fromAnsi(std::string_view bytes)
{
    const Table& t = table();
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        text[static_cast<qsizetype>(k)] = QChar(t[static_cast<unsigned char>(bytes[k])]);
    return text;
}

std::optional<unsigned char> ansiByte(QChar c)
{
    const char16_t u = c.unicode();
    const Table& t = table();
    // Fast path: the characters that stand for their own number, the usual case.
    if (u < 256 && t[u] == u) return static_cast<unsigned char>(u);
    for (std::size_t b = 0; b < 256; ++b)
        if (t[b] == u) return static_cast<unsigned char>(b);
    return std::nullopt;
}

std::optional<std::string> toAnsi(QStringView text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        const std::optional<unsigned char> b = ansiByte(c);
        if (!b) return std::nullopt;
        bytes += static_cast<char>(*b);
    }
    return bytes;
}

std::string toAnsiLossy(QStringView text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text)
        bytes += static_cast<char>(ansiByte(c).value_or('?'));
    return bytes;
}

} // namespace ktrv2

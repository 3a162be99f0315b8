// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Record texts (channel NAME and UNIT, the program name) are one byte per character in
// the system's ANSI code page. On Windows that is the system's own; elsewhere it is
// Windows-1252, the code page of Western-European Windows, so that names written on
// such a machine read the same here. This is the one place that maps them.
//
// Every byte 0x00-0xFF has a character, so bytes from the device or a file survive a
// round trip unchanged (the five bytes Windows-1252 leaves undefined stand for the
// control characters of the same number, as Windows maps them). A character that no
// byte stands for cannot be stored.
#include <QChar>
#include <QString>
#include <QStringView>
#include <optional>
#include <string>
#include <string_view>

namespace ktrv2 {

QString fromAnsi(std::string_view bytes);
// Nothing when some character has no byte in the code page.
std::optional<std::string> toAnsi(QStringView text);
// For texts that are never stored (a number being typed): a character with no byte
// becomes '?', which no number contains.
std::string toAnsiLossy(QStringView text);
// The byte that stands for c, if any.
std::optional<unsigned char> ansiByte(QChar c);
inline bool ansiEncodable(QChar c)
{
    return ansiByte(c).has_value();
}

} // namespace ktrv2

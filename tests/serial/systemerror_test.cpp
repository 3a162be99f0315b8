// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// System error texts as the serial messages quote them: the system's own text for
// the code (strerror, or FormatMessage on Windows), cut of what ends a sentence.
#include <gtest/gtest.h>

#include <QString>

#include "serial/systemerror.h"

namespace ktrv2 {
namespace {

TEST(SystemErrorTest, StripsTrailingBlanksLineBreaksAndFullStops)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"The system cannot find the file specified.\r\n",
         "The system cannot find the file specified"},
        {"Access is denied. \r\n.", "Access is denied"},
        {"No such file or directory", "No such file or directory"},
        {"e.g. inner. dots stay", "e.g. inner. dots stay"},
        {" .\n\r\t", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripSystemText(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// Codes that the serial layer meets: not found, path not found, access denied /
// busy, invalid argument, a device that is gone. Their numbers differ between the
// systems; the text must be the system's own for each, as Qt reads it too.
TEST(SystemErrorTest, TextIsTheSystemsOwnWithoutTheEnding)
{
#ifdef Q_OS_WIN
    const int codes[] = {2, 3, 5, 31, 87, 1167};
#else
    const int codes[] = {2, 5, 13, 16, 22, 25};
#endif
    for (const int code : codes) {
        const QString text = systemErrorText(code);
        EXPECT_FALSE(text.isEmpty()) << code;
        EXPECT_EQ(text, stripSystemText(qt_error_string(code))) << code;
        EXPECT_FALSE(text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('\n')))
            << text.toStdString();
    }
}

TEST(SystemErrorTest, UnknownCodeStillHasAText)
{
    EXPECT_FALSE(systemErrorText(0x7ffffff0).isEmpty());
}

} // namespace
} // namespace ktrv2

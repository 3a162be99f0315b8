// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The code page of record texts: every byte has a character and comes back unchanged;
// a character without a byte is refused, not replaced.
#include <gtest/gtest.h>

#include <string>

#include "channel/codepage.h"

using namespace ktrv2;

TEST(CodePage, EveryByteComesBackUnchanged)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const QString text = fromAnsi(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toAnsi(text), all);
    EXPECT_EQ(toAnsiLossy(text), all);
}

#ifndef _WIN32
// Off Windows the code page is Windows-1252, whatever the locale.
TEST(CodePage, Windows1252)
{
    struct Case {
        char16_t character;
        int byte; // -1: none
    };
    // clang-format off
    const Case cases[] = {
        {u'T', 'T'},    {u'\t', 0x09},   {u'\u20AC', 0x80}, {u'\u0161', 0x9A},
        {u'\u0152', 0x8C}, {u'\u0178', 0x9F}, {u'\u2122', 0x99}, {u'\u00E9', 0xE9},
        {u'\u00A0', 0xA0}, {u'\u00FF', 0xFF},
        // The five undefined bytes stand for the control characters of their number.
        {0x81, 0x81}, {0x8D, 0x8D}, {0x8F, 0x8F}, {0x90, 0x90}, {0x9D, 0x9D},
        // Their neighbours belong to printable characters, so these have no byte.
        {0x80, -1}, {0x8A, -1}, {0x9F, -1},
        {u'\u010D', -1}, {u'\u0100', -1}, {u'\u4E2D', -1}, {0xD83D, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        const QChar ch(c.character);
        const auto b = ansiByte(ch);
        SCOPED_TRACE(static_cast<int>(c.character));
        EXPECT_EQ(ansiEncodable(ch), c.byte >= 0);
        if (c.byte < 0) {
            EXPECT_FALSE(b.has_value());
            continue;
        }
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(*b, c.byte);
        EXPECT_EQ(fromAnsi(std::string(1, static_cast<char>(c.byte))), QString(ch));
    }
    EXPECT_EQ(toAnsi(u"Pr\u0161 \u20AC5"), std::string("Pr\x9A \x80") + "5");
    EXPECT_EQ(toAnsi(u"T\u010D\u20AC"), std::nullopt);
    EXPECT_EQ(toAnsiLossy(u"1\u010D5"), "1?5");
}
#endif

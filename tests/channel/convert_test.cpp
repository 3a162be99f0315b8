// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Conversions between record fields and panel texts, and the MAXIMUM entry.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "channel/convert.h"
#include "fakeedit.h"

namespace ktrv2 {
namespace {

using test::FakeEdit;

// Runs the conversions between a channel record's integers and the texts of edits over tables of
// inputs. Where a record takes part, one channel is filled, the function is called, and then the
// record and the edit are compared with what the table expects; the error cases check that the
// failure came before the writes. A maximum is held as a count of 2^-32 units, so the tables give
// it as v x 2^32, which fits 64 bits for v from -2^31 to 2^31 - 1.
constexpr std::int64_t times2to32(std::int64_t v)
{
    return v * 4294967296LL;
}

constexpr int ch = 2; // a channel other than 0, so that the index is used

TChData channelData(std::uint8_t flags, std::int64_t maximum, std::uint16_t current)
{
    TChData chdata{};
    chdata[ch].flags = flags;
    chdata[ch].maximum = maximum;
    chdata[ch].current = current;
    return chdata;
}

// Relies on channelData leaving the other channels all zero. Comparing whole records shows a stray
// write to fields the tests never name, too.
bool othersUntouched(const TChData& chdata)
{
    const TChannelRecord zero{};
    for (int c = 0; c < channelCount; ++c)
        if (c != ch && std::memcmp(&chdata[c], &zero, sizeof zero) != 0) return false;
    return true;
}

TEST(Wordtocurr, EveryWordShowsItsExactCurrent)
{
    TChData chdata{};
    // One step is 1/200 mA, so 800 is 4 mA. Texts are padded to six characters, and 327.675 simply
    // grows to seven.
    const std::pair<std::uint16_t, const char*> samples[] = {
        {0, " 0.000"},    {1, " 0.005"},    {800, " 4.000"},
        {4095, "20.475"}, {4096, "20.480"}, {65535, "327.675"},
    };
    for (const auto& [word, text] : samples) {
        chdata[ch].current = word;
        EXPECT_EQ(wordtocurr(chdata, ch), text);
    }
    // A 16-bit counter would wrap to 0 after 65535 and the loop would never end.
    for (std::uint32_t w = 0; w <= 65535; ++w) {
        // word / 200 mA has at most three decimals: whole mA and thousandths.
        char expected[16];
        std::snprintf(expected, sizeof expected, "%2u.%03u", w / 200, (w % 200) * 5);
        ASSERT_EQ(currenttext(static_cast<std::uint16_t>(w)), expected);
    }
}

TEST(Currtoword, Table)
{
    struct Case {
        const char* text;
        std::uint16_t word;
        const char* shown;
    };
    const std::uint16_t old = 1234; // shown as " 6.170"
    // The typed mA times 200 is rounded to the nearest word: 12.3456 gives 2469.12, hence 2469,
    // shown as 12.345. The limit applies before rounding, so 20.4799 (4095.98) still becomes 4096
    // while 20.48 keeps the old word. Small negatives pass if they round to 0, as -0.0024999 does
    // with -0.49998. A leading blank is accepted, a trailing one is not, and an invalid text is
    // replaced by the old current.
    const Case cases[] = {
        {"10", 2000, "10.000"},       {"12.3456", 2469, "12.345"},
        {"0.0625", 12, " 0.060"},    // 12.5 goes to even
        {"0.1875", 38, " 0.190"},    // 37.5 goes to even
        {"20.4775", 4095, "20.475"}, // just below 4095.5 in extended precision
        {"20.47751", 4096, "20.480"}, {"20.4799", 4096, "20.480"},
        {"20.48", old, " 6.170"},     {"25", old, " 6.170"},
        {"1e300", old, " 6.170"},     {"-0.001", 0, " 0.000"},
        {"-0.0024999", 0, " 0.000"},  {"-0", 0, " 0.000"},
        {"abc", old, " 6.170"},       {"", old, " 6.170"},
        {" 10", 2000, "10.000"},      {"10 ", old, " 6.170"},
        {"1,5", old, " 6.170"},       {".", 0, " 0.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeEdit edit(c.text);
        EXPECT_EQ(currtoword(old, edit, currentLimit), c.word);
        EXPECT_EQ(edit.shown, c.shown);
        EXPECT_FALSE(edit.color.has_value());
    }
}

TEST(Currtoword, RewritingTheSameTextIsNoChange)
{
    // The text is already the shown form of 2000, so writing the result back must not count as a
    // change.
    FakeEdit edit("10.000");
    EXPECT_EQ(currtoword(0, edit, currentLimit), 2000);
    EXPECT_EQ(edit.changes, 0);
}

TEST(Currtoword, ErrorsLeaveTheEditAlone)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // The upper limit lets negative numbers through, so they fail in the conversion: -0.003 gives
    // -0.6, rounds to -1 and fits no word. 1e400 already fails while the text is read, whereas
    // 1e300 in the table above is readable and merely over the limit.
    const Case cases[] = {
        {"-0.0025", "Range check error"},     {"-0.003", "Range check error"},
        {"-1", "Range check error"},          {"-1e300", "Invalid floating point operation"},
        {"1e400", "Floating point overflow"}, {"-1e400", "Floating point overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeEdit edit(c.text);
        try {
            currtoword(100, edit, currentLimit);
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(edit.changes, 0);
    }
}

TEST(Valuetext, Table)
{
    struct Case {
        std::uint8_t flags;
        std::int64_t maximum;
        std::uint16_t word;
        const char* text;
    };
    // The value is maximum x word / 4000, or with flag4to20 maximum x (word - 800) / 3200, where a
    // word below 800 counts as 800. For 100 and 2400 that is 100 x 1600 / 3200 = 50. Words past
    // full scale are not capped: 4095 gives 102.375. A negative maximum times zero keeps its sign,
    // hence -0.00000000, and a maximum of 1 is 2^-32, too small for eight decimals.
    const Case cases[] = {
        {0, times2to32(100), 2000, "50.00000000"},
        {0, times2to32(100), 4095, "102.37500000"},
        {0, times2to32(100), 4000, "100.00000000"},
        {0, times2to32(100), 0, "0.00000000"},
        {flag4to20, times2to32(100), 2400, "50.00000000"},
        {flag4to20, times2to32(100), 800, "0.00000000"},
        {flag4to20, times2to32(100), 400, "0.00000000"},           // below the offset
        {flag4to20 | 0x0F, times2to32(100), 4000, "100.00000000"}, // other bits do not matter
        {0, times2to32(-100), 2000, "-50.00000000"},
        {0, times2to32(-100), 0, "-0.00000000"},
        {flag4to20, times2to32(-100), 400, "-0.00000000"},
        {0, 0, 2000, "0.00000000"},
        {0, 1, 4000, "0.00000000"},
        {0, 0x1999999A, 4000, "0.10000000"},
        {0, times2to32(-2147483647 - 1), 4000, "-2147483648.00000000"},
        {0, times2to32(1000), 1, "0.25000000"},
        {0, times2to32(3), 1, "0.00075000"},
        // Computed in double precision, these would end one digit higher or lower.
        {0, 42840795578945, 1281, "3194.38166547"},
        {0, 37820580100667, 3880, "8541.61630795"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TChData chdata = channelData(c.flags, c.maximum, c.word);
        EXPECT_EQ(wordtovalstr(chdata, ch, c.word), c.text);
        EXPECT_EQ(currtoval(chdata, ch), c.text);
    }
    // wordtovalstr reads the word it is given, not the channel's current.
    const TChData chdata = channelData(0, times2to32(100), 0);
    EXPECT_EQ(wordtovalstr(chdata, ch, 2000), "50.00000000");
}

TEST(Valtocurr, Table)
{
    struct Case {
        std::uint8_t flags;
        std::int64_t maximum;
        const char* text;
        std::uint16_t current; // before: 1234
        std::int64_t maximumAfter;
        const char* shown;
        std::optional<EditColor> color;
    };
    const std::int64_t m100 = times2to32(100);
    // The value formula reversed: word = value x 4000 / maximum, or 800 + value x 3200 / maximum
    // with flag4to20. So -1 of 100 gives 800 - 32 = 768, which is stored although it shows as 0.
    // The edit is rewritten from the stored word, so 1687 of 8000 becomes 843 and shows 1686. A
    // zero maximum is replaced only once the text is known to be valid; "abc" leaves it at 0.
    const Case cases[] = {
        {0, m100, "50", 2000, m100, "50.00000000", EditColor::White},
        {0, m100, "100", 4000, m100, "100.00000000", EditColor::White},
        {0, m100, " 25", 1000, m100, "25.00000000", EditColor::White},
        {0, m100, "0.0001", 0, m100, "0.00000000", EditColor::White},
        // 4096 and above are not stored: the edit shows the unchanged current's value.
        {0, m100, "102.4", 1234, m100, "30.85000000", EditColor::White},
        {0, m100, "1000", 1234, m100, "30.85000000", EditColor::White},
        {flag4to20, m100, "50", 2400, m100, "50.00000000", EditColor::White},
        {flag4to20, m100, "-1", 768, m100, "0.00000000", EditColor::White}, // 3.84 mA
        {0, times2to32(-100), "-50", 2000, times2to32(-100), "-50.00000000", EditColor::White},
        // Invalid texts keep the current and show its value again; no colour is set.
        {0, m100, "abc", 1234, m100, "30.85000000", std::nullopt},
        {0, m100, "50 ", 1234, m100, "30.85000000", std::nullopt},
        {0, 0, "abc", 1234, 0, "0.00000000", std::nullopt},
        // A MAXIMUM of 0 becomes 1 (2^-32) before the conversion.
        {0, 0, "0", 0, 1, "0.00000000", EditColor::White},
        {flag4to20, 0, "0", 800, 1, "0.00000000", EditColor::White},
        // Computed in double precision, these would round to the next word.
        {0, times2to32(8000), "1687", 843, times2to32(8000), "1686.00000000", EditColor::White},
        {0, times2to32(25600), "4752", 742, times2to32(25600), "4748.80000000", EditColor::White},
        {flag4to20, times2to32(1024), "305.44", 1754, times2to32(1024), "305.28000000",
         EditColor::White},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TChData chdata = channelData(c.flags, c.maximum, 1234);
        FakeEdit edit(c.text);
        valtocurr(edit, chdata, ch);
        EXPECT_EQ(chdata[ch].current, c.current);
        EXPECT_EQ(chdata[ch].maximum, c.maximumAfter);
        EXPECT_EQ(edit.shown, c.shown);
        EXPECT_EQ(edit.color, c.color);
        EXPECT_EQ(chdata[ch].flags, c.flags);
        EXPECT_TRUE(othersUntouched(chdata));
    }
}

TEST(Valtocurr, ErrorsStopBeforeStoreAndRewrite)
{
    struct Case {
        std::int64_t maximum;
        const char* text;
        std::int64_t maximumAfter;
        const char* message;
    };
    // With a maximum of 100 a value is multiplied by 40: -1 gives -40 and 1700 gives 68000, both
    // outside a word, which throws. Results from 4096 to 65535 are quietly not stored instead,
    // like the 40000 from "1000" in the table above. With the maximum replaced by 1, a value of 1
    // becomes 4000 x 2^32.
    const Case cases[] = {
        {times2to32(100), "-1", times2to32(100), "Range check error"},
        {times2to32(100), "1700", times2to32(100), "Range check error"}, // 68000
        {times2to32(100), "1e300", times2to32(100), "Invalid floating point operation"},
        {times2to32(100), "1e400", times2to32(100), "Floating point overflow"},
        // M = 1 stays in the record although the conversion then fails.
        {0, "1", 1, "Range check error"},
        {0, "-1", 1, "Range check error"},
        {0, "1e300", 1, "Invalid floating point operation"},
        {0, "1e400", 0, "Floating point overflow"}, // never got as far as a valid text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TChData chdata = channelData(0, c.maximum, 1234);
        FakeEdit edit(c.text);
        try {
            valtocurr(edit, chdata, ch);
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(chdata[ch].current, 1234);
        EXPECT_EQ(chdata[ch].maximum, c.maximumAfter);
        EXPECT_EQ(edit.changes, 0);
        EXPECT_FALSE(edit.color.has_value());
    }
}

TEST(Valtocurr, MaximumZeroThenValueOne)
{
    // The replacement maximum outlives the call, so entering 0 makes the following entry of 1
    // fail; it takes two calls on one record to see this.
    TChData chdata = channelData(0, 0, 0);
    FakeEdit edit("0");
    valtocurr(edit, chdata, ch);
    EXPECT_EQ(chdata[ch].maximum, 1);
    edit.setText("1");
    EXPECT_THROW(valtocurr(edit, chdata, ch), RangeCheckError);
    EXPECT_EQ(chdata[ch].maximum, 1);
}

TEST(Inputdata, Colours)
{
    // White means the text reads as a number not below zero. -1e-6000 is too small to represent
    // and becomes zero, while -1e-300 is still negative. "." and "e5" count as numbers; a comma or
    // a trailing blank makes the text invalid.
    const std::pair<const char*, EditColor> cases[] = {
        {"", EditColor::Red},           {"5 ", EditColor::Red},      {"1,5", EditColor::Red},
        {"-1", EditColor::Red},         {"-1e-300", EditColor::Red}, {"abc", EditColor::Red},
        {" 5", EditColor::White},       {"-0", EditColor::White},    {".", EditColor::White},
        {"e5", EditColor::White},       {"1e3", EditColor::White},   {"0", EditColor::White},
        {"-1e-6000", EditColor::White},
    };
    for (const auto& [text, color] : cases) {
        SCOPED_TRACE(text);
        FakeEdit edit(text);
        inputdata(edit);
        EXPECT_EQ(edit.color, color);
        EXPECT_EQ(edit.changes, 0);
    }
    FakeEdit huge("1e400");
    EXPECT_THROW(inputdata(huge), FloatOverflow);
    EXPECT_FALSE(huge.color.has_value());
}

TEST(Formattx, PadsToSixteen)
{
    EXPECT_EQ(formattx(""), std::string(16, ' '));
    EXPECT_EQ(formattx("AB"), "AB" + std::string(14, ' '));
    EXPECT_EQ(formattx("  x "), "  x " + std::string(12, ' '));
    EXPECT_EQ(formattx("0123456789ABCDEF"), "0123456789ABCDEF");
    EXPECT_EQ(formattx("0123456789ABCDEFGHIJ"), "0123456789ABCDEFGHIJ");
    // The explicit length keeps the zero byte and the z; a plain literal would end after its first
    // byte.
    EXPECT_EQ(formattx(std::string("\xE4\0z", 3)),
              std::string("\xE4\0z", 3) + std::string(13, ' '));
}

// One key release in the MAXIMUM edit and the state it must leave. valueShown stays "old" unless
// the entry was stored.
struct MaximumCase {
    const char* typed;
    bool enter;
    const char* edited;     // the MAXIMUM edit afterwards
    std::int64_t maximum;   // before: 7 x 2^32
    std::uint8_t flags;     // before: 0xA5
    const char* valueShown; // before: "old"; current is 2000 (10 mA)
};

TEST(MaximumEntry, Table)
{
    const std::int64_t m7 = times2to32(7);
    // The low four bits of flags take the 1-based position of the decimal point in the trimmed
    // text, or its length + 1 without one, modulo 16; the upper four stay 0xA. So 12.5 gives 3,
    // 100 gives 4, and a point in 17th place gives 1. The maximum is the number times 2^32,
    // rounded: 0.1 gives 429496729.6, hence 0x1999999A. 2147483647.99999 lands 42 x 1024 below
    // 2^63, 1024 being the spacing of doubles there. A typed 0 is stored as 0, not replaced by 1
    // as in valtocurr.
    const MaximumCase cases[] = {
        {"100", true, "100", times2to32(100), 0xA4, "50.00000000"},
        {"0.1", true, "0.1", 0x1999999A, 0xA2, "0.05000000"},
        {"12.5", true, "12.5", times2to32(25) / 2, 0xA3, "6.25000000"},
        {"0.25", true, "0.25", times2to32(1) / 4, 0xA2, "0.12500000"},
        {"-2147483648", true, "-2147483648", INT64_MIN, 0xAC, "-1073741824.00000000"},
        {"2147483647.99999", true, "2147483647.99999", 9223372036854732800LL, 0xAB,
         "1073741823.99999499"},
        {"000000000000100", true, "000000000000100", times2to32(100), 0xA0,
         "50.00000000"}, // 16 & 15
        {"0000000000000000.5", true, "0000000000000000.5", times2to32(1) / 2, 0xA1, "0.25000000"},
        {" 100 ", true, "100", times2to32(100), 0xA4, "50.00000000"},
        {"\t\r\n100\x01\x1F", true, "100", times2to32(100), 0xA4, "50.00000000"},
        {"1e2", true, "1e2", times2to32(100), 0xA4, "50.00000000"},
        {"0", true, "0", 0, 0xA2, "0.00000000"},
        // Only Enter on a valid text stores; other keys just trim.
        {"100", false, "100", m7, 0xA5, "old"},
        {" 100", false, "100", m7, 0xA5, "old"},
        {"100 ", false, "100", m7, 0xA5, "old"},
        {"abc", true, "abc", m7, 0xA5, "old"},
        {"1 00", true, "1 00", m7, 0xA5, "old"},
        {"1,5", true, "1,5", m7, 0xA5, "old"},
        {"   ", true, "", m7, 0xA5, "old"},
        {"\xA0"
         "5",
         true,
         "\xA0"
         "5",
         m7, 0xA5, "old"}, // no-break space is not trimmed
    };
    for (const MaximumCase& c : cases) {
        SCOPED_TRACE(c.typed);
        TChData chdata = channelData(0xA5, m7, 2000);
        FakeEdit maximum(c.typed);
        FakeEdit value("old");
        // A stored entry rescales the shown value, not the current: 2000 is half of 4000, so a
        // maximum of 100 shows 50.
        maximumKeyUp(chdata, ch, maximum, value, c.enter);
        EXPECT_EQ(maximum.shown, c.edited);
        // Without the std::string this would compare two pointers, not the characters.
        EXPECT_EQ(maximum.changes, std::string(c.typed) == c.edited ? 0 : 1);
        EXPECT_EQ(chdata[ch].maximum, c.maximum);
        EXPECT_EQ(chdata[ch].flags, c.flags);
        EXPECT_EQ(value.shown, c.valueShown);
        EXPECT_EQ(chdata[ch].current, 2000);
        EXPECT_TRUE(othersUntouched(chdata));
    }
}

TEST(MaximumEntry, StoredTenthReadsBackAsTenth)
{
    TChData chdata = channelData(0, 0, 0);
    FakeEdit maximum("0.1");
    FakeEdit value;
    maximumKeyUp(chdata, ch, maximum, value, true);
    std::uint8_t bytes[8];
    std::memcpy(bytes, &chdata[ch].maximum, sizeof bytes);
    // Lowest byte first: 0x1999999A as the fraction, then four zero bytes for the whole part. This
    // pins the byte order in the record as well as the number.
    const std::uint8_t expected[8] = {0x9A, 0x99, 0x99, 0x19, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    EXPECT_EQ(maximumtext(chdata[ch].maximum), "0.10000000");
}

TEST(MaximumEntry, ErrorsKeepMaximumFlagsAndValue)
{
    struct Case {
        const char* typed;
        bool enter;
        const char* message;
    };
    // The scaled number must fit a signed 64-bit integer: 2147483648 x 2^32 is 2^63, one too many,
    // while -2^63 itself is accepted in the table above. -2147483648.0000003 lies just far enough
    // beyond it not to round back.
    const Case cases[] = {
        {"2147483648", true, "Invalid floating point operation"},
        {"-2147483648.0000003", true, "Invalid floating point operation"},
        {"1e300", true, "Invalid floating point operation"},
        {"1e400", true, "Floating point overflow"},
        {"1e400", false, "Floating point overflow"}, // read on every key release
        {" 1e6000 ", false, "Floating point overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The 7 is a raw count of 2^-32 units here, not a maximum of seven.
        TChData chdata = channelData(0xA5, 7, 2000);
        FakeEdit maximum(c.typed);
        FakeEdit value("old");
        try {
            maximumKeyUp(chdata, ch, maximum, value, c.enter);
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(chdata[ch].maximum, 7);
        EXPECT_EQ(chdata[ch].flags, 0xA5);
        EXPECT_EQ(value.shown, "old");
    }
}

TEST(ChannelIndex, ChannelOutOfRangeChangesNothing)
{
    // The nearest indexes on either side of 0 to 3. "5" is a valid entry, so only the index can
    // cause the error.
    for (int bad : {-1, 4}) {
        TChData chdata{};
        FakeEdit edit("5");
        FakeEdit value("old");
        EXPECT_THROW(valtocurr(edit, chdata, bad), RangeCheckError);
        EXPECT_THROW(maximumKeyUp(chdata, bad, edit, value, true), RangeCheckError);
        // Even with the word passed in, the channel is needed for its maximum and flags.
        EXPECT_THROW(wordtovalstr(chdata, bad, 0), RangeCheckError);
        EXPECT_THROW(currtoval(chdata, bad), RangeCheckError);
        EXPECT_EQ(edit.changes + value.changes, 0);
        const TChData zero{};
        EXPECT_EQ(std::memcmp(&chdata, &zero, sizeof zero), 0);
    }
}

} // namespace
} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The number grammar and the correctly rounded reading of numbers.
#include <cfloat>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "channel/errors.h"
#include "channel/number.h"

namespace ktrv2 {
namespace {

// Hands texts to parsenum and checks two results: whether the text counts as a number, and the
// exact bits of the double. Fixed tables cover the grammar, rounding and overflow; random texts
// are checked against snprintf and strtod. A text outside the grammar comes back with valid false,
// while a well-formed one too large for a double throws FloatOverflow instead of returning.
// snprintf and strtod take their decimal point from the process locale, so the test that switches
// the locale has to put it back before it ends. The values go through this bitwise comparison
// because == takes -0 and +0 as equal.
bool sameDouble(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0; // tells -0 from +0
}

// The text is a std::string because some rows hold a NUL byte, which a plain character pointer
// would take as the end. Rows with valid false carry 0 as a filler that is not compared.
struct GrammarCase {
    std::string text;
    bool valid;
    double value; // checked bit for bit when valid
};

// The mantissa may lack digits but the exponent may not: "." and "e5" read as 0, while "e" and
// "1e" are refused. A sign needs something behind it, so "-." is -0 and "-" is invalid. Blanks are
// accepted in front of the number, not behind it or after the sign, and a tab is refused in either
// place.
TEST(Parsenum, Grammar)
{
    const GrammarCase cases[] = {
        {"0", true, 0.0},
        {"10", true, 10.0},
        {"   10", true, 10.0},
        {"+5", true, 5.0},
        {"-5", true, -5.0},
        {"5.", true, 5.0},
        {".5", true, 0.5},
        {"-.5", true, -0.5},
        {".", true, 0.0},
        {"-.", true, -0.0},
        {"-0", true, -0.0},
        {"-0.000", true, -0.0},
        {"e5", true, 0.0},
        {"-e5", true, -0.0},
        {"1e3", true, 1000.0},
        {"1E3", true, 1000.0},
        {"1e+3", true, 1000.0},
        {"1e-3", true, 0.001},
        {"2.5e-1", true, 0.25},
        {".e1", true, 0.0},
        {"5.e1", true, 50.0},
        {"007", true, 7.0},
        {"1e0005", true, 1e5},
        {"0e6000", true, 0.0},
        {"1e-6000", true, 0.0},
        {"-1e-6000", true, -0.0},
        // invalid
        {"", false, 0},
        {" ", false, 0},
        {"    ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"  -", false, 0},
        {"10 ", false, 0},
        {"- 5", false, 0},
        {"1,5", false, 0},
        {",5", false, 0},
        {"e", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"1e-", false, 0},
        {".e", false, 0},
        {"1.2.3", false, 0},
        {"1e5.0", false, 0},
        {"1e5e5", false, 0},
        {"--5", false, 0},
        {"+-5", false, 0},
        {"abc", false, 0},
        {"0x10", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"\t5", false, 0},
        {"5\t", false, 0},
        {"5\r", false, 0},
        {"\n", false, 0},
        {std::string("5\0", 2), false, 0},
        {std::string("\0 5", 3), false, 0},
        {"\xA0"
         "5",
         false, 0}, // no-break space
        {"5\xB7"
         "5",
         false, 0},
        {"\xEF\xBC\x95", false, 0}, // a full-width digit in UTF-8
        {"1 000", false, 0},
        {"1'000", false, 0},
    };
    for (const GrammarCase& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        const ParsedNumber p = parsenum(c.text);
        EXPECT_EQ(p.valid, c.valid);
        // With a wrong verdict the value means nothing, so it is compared only when both sides say
        // valid; the mismatch is already reported above.
        if (c.valid && p.valid) {
            EXPECT_TRUE(sameDouble(p.value, c.value)) << p.value;
        }
    }
}

// The expected values are the compiler's own correctly rounded literals.
TEST(Parsenum, CorrectlyRounded)
{
    // 9007199254740993 is 2^53 + 1, midway between the doubles 2^53 and 2^53 + 2, and goes to the
    // one with the even mantissa, 2^53. A single 1 far down in the fraction puts it above the
    // middle, so it rounds up to ...994. 1.7976931348623158e308 is larger than DBL_MAX but still
    // below the middle between DBL_MAX and 2^1024, so it rounds down and does not overflow.
    const std::pair<std::string, double> cases[] = {
        {"0.1", 0.1},
        {"20.4775", 20.4775},
        {"0.0625", 0.0625},
        {"123456.789e-3", 123.456789},
        {"9007199254740993", 9007199254740992.0}, // halfway: to even
        {"9007199254740995", 9007199254740996.0},
        {"9007199254740993.000000000000000000000000001", 9007199254740994.0},
        {"1.7976931348623157e308", DBL_MAX},
        {"1.7976931348623158e308", DBL_MAX},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"2.2250738585072014e-308", DBL_MIN},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"2.4703282292062327e-324", 0.0}, // just below half the smallest subnormal
        {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
        {"0.000000000000000000000000000000000000001e39", 1.0},
        {"100000000000000000000000000000000000000e-38", 1.0},
        {"-2147483648", -2147483648.0},
        {"2147483647.99999999", 2147483648.0},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const ParsedNumber p = parsenum(text);
        ASSERT_TRUE(p.valid);
        EXPECT_TRUE(sameDouble(p.value, expected)) << p.value;
    }
}

// The texts have 17 significant digits, which is enough for every finite double to read back as
// itself.
TEST(Parsenum, ShortestTextsOfRandomDoublesReadBack)
{
    std::mt19937_64 rng(20261216);
    for (int i = 0; i < 20000; ++i) {
        // Random bits instead of a random range: the exponents spread over the whole double
        // format, with subnormals and both signs among them.
        const std::uint64_t bits = rng();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        // An exponent field of all ones means infinity or NaN, which would print as words the
        // grammar refuses.
        if (!std::isfinite(x)) continue;
        // The longest text needs 24 characters: sign, 17 digits, point and an exponent such as
        // e-308, plus the closing NUL.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", x);
        const ParsedNumber p = parsenum(buf);
        ASSERT_TRUE(p.valid) << buf;
        ASSERT_TRUE(sameDouble(p.value, x)) << buf;
    }
}

// Random texts of the grammar, with up to 1000 digits and exponents around the ends of
// the double range, read the same as the C library reads them in the "C" locale.
TEST(Parsenum, RandomTextsMatchTheCLibrary)
{
    std::mt19937_64 rng(99);
    // Captures the generator by reference, so successive calls give different digits. Leading
    // zeros can occur, and a length of 0 gives an empty string.
    const auto digits = [&rng](std::size_t n) {
        std::string d;
        for (std::size_t i = 0; i < n; ++i)
            d += static_cast<char>('0' + rng() % 10);
        return d;
    };
    const std::size_t lengths[] = {0, 1, 3, 17, 20, 40, 400, 1000};
    for (int i = 0; i < 4000; ++i) {
        std::string text = (rng() % 2) ? "-" : "";
        const std::size_t intLen = lengths[rng() % 8];
        const std::size_t fracLen = lengths[rng() % 8];
        text += digits(intLen);
        // Keeps at least one digit in the text. With both lengths 0 one fraction digit is forced,
        // as in ".7e12"; with 3 integer digits and no fraction the point is left out, as in
        // "123e-5".
        if (fracLen > 0 || intLen == 0)
            text += "." + digits(fracLen == 0 && intLen == 0 ? 1 : fracLen);
        // Gives -700 to 699. The digit count shifts the real size: 1000 integer digits with e-700
        // make a number near 1e299, which still fits, while the same digits with e0 overflow.
        const int exp = static_cast<int>(rng() % 1400) - 700;
        text += "e" + std::to_string(exp);
        const double expected = std::strtod(text.c_str(), nullptr);
        // strtod reports overflow as an infinity of either sign, where parsenum has to throw.
        // Underflow gets no such branch: a tiny text must give the same subnormal or signed zero
        // as strtod.
        if (std::isinf(expected)) {
            EXPECT_THROW(parsenum(text), FloatOverflow) << text;
            continue;
        }
        const ParsedNumber p = parsenum(text);
        ASSERT_TRUE(p.valid) << text;
        ASSERT_TRUE(sameDouble(p.value, expected)) << text;
    }
}

// The halfway point between the largest double and 2^1024, written out in full.
const std::string overflowHalfway =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664"
    "90179775872070963302864166928879109465555478519404026306574886715058206819089020007083"
    "83676273854845817711531764475730270069855571366959622842914819860834936475292719074168"
    "444365510704342711559699508093042880177904174497792";

TEST(Parsenum, TooLargeForADoubleOverflows)
{
    // The halfway text is a tie between DBL_MAX and 2^1024. The even neighbour is 2^1024, so it
    // overflows. The last text has an exponent too long for a 64-bit integer, so it also covers
    // how the exponent itself is added up.
    for (const std::string& text :
         {std::string("1e400"), std::string("-1e400"), std::string("1e6000"),
          std::string("-1e6000"), std::string("1e5120"), std::string("1.7976931348623159e308"),
          overflowHalfway, std::string("1e99999999999999999999999999")}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parsenum(text), FloatOverflow);
    }
    // EXPECT_THROW cannot look at the message, hence a second call. Catching by the base class
    // also needs FloatOverflow to derive from AppError. That the text throws at all is checked in
    // the loop above.
    try {
        parsenum("1e400");
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow");
    }
    // Just below the halfway point still rounds to the largest double.
    std::string below = overflowHalfway;
    // The last digit goes from 2 to 1, which makes the integer smaller by exactly one.
    below.back() = '1';
    EXPECT_EQ(parsenum(below).value, DBL_MAX);
    // An invalid text is never read as a number, however large it looks.
    EXPECT_FALSE(parsenum("1e400 ").valid);
    // The grammar decides before the size does: one bad trailing character gives valid false, not
    // an exception.
    EXPECT_FALSE(parsenum("1e400x").valid);
}

TEST(Parsenum, LongTextsAreReadExactlyAndQuickly)
{
    const std::string zeros(100000, '0');
    struct Case {
        std::string text;
        bool valid;
        double value;
    };
    // The zeros move the point and the exponent moves it back. In "0." + zeros + "1e100010" the 1
    // stands in decimal place 100001, so the value is 10^(100010 - 100001) = 1e9. Zeros in front
    // of exponent digits add nothing: 1e0...05 is 1e5.
    const Case cases[] = {
        // A non-zero digit far behind the halfway point decides the rounding.
        {"9007199254740993." + zeros + "1", true, 9007199254740994.0},
        {"9007199254740993." + zeros, true, 9007199254740992.0},
        {"0." + zeros + "1e100010", true, 1e9},
        {"1" + zeros + "e-100000", true, 1.0},
        {zeros + "42", true, 42.0},
        {"1e" + zeros + "5", true, 1e5},
        {"1e-" + zeros + "5", true, 1e-5},
        {std::string(100000, ' ') + "7", true, 7.0},
        {"0." + zeros + "1", true, 0.0},
        {std::string(100000, '5') + "x", false, 0},
        {"7" + std::string(100000, ' '), false, 0},
        {std::string(100000, '\x01'), false, 0},
        {std::string(100000, '\xFF'), false, 0},
        {std::string(100000, '.'), false, 0},
        {std::string(100000, 'e'), false, 0},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        // Shows the first 20 characters and the length, as a failure would otherwise print 100000
        // characters.
        SCOPED_TRACE(c.text.substr(0, 20) + "... of " + std::to_string(c.text.size()));
        const ParsedNumber p = parsenum(c.text);
        EXPECT_EQ(p.valid, c.valid);
        if (c.valid && p.valid) {
            EXPECT_TRUE(sameDouble(p.value, c.value)) << p.value;
        }
    }
    EXPECT_THROW(parsenum(std::string(100000, '9')), FloatOverflow);
    EXPECT_THROW(parsenum("1" + zeros), FloatOverflow);
    // The limit is for all the texts together, the two overflowing ones included. Work growing
    // with the square of the length would mean some 10^10 steps for one text.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Every byte value in every position of a short text: no crash, and only the
// grammar's characters are ever accepted.
TEST(Parsenum, AnyByteInAnyPosition)
{
    const std::string grammarChars = " +-.0123456789eE";
    for (const char* base : {"1.5e3", "-.5", "7"}) {
        // Runs up to and including the length, so the byte is also put behind the last character.
        for (std::size_t pos = 0; pos <= std::strlen(base); ++pos) {
            for (int b = 0; b < 256; ++b) {
                std::string text(base);
                text.insert(pos, 1, static_cast<char>(b));
                const ParsedNumber p = parsenum(text);
                // Checked in one direction only: a byte from the grammar may still spoil the text,
                // as a second point in "1.5e3" does. The exponents stay at two digits, so no text
                // here overflows and throws.
                if (grammarChars.find(static_cast<char>(b)) == std::string::npos) {
                    ASSERT_FALSE(p.valid) << base << " byte " << b << " at " << pos;
                }
            }
        }
    }
}

// The process locale must not change how numbers are read or written.
TEST(Parsenum, IndependentOfTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the string the query returned, so it is copied before
    // the search begins.
    const std::string saved = previous ? previous : "C";
    const char* found = nullptr;
    for (const char* name :
         {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "nl_NL.UTF-8"}) {
        found = std::setlocale(LC_ALL, name);
        // A locale counts only if it really uses the comma; being installed under one of these
        // names is not enough.
        if (found != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0) break;
        found = nullptr;
    }
    if (found == nullptr) {
        // The search may have left a locale without a comma active, and GTEST_SKIP returns from
        // the test, so the old one is restored first.
        std::setlocale(LC_ALL, saved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    const ParsedNumber dot = parsenum("12.5");
    const ParsedNumber comma = parsenum("12,5");
    const ParsedNumber many = parsenum("1234567.8901234567890123456789e-3");
    const std::string written = fixedtext(-1234567.5, 12, 3);
    // Restored before the checks, with the results already held in variables, so that neither
    // their output nor later tests run under the comma locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(dot.valid);
    EXPECT_EQ(dot.value, 12.5);
    EXPECT_FALSE(comma.valid);
    EXPECT_EQ(many.value, 1234.5678901234567890123456789);
    EXPECT_EQ(written, "-1234567.500");
}

} // namespace
} // namespace ktrv2

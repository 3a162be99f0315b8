// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The fixed-point writer: its two-step rounding, signs, widths, and a comparison with
// an independent reference over many doubles of the ranges the panels show.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "channel/errors.h"
#include "channel/number.h"

namespace ktrv2 {
namespace {

__extension__ typedef unsigned __int128 u128;

u128 pow10(int n)
{
    u128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Reference written with exact rational arithmetic on 128-bit integers instead of
// digit strings: |x| = m / 2^k, so |x| x 10^P = m x 10^P / 2^k, rounded half to even.
// Covers |x| < 2^31 with k <= 120, which is what the tests feed it.
std::string reference(double x, int width, int decimals)
{
    const bool negative = std::signbit(x);
    const double a = std::fabs(x);
    int e = 0;
    const double f = std::frexp(a, &e);
    auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    int k = 53 - e; // a = m / 2^k
    int places;     // P: decimals of the first rounding
    if (a < 16.0) {
        places = 17;
    } else {
        int intDigits = 0;
        for (auto i = static_cast<std::uint64_t>(a); i != 0; i /= 10)
            ++intDigits;
        places = 18 - intDigits;
    }
    u128 q;
    if (k <= 0) {
        q = (u128{m} << -k) * pow10(places);
    } else {
        const u128 n = u128{m} * pow10(places);
        const u128 one = u128{1} << k;
        q = n >> k;
        const u128 rem = n & (one - 1);
        const u128 half = one >> 1;
        if (rem > half || (rem == half && (q & 1) != 0)) ++q;
    }
    // Second rounding: to the wanted decimals, halves up.
    if (decimals <= places) {
        const u128 div = pow10(places - decimals);
        const u128 r = q % div;
        q /= div;
        if (div > 1 && r * 2 >= div) ++q;
    } else {
        q *= pow10(decimals - places);
    }
    std::string digits;
    for (u128 v = q; v != 0; v /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    if (digits.size() < static_cast<std::size_t>(decimals) + 1)
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    std::string text = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
    if (decimals > 0)
        text += "." + digits.substr(digits.size() - static_cast<std::size_t>(decimals));
    if (negative) text.insert(0, "-");
    if (text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

bool referenceCovers(double x)
{
    int e = 0;
    std::frexp(x, &e);
    return x == 0.0 || (53 - e <= 120 && std::fabs(x) < 2147483648.0 * 2);
}

struct Case {
    double value;
    int width;
    int decimals;
    const char* text;
};

TEST(Fixedtext, FormatAndSign)
{
    const Case cases[] = {
        {0.0, 6, 3, " 0.000"},
        {-0.0, 6, 3, "-0.000"},
        {-0.0, 8, 8, "-0.00000000"},
        {0.005, 6, 3, " 0.005"},
        {20.475, 6, 3, "20.475"},
        {327.675, 6, 3, "327.675"}, // longer than the width: never cut
        {-5.0, 6, 3, "-5.000"},
        {-0.0001, 6, 3, "-0.000"}, // negative, rounded to zero
        {12.0, 0, 0, "12"},
        {0.7, 10, 0, "         1"},
        {123456789.0, 1, 2, "123456789.00"},
        {50.0, 8, 8, "50.00000000"},
        {-2147483648.0, 8, 8, "-2147483648.00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fixedtext(c.value, c.width, c.decimals), c.text);
    }
}

// The dropped part is read from the 17-decimal (below 16) or 18-significant-digit
// (from 16 up) expansion, rounded half to even; that expansion is then rounded to the
// wanted decimals with halves going up.
TEST(Fixedtext, TwoStepRounding)
{
    const Case cases[] = {
        // Halves away from zero on the shown decimals.
        {0.0625, 6, 3, " 0.063"},
        {-0.0625, 6, 3, "-0.063"},
        {0.125, 0, 2, "0.13"},
        {2.5, 0, 0, "3"},
        {-2.5, 0, 0, "-3"},
        {0.5, 0, 0, "1"},
        // 0.15 is held as 0.1499999999999999944...: 17 decimals keep the 4.
        {0.15, 0, 1, "0.1"},
        {0.15, 0, 16, "0.1500000000000000"},
        // 1 + 2^-52 = 1.000000000000000222...
        {std::nextafter(1.0, 2.0), 0, 16, "1.0000000000000002"},
        {9.9996, 6, 3, "10.000"}, // the carry runs through every digit
        // Exact expansions that end in 5 in the 18th decimal: the first step goes to even.
        {std::ldexp(1.0, -18), 0, 17, "0.00000381469726562"}, // ...265625
        {std::ldexp(3.0, -18), 0, 17, "0.00001144409179688"}, // ...796875
        // From 16 up, 18 significant digits: the 19th decides, ties to even.
        {16.0 + std::ldexp(1.0, -17), 0, 16, "16.0000076293945312"}, // ...453125
        {16.0 + std::ldexp(3.0, -17), 0, 16, "16.0000228881835938"}, // ...359375
        // In the panels' range of maximum texts: the 19th digit is not looked at.
        {1817195121.515457, 8, 8, "1817195121.51545691"}, // 1817195121.51545691490...
        {535924368.30531996, 8, 8, "535924368.30531997"}, // 535924368.30531996488...
        // Places beyond the 18 digits are written as 0.
        {123456789012345678901.0, 0, 2, "123456789012345684000.00"}, // 123456789012345683968
        {9223372036854775808.0, 0, 1, "9223372036854775810.0"},
        {15.999999999999998, 0, 15, "15.999999999999998"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fixedtext(c.value, c.width, c.decimals), c.text);
    }
}

TEST(Fixedtext, ExtremeDoubles)
{
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(fixedtext(tiny, 8, 8), "0.00000000");
    EXPECT_EQ(fixedtext(-tiny, 8, 8), "-0.00000000");
    const std::string big = fixedtext(std::numeric_limits<double>::max(), 8, 8);
    EXPECT_EQ(big.size(), 309U + 9U);
    EXPECT_EQ(big.substr(0, 19), "1797693134862315710"); // 18 digits, then zeros
    EXPECT_EQ(big.find_first_not_of('0', 18), 309U);
    // 1e300 is 1000000000000000052504760255204420248704468581108159154915854115111...
    EXPECT_EQ(fixedtext(1e300, 0, 0), "100000000000000005" + std::string(283, '0'));
}

// Halfway texts of the shown decimals and their neighbouring doubles.
TEST(Fixedtext, HalfwayNeighboursMatchReference)
{
    for (const auto& [decimals, scale, limit] :
         {std::tuple{3, 1000.0, 330000}, std::tuple{8, 1e8, 2000000}}) {
        for (int n = 0; n < limit; n += (decimals == 3 ? 7 : 997)) {
            const double half = (n + 0.5) / scale;
            for (double x : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300), -half}) {
                ASSERT_EQ(fixedtext(x, 6, decimals), reference(x, 6, decimals)) << x;
            }
        }
    }
}

TEST(Fixedtext, RandomDoublesMatchReference)
{
    std::mt19937_64 rng(4711);
    std::uniform_real_distribution<double> current(0.0, 330.0);
    std::uniform_real_distribution<double> value(-2147483648.0, 2147483648.0);
    std::uniform_int_distribution<int> exponent(-60, 31);
    std::uniform_int_distribution<std::uint64_t> mantissa(std::uint64_t{1} << 52,
                                                          (std::uint64_t{1} << 53) - 1);
    int compared = 0;
    for (int i = 0; i < 30000; ++i) {
        const double c = current(rng);
        const double v = value(rng);
        // Any binary exponent, so values near zero and near 16 are covered too.
        const double w = std::ldexp(static_cast<double>(mantissa(rng)), exponent(rng) - 53) *
                         ((rng() & 1) ? -1.0 : 1.0);
        if (referenceCovers(c)) {
            ASSERT_EQ(fixedtext(c, 6, 3), reference(c, 6, 3)) << c;
            ++compared;
        }
        for (double x : {v, w}) {
            if (!referenceCovers(x)) continue;
            ASSERT_EQ(fixedtext(x, 8, 8), reference(x, 8, 8)) << x;
            ASSERT_EQ(fixedtext(x, 0, 3), reference(x, 0, 3)) << x;
            ++compared;
        }
    }
    EXPECT_GT(compared, 80000);
}

} // namespace
} // namespace ktrv2

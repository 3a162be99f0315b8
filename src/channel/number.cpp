// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The number grammar (parsenum) and the fixed-point writer (fixedtext). Both are
// independent of the process locale: "." is the only decimal separator.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "channel/number.h"

#include "channel/errors.h"

namespace ktrv2 {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A double needs at most 767 significant decimal digits to tell a halfway point from
// its neighbours; keeping 800 and a sticky non-zero digit for anything dropped keeps
// the rounding exact while bounding the work for very long texts.
constexpr std::size_t keptDigits = 800;

// Past these decimal exponents (value = 0.d1d2... x 10^E) the result is certain:
// 10^(E-1) > DBL_MAX, or 10^E below half the smallest subnormal.
constexpr std::int64_t overflowExponent = 310;
constexpr std::int64_t underflowExponent = -330;

} // namespace

ParsedNumber parsenum(std::string_view text)
{
    ParsedNumber result;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == n) return result; // empty, blanks only, or a lone sign

    const std::size_t intBegin = i;
    while (i < n && isDigit(text[i]))
        ++i;
    const std::size_t intEnd = i;
    std::size_t fracBegin = i;
    std::size_t fracEnd = i;
    if (i < n && text[i] == '.') {
        ++i;
        fracBegin = i;
        while (i < n && isDigit(text[i]))
            ++i;
        fracEnd = i;
    }
    // The exponent is saturated: anything beyond a few hundred decides the result alone.
    std::int64_t exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        if (i == n || !isDigit(text[i])) return result;
        while (i < n && isDigit(text[i])) {
            exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
            ++i;
        }
        if (expNegative) exponent = -exponent;
    }
    if (i != n) return result; // anything left over, a trailing blank included
    result.valid = true;

    // Significant digits d1 d2 ... with value 0.d1d2... x 10^decExp.
    const auto digitAt = [&](std::size_t k) {
        const std::size_t intLen = intEnd - intBegin;
        return k < intLen ? text[intBegin + k] : text[fracBegin + (k - intLen)];
    };
    const std::size_t total = (intEnd - intBegin) + (fracEnd - fracBegin);
    std::size_t first = 0;
    while (first < total && digitAt(first) == '0')
        ++first;
    std::size_t last = total;
    while (last > first && digitAt(last - 1) == '0')
        --last;
    if (first == last) {
        result.value = negative ? -0.0 : 0.0;
        return result;
    }
    const std::int64_t decExp =
        static_cast<std::int64_t>(intEnd - intBegin) - static_cast<std::int64_t>(first) + exponent;
    if (decExp > overflowExponent) throw FloatOverflow();
    if (decExp < underflowExponent) {
        result.value = negative ? -0.0 : 0.0;
        return result;
    }

    // Canonical form: an integer of the significant digits and a decimal exponent, so
    // no decimal separator is involved at all.
    std::string canonical;
    canonical.reserve(keptDigits + 16);
    if (negative) canonical += '-';
    const std::size_t count = std::min(last - first, keptDigits);
    for (std::size_t k = first; k < first + count; ++k)
        canonical += digitAt(k);
    if (last - first > keptDigits) canonical += '1'; // the dropped tail ends in a non-zero digit
    const auto written = static_cast<std::int64_t>(canonical.size()) - (negative ? 1 : 0);
    canonical += 'e';
    canonical += std::to_string(decExp - written);

    // Grammar already checked: from_chars only does the correctly rounded conversion
    // of this canonical text, with no locale on any system. Out of range is an
    // overflow for a large exponent and a zero for a tiny one.
    double value = 0.0;
    const char* const end = canonical.data() + canonical.size();
    const std::errc ec = std::from_chars(canonical.data(), end, value).ec;
    if (ec == std::errc::result_out_of_range) {
        if (decExp > 0) throw FloatOverflow();
        value = negative ? -0.0 : 0.0;
    }
    if (std::isinf(value)) throw FloatOverflow();
    result.value = value;
    return result;
}

namespace {

// A non-negative decimal number: digits (most significant first, no sign) with the
// last `frac` of them after the point.
struct Decimal {
    std::string digits;
    int frac = 0;
};

// Exact decimal expansion of a finite non-negative double. A double is m x 2^e
// exactly; for e < 0 that is m x 5^-e / 10^-e, so the digits are those of an integer.
Decimal exactDecimal(double magnitude)
{
    int e2 = 0;
    const double fraction = std::frexp(magnitude, &e2); // magnitude = fraction x 2^e2
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int exp2 = e2 - 53;
    while (mantissa != 0 && (mantissa & 1U) == 0 && exp2 < 0) {
        mantissa >>= 1;
        ++exp2;
    }
    // Little-endian limbs of base 10^9.
    constexpr std::uint32_t base = 1'000'000'000;
    std::vector<std::uint32_t> limbs;
    for (std::uint64_t m = mantissa; m != 0; m /= base)
        limbs.push_back(static_cast<std::uint32_t>(m % base));
    const auto multiply = [&limbs](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (auto& limb : limbs) {
            const std::uint64_t p = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(p % base);
            carry = p / base;
        }
        while (carry != 0) {
            limbs.push_back(static_cast<std::uint32_t>(carry % base));
            carry /= base;
        }
    };
    Decimal d;
    if (exp2 >= 0) {
        for (int k = exp2; k > 0; k -= std::min(k, 29))
            multiply(std::uint32_t{1} << std::min(k, 29));
    } else {
        for (int k = -exp2; k > 0; k -= std::min(k, 13)) {
            std::uint32_t p = 1;
            for (int j = 0; j < std::min(k, 13); ++j)
                p *= 5;
            multiply(p);
        }
        d.frac = -exp2;
    }
    if (limbs.empty()) {
        d.digits = "0";
        return d;
    }
    d.digits = std::to_string(limbs.back());
    for (std::size_t k = limbs.size() - 1; k-- > 0;) {
        const std::string part = std::to_string(limbs[k]);
        d.digits.append(9 - part.size(), '0');
        d.digits += part;
    }
    return d;
}

enum class Tie { Even, AwayFromZero };

// Rounds to `keep` places after the point; a negative `keep` rounds to tens,
// hundreds, ... and writes those places as "0".
void roundTo(Decimal& d, int keep, Tie tie)
{
    if (d.frac <= keep) return;
    const int drop = d.frac - keep;
    if (static_cast<int>(d.digits.size()) <= drop)
        d.digits.insert(0, static_cast<std::size_t>(drop) + 1 - d.digits.size(), '0');
    const std::size_t cut = d.digits.size() - static_cast<std::size_t>(drop);
    const char firstDropped = d.digits[cut];
    bool up = firstDropped > '5';
    if (firstDropped == '5') {
        const bool exactHalf = d.digits.find_first_not_of('0', cut + 1) == std::string::npos;
        up = tie == Tie::AwayFromZero || !exactHalf || (d.digits[cut - 1] - '0') % 2 == 1;
    }
    d.digits.resize(cut);
    if (up) {
        std::size_t k = cut;
        while (k > 0 && d.digits[k - 1] == '9')
            d.digits[--k] = '0';
        if (k == 0)
            d.digits.insert(d.digits.begin(), '1');
        else
            ++d.digits[k - 1];
    }
    if (keep < 0) {
        d.digits.append(static_cast<std::size_t>(-keep), '0');
        d.frac = 0;
    } else {
        d.frac = keep;
    }
}

// Magnitudes from 16 up are read to 18 significant digits (below 16, to 17 decimals).
// 18 rather than 19: one more than the 17 that tell every double from its neighbours;
// a 19th digit would only let the binary expansion's tail sway a second rounding.
constexpr int significantDigits = 18;

} // namespace

std::string fixedtext(double value, int width, int decimals)
{
    const bool negative = std::signbit(value);
    std::string body;
    if (std::isnan(value)) {
        body = "NAN";
    } else if (std::isinf(value)) {
        body = negative ? "-INF" : "INF";
    } else {
        decimals = std::max(decimals, 0);
        const double magnitude = std::fabs(value);
        Decimal d = exactDecimal(magnitude);
        if (magnitude < 16.0) {
            roundTo(d, 17, Tie::Even);
        } else {
            const int integerDigits = static_cast<int>(d.digits.size()) - d.frac;
            roundTo(d, significantDigits - integerDigits, Tie::Even);
        }
        roundTo(d, decimals, Tie::AwayFromZero);
        if (d.frac < decimals) {
            d.digits.append(static_cast<std::size_t>(decimals - d.frac), '0');
            d.frac = decimals;
        }
        const auto frac = static_cast<std::size_t>(d.frac);
        if (d.digits.size() <= frac) d.digits.insert(0, frac + 1 - d.digits.size(), '0');
        const std::size_t intLen = d.digits.size() - frac;
        std::string integer = d.digits.substr(0, intLen);
        const std::size_t nonZero = integer.find_first_not_of('0');
        integer = nonZero == std::string::npos ? "0" : integer.substr(nonZero);
        if (negative) body = "-";
        body += integer;
        if (decimals > 0) {
            body += '.';
            body += d.digits.substr(intLen);
        }
    }
    if (static_cast<int>(body.size()) < width)
        body.insert(0, static_cast<std::size_t>(width) - body.size(), ' ');
    return body;
}

} // namespace ktrv2

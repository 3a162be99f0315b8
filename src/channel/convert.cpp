// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Conversions between the record's numeric fields and the panel texts. Intermediate
// results are long double (64-bit significand on x86-64); the steps that round to a
// double do so explicitly.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "channel/convert.h"
#include "channel/number.h"

namespace ktrv2 {

namespace {

// Turns the stored current word and fixed-point maximum into panel text, and edited text back into
// them. Towards text, a word becomes mA, is placed on the scale that scaleOf picks from the 4-20
// mA flag, multiplied by the maximum and written by fixedtext; valueword undoes these steps on a
// number from parsenum. valtocurr, fourToTwentyChange and maximumKeyUp change the record first and
// then rewrite the edits from it, so a box shows what the stored, rounded word means.
constexpr long double twoTo32 = 4294967296.0L;
constexpr long double twoTo63 = 9223372036854775808.0L;

// Nearest integer, ties to even (the default rounding mode). A result outside the
// signed 64-bit range, infinity or NaN has no integer and is an invalid operation.
std::int64_t roundToInt64(long double x)
{
    const long double r = std::rintl(x);
    // Written as a negated range test so that NaN, for which both comparisons are false, throws
    // too. The upper bound is exclusive because 2^63 itself does not fit.
    if (!(r >= -twoTo63 && r < twoTo63)) throw InvalidFloatOperation();
    return static_cast<std::int64_t>(r);
}

std::uint16_t toWord(std::int64_t w)
{
    if (w < 0 || w > 65535) throw RangeCheckError();
    return static_cast<std::uint16_t>(w);
}

// The offset is the current at value 0 and the span the distance from there to the full maximum: 4
// and 16 put the maximum at 20 mA.
struct Scale {
    long double offset; // z, mA
    long double span;   // s, mA
};

Scale scaleOf(const TChannelRecord& rec)
{
    if (hasFlag(rec, flag4to20)) return {4.0L, 16.0L};
    return {0.0L, 20.0L};
}

} // namespace

std::string currenttext(std::uint16_t word)
{
    const auto mA = static_cast<double>(static_cast<long double>(word) / 200.0L);
    return fixedtext(mA, 6, 3);
}

std::string maximumtext(std::int64_t maximum)
{
    const auto value = static_cast<double>(static_cast<long double>(maximum) / twoTo32);
    return fixedtext(value, 8, 8);
}

std::string wordtocurr(const TChData& chdata, int channel)
{
    return currenttext(channelAt(chdata, channel).current);
}

std::uint16_t currtoword(std::uint16_t old, NumEdit& edit, double limit)
{
    const ParsedNumber v = parsenum(edit.text());
    std::uint16_t w = old;
    // Text that is no number, or a value at or above the limit, keeps the old word. There is no
    // lower test here: -1 becomes -200 and toWord throws before the edit is rewritten.
    if (v.valid && v.value < limit)
        w = toWord(roundToInt64(static_cast<long double>(v.value) * 200.0L));
    edit.setText(currenttext(w));
    return w;
}

std::string wordtovalstr(const TChData& chdata, int channel, std::uint16_t word)
{
    const TChannelRecord& rec = channelAt(chdata, channel);
    const Scale scale = scaleOf(rec);
    double x = static_cast<double>(static_cast<long double>(word) / 200.0L - scale.offset);
    // Currents below the scale's start show as 0: word 600 is 3 mA, which is -1 on the 4-20 mA
    // scale.
    if (x < 0.0) x = 0.0;
    // With the 4-20 mA flag and a maximum of 100, word 2400 is 12 mA, so x is 8, y is 0.5 and the
    // text is 50.00000000.
    long double y = static_cast<long double>(x) / scale.span;
    y *= static_cast<long double>(rec.maximum);
    y /= twoTo32;
    return fixedtext(static_cast<double>(y), 8, 8);
}

std::string currtoval(const TChData& chdata, int channel)
{
    return wordtovalstr(chdata, channel, channelAt(chdata, channel).current);
}

std::uint16_t valueword(TChannelRecord& rec, double value)
{
    // A MAXIMUM of 0 would divide by zero; the smallest positive MAXIMUM stays in
    // the record even when the conversion below fails.
    if (rec.maximum == 0) rec.maximum = 1;
    const Scale scale = scaleOf(rec);
    // The inverse of wordtovalstr: value 50 of maximum 100 gives 0.5, times 16 plus 4 is 12 mA,
    // and times 200 is word 2400.
    long double q = static_cast<long double>(value) / static_cast<long double>(rec.maximum);
    q *= twoTo32;
    q *= scale.span;
    q += scale.offset;
    q *= 200.0L;
    return toWord(roundToInt64(q));
}

void valtocurr(NumEdit& edit, TChData& chdata, int channel)
{
    TChannelRecord& rec = channelAt(chdata, channel);
    const ParsedNumber v = parsenum(edit.text());
    if (v.valid) {
        const std::uint16_t w = valueword(rec, v.value);
        if (w < valueWordLimit) rec.current = w;
        edit.setColor(EditColor::White);
    }
    // Runs for refused input as well: the text goes back to the value of the current still stored,
    // while the colour changes only for a valid number.
    edit.setText(currtoval(chdata, channel));
}

void fourToTwentyChange(TChData& chdata, int channel, bool on, bool valueMode, NumEdit& valueEdit,
                        NumEdit& currentEdit)
{
    TChannelRecord& rec = channelAt(chdata, channel);
    // The flag must change before the calls below, since they read the scale from the record.
    setFlag(rec, flag4to20, on);
    if (valueMode) {
        valtocurr(valueEdit, chdata, channel);
        currentEdit.setText(wordtocurr(chdata, channel));
    } else {
        valueEdit.setText(currtoval(chdata, channel));
    }
}

void inputdata(NumEdit& edit)
{
    const ParsedNumber v = parsenum(edit.text());
    edit.setColor(v.valid && !(v.value < 0.0) ? EditColor::White : EditColor::Red);
}

std::string formattx(std::string_view text)
{
    std::string s(text);
    const auto width = static_cast<std::size_t>(programNameLength);
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

bool maximumKeyUp(TChData& chdata, int channel, NumEdit& maximumEdit, NumEdit& valueEdit,
                  bool enterKey)
{
    TChannelRecord& rec = channelAt(chdata, channel);
    const std::string text = maximumEdit.text();
    // The unsigned cast keeps bytes from 0x80 up, which a signed char would make negative, from
    // being trimmed as blanks.
    const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    const std::string t = text.substr(begin, end - begin);
    if (t != text) maximumEdit.setText(t);

    const ParsedNumber v = parsenum(t);
    if (!enterKey || !v.valid) return false;
    rec.maximum = roundToInt64(static_cast<long double>(v.value) * twoTo32);
    valueEdit.setText(currtoval(chdata, channel));
    const std::size_t dot = t.find('.');
    // One-based place of the point, or the place just after the text when it has none: "10.5"
    // gives 3 and "100" gives 4.
    const std::size_t p = dot == std::string::npos ? t.size() + 1 : dot + 1;
    setDotpos(rec, p);
    return true;
}

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The record layout, field stores, short strings and list texts.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "channel/convert.h"
#include "channel/record.h"
#include "channel/texts.h"

namespace ktrv2 {
namespace {

// Pins down where the fields of a channel record lie in memory and how their bytes turn into the
// shown texts. This helper copies a record into a byte array, so that the store test can compare
// the image before and after a store. It copies sizeof rec bytes into 46, which holds because the
// size test fixes the record at that size. Other tests go the opposite way, writing raw bytes or
// short strings and reading them through the text functions. A short string is a length byte
// followed by eight character bytes.
std::array<std::uint8_t, 46> bytesOf(const TChannelRecord& rec)
{
    std::array<std::uint8_t, 46> b{};
    std::memcpy(b.data(), &rec, sizeof rec);
    return b;
}

TEST(ChannelRecord, SizesAndChannelOffsets)
{
    EXPECT_EQ(sizeof(TChannelRecord), 46U);
    EXPECT_EQ(sizeof(TChData), 184U);
    TChData chdata{};
    const auto* base = reinterpret_cast<const std::uint8_t*>(&chdata);
    for (int ch = 0; ch < channelCount; ++ch) {
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&channelAt(chdata, ch)) - base, 46 * ch);
    }
    // The last byte of the last channel: 3 x 46 + 37 for the start of unit + 8 = 183, so the four
    // records fill all 184 bytes with no gap.
    const auto* lastUnitByte = &chdata[3].unit[8];
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(lastUnitByte) - base, 183);
}

// Each field store changes exactly the bytes of that field: the reserved bytes
// (21, 25..27) and every neighbour keep what they held.
TEST(ChannelRecord, EveryFieldStoreTouchesOnlyItsOwnBytes)
{
    struct Field {
        const char* name;
        std::size_t offset;
        std::size_t width;
        std::function<void(TChannelRecord&)> store;
    };
    // Offsets and widths are in bytes, and name and unit join up: 28 + 9 = 37 and 37 + 9 = 46.
    // Their ten-letter text is longer than the field, so a store that failed to cut it would show
    // up in the bytes behind.
    const Field fields[] = {
        {"current", 0, 2, [](TChannelRecord& r) { r.current = 0x1234; }},
        {"usr1", 2, 2, [](TChannelRecord& r) { r.usr1 = 0x1234; }},
        {"usr2", 4, 2, [](TChannelRecord& r) { r.usr2 = 0x1234; }},
        {"preset", 6, 2, [](TChannelRecord& r) { r.preset = 0x1234; }},
        {"smax", 8, 2, [](TChannelRecord& r) { r.smax = 0x1234; }},
        {"smin", 10, 2, [](TChannelRecord& r) { r.smin = 0x1234; }},
        {"maximum", 12, 8, [](TChannelRecord& r) { r.maximum = 0x0102030405060708; }},
        {"stype", 20, 1, [](TChannelRecord& r) { r.stype = 7; }},
        {"swavef", 22, 1, [](TChannelRecord& r) { r.swavef = 7; }},
        {"ulim", 23, 1, [](TChannelRecord& r) { r.ulim = 7; }},
        {"flags", 24, 1, [](TChannelRecord& r) { r.flags = 7; }},
        {"name", 28, 9, [](TChannelRecord& r) { storeShortString(r.name, "ABCDEFGHIJ"); }},
        {"unit", 37, 9, [](TChannelRecord& r) { storeShortString(r.unit, "ABCDEFGHIJ"); }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        TChannelRecord rec;
        // No store in the table writes the byte 0xA5, so every written byte differs from the
        // background.
        std::memset(&rec, 0xA5, sizeof rec);
        const auto before = bytesOf(rec);
        f.store(rec);
        const auto after = bytesOf(rec);
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i >= f.offset && i < f.offset + f.width) continue;
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
        // Without this check a store that did nothing at all would pass the loop above.
        EXPECT_NE(std::memcmp(after.data() + f.offset, before.data() + f.offset, f.width), 0);
    }
}

TEST(ChannelRecord, LittleEndianFieldBytes)
{
    struct Case {
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
        std::string shown;
        std::function<std::string(const TChannelRecord&)> show;
    };
    const auto maxText = [](const TChannelRecord& r) { return maximumtext(r.maximum); };
    const auto curText = [](const TChannelRecord& r) { return currenttext(r.current); };
    // The maximum is a 64-bit integer with 32 fraction bits: 0x64 in the fifth byte is 100 x 2^32,
    // shown as 100, and 0x1999999A / 2^32 is about 0.1. The current counts 200 steps per mA: A0 0F
    // is 0x0FA0 = 4000, shown as 20.000.
    const Case cases[] = {
        {12, {0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00}, "100.00000000", maxText},
        {12, {0x9A, 0x99, 0x99, 0x19, 0x00, 0x00, 0x00, 0x00}, "0.10000000", maxText},
        {12, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, "-2147483648.00000000", maxText},
        {0, {0xA0, 0x0F}, "20.000", curText},
        {0, {0x20, 0x03}, " 4.000", curText},
        {0, {0x00, 0x10}, "20.480", curText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        TChannelRecord rec{};
        std::memcpy(reinterpret_cast<std::uint8_t*>(&rec) + c.offset, c.bytes.data(),
                    c.bytes.size());
        EXPECT_EQ(c.show(rec), c.shown);
    }
}

TEST(ChannelRecord, ChannelIndexIsChecked)
{
    TChData chdata{};
    // One below the range, one above it and one far outside.
    for (int ch : {-1, 4, 1000}) {
        EXPECT_THROW(channelAt(chdata, ch), RangeCheckError);
        EXPECT_THROW(wordtocurr(chdata, ch), RangeCheckError);
    }
}

TEST(ChannelShortString, StoreKeepsBytesBehindTheNewLength)
{
    ShortString8 name{};
    storeShortString(name, "ABCDEFGH");
    storeShortString(name, "AB");
    EXPECT_EQ(name[0], 2);
    // Looks at the whole array, past the length of 2: the six letters of the longer text are still
    // there.
    EXPECT_EQ(std::string(name.begin() + 1, name.end()), "ABCDEFGH");
    EXPECT_EQ(shortStringText(name), "AB");

    storeShortString(name, formattx("AB").substr(0, 8));
    // Padding blanks count as text, so the length is 8 here although only two letters show.
    EXPECT_EQ(name[0], 8);
    EXPECT_EQ(shortStringText(name), "AB      ");

    storeShortString(name, "123456789012"); // cut to 8
    EXPECT_EQ(name[0], 8);
    EXPECT_EQ(shortStringText(name), "12345678");

    storeShortString(name, "");
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(shortStringText(name), "");
}

TEST(ChannelShortString, ReadsAtMostEightBytesOfAnyValue)
{
    ShortString8 field{};
    // A length byte of 200 must not lead the reader past the eight bytes that exist.
    field = {200, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 0xFF}; // length byte from a device
    EXPECT_EQ(shortStringText(field), "ABCDEFG\xFF");
    field = {3, 0xE4, 0x01, 0x80, 'x', 0, 0, 0, 0};
    EXPECT_EQ(shortStringText(field), "\xE4\x01\x80");
    // A NUL inside the length is part of the text, so the expected string is built with an
    // explicit length of 5.
    field = {5, 'A', 0, 'B', 0, 0, 0, 0, 0};
    EXPECT_EQ(shortStringText(field), std::string("A\0B\0\0", 5));
}

TEST(ChannelLists, SwavefEntries)
{
    // The order matters as much as the texts, since a record stores the position in this list: 3
    // means SIN(X)/X.
    const std::vector<std::string> expected{"LINEAR",   "SQUARE", "TRIANGLE",    "SIN(X)/X",
                                            "1/SIN(X)", "RANDOM", "RND APPROX.", "2^X",
                                            "10^X",     "LOG",    "LN",          "1/X"};
    EXPECT_EQ(swavefTexts(), expected);
}

TEST(ChannelLists, UlimEntries)
{
    const auto& list = ulimTexts();
    // Ends the test on a wrong size, because the lines below index up to 50.
    ASSERT_EQ(list.size(), 51U);
    const std::pair<std::size_t, const char*> samples[] = {
        {0, " 0.5V"},  {1, " 1.0V"},  {18, " 9.5V"}, {19, "10.0V"},
        {20, "10.5V"}, {48, "24.5V"}, {49, "25.0V"}, {50, ">25 V"},
    };
    for (const auto& [index, text] : samples)
        EXPECT_EQ(list[index], text) << index;
    // Stops before entry 50, ">25 V", which does not follow the formula.
    for (std::size_t n = 0; n < 50; ++n) {
        // (n + 1) x 0.5 V with one decimal, right-aligned in four places, then "V".
        const int tenths = static_cast<int>(n + 1) * 5;
        char buf[8];
        // For n = 18 tenths is 95, giving " 9.5V"; for n = 19 it is 100, giving "10.0V".
        std::snprintf(buf, sizeof buf, "%2d.%dV", tenths / 10, tenths % 10);
        EXPECT_EQ(list[n], buf);
    }
}

} // namespace
} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The 46-byte parameter record of one output channel, exactly as it travels to
// and from the device and into the settings file. All numbers little-endian.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "channel/errors.h"

namespace ktrv2 {

static_assert(std::endian::native == std::endian::little,
              "the record is used in place; a big-endian host needs byte swapping");

// A length byte followed by up to 8 one-byte characters (ANSI code page).
using ShortString8 = std::array<std::uint8_t, 9>;

#pragma pack(push, 1)
struct TChannelRecord {
    std::uint16_t current; // output current, counts of 5 uA (mA x 200)
    std::uint16_t usr1;
    std::uint16_t usr2;
    std::uint16_t preset;
    std::uint16_t smax;
    std::uint16_t smin;
    std::int64_t maximum; // fixed point: value = maximum / 2^32
    std::uint8_t stype;
    std::uint8_t reserved1; // carried, never interpreted
    std::uint8_t swavef;    // index into swavefTexts
    std::uint8_t ulim;      // index into the voltage-limit list
    std::uint8_t flags;     // flagOn | flag4to20 | flagSweep | flagValueMode | dotpos
    std::uint8_t reserved2[3];
    ShortString8 name;
    ShortString8 unit;
};
#pragma pack(pop)

static_assert(sizeof(TChannelRecord) == 46);
static_assert(offsetof(TChannelRecord, maximum) == 12);
static_assert(offsetof(TChannelRecord, flags) == 24);
static_assert(offsetof(TChannelRecord, name) == 28);
static_assert(offsetof(TChannelRecord, unit) == 37);

constexpr std::uint8_t flagOn = 0x80;
constexpr std::uint8_t flag4to20 = 0x40;
constexpr std::uint8_t flagSweep = 0x20;
constexpr std::uint8_t flagValueMode = 0x10;
constexpr std::uint8_t dotpos = 0x0F; // mask of the decimal-point position

constexpr int channelCount = 4;
using TChData = std::array<TChannelRecord, channelCount>; // chdata: channel 0 first
static_assert(sizeof(TChData) == 184);

// The device's program slots, and the characters of a program name (on the wire, in
// the settings file and in the program selector's entries).
constexpr int programSlotCount = 20;
constexpr int programNameLength = 16;

// The switches and the decimal-point position in a record's flags byte.
constexpr bool hasFlag(const TChannelRecord& rec, std::uint8_t bit)
{
    return (rec.flags & bit) != 0;
}
constexpr void setFlag(TChannelRecord& rec, std::uint8_t bit, bool on)
{
    rec.flags = static_cast<std::uint8_t>(on ? (rec.flags | bit) : (rec.flags & ~bit));
}
constexpr int dotposOf(const TChannelRecord& rec)
{
    return rec.flags & dotpos;
}
// Only the low four bits of `position` are kept: the switches stay as they are.
constexpr void setDotpos(TChannelRecord& rec, std::size_t position)
{
    rec.flags = static_cast<std::uint8_t>((rec.flags & ~dotpos) | (position & dotpos));
}

// Every access through a channel index is checked, as the device protocol and the
// panels rely on 0..3 only.
inline TChannelRecord& channelAt(TChData& chdata, int channel)
{
    if (channel < 0 || channel >= channelCount) throw RangeCheckError();
    return chdata[static_cast<std::size_t>(channel)];
}
inline const TChannelRecord& channelAt(const TChData& chdata, int channel)
{
    if (channel < 0 || channel >= channelCount) throw RangeCheckError();
    return chdata[static_cast<std::size_t>(channel)];
}

} // namespace ktrv2

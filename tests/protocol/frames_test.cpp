// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>

#include "protocol/protocol.h"

using namespace ktrv2;

namespace {

// Compares the bytes of each command frame with bytes written out by hand, then checks the limits
// beyond which a builder throws RangeCheckError. A frame is '!', a command letter, its arguments
// and a closing CR. The arguments may themselves contain 00 or 0D, so several cases place those
// values inside a frame.
QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

// A record whose bytes include the values a careless frame builder would treat as
// terminators.
TChannelRecord awkwardRecord()
{
    TChannelRecord rec{};
    auto* b = reinterpret_cast<std::uint8_t*>(&rec);
    for (std::size_t i = 0; i < sizeof rec; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7);
    b[0] = 0x00;
    b[5] = 0x0D;
    // The last byte of the record, so the frame ends in two CRs and dropping one of them would
    // show.
    b[45] = 0x0D;
    return rec;
}

} // namespace

TEST(Frames, AreByteExact)
{
    const TChannelRecord rec = awkwardRecord();
    QByteArray recordFrame = hex("214333");
    recordFrame.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    recordFrame += '\r';

    const QByteArray name16 = "Pr. 05. <Empty> ";
    // The explicit size of 5 is needed: without it the array would stop at the zero byte and hold
    // only two.
    const QByteArray latinName = QByteArray("A\xE9\x00\x0DZ", 5);

    struct Case {
        const char* what;
        QByteArray built;
        QByteArray expected;
    };
    // A channel travels as a digit, '0' plus its number, while flags, slots and name lengths are
    // raw bytes. The current is four upper-case hex digits: 2000 is 07D0, sent as 30 37 44 30.
    const Case cases[] = {
        {"!R channel 0", frames::channelRequest(0), hex("2152300D")},
        {"!R channel 3", frames::channelRequest(3), hex("2152330D")},
        {"!I zero flags and word", frames::setCurrent(2, 0x00, 0), hex("21493200303030300D")},
        {"!I 65535, flags CR", frames::setCurrent(1, 0x0D, 65535), hex("2149310D464646460D")},
        {"!I 2000 is 07D0", frames::setCurrent(0, flagOn | flag4to20 | 3, 2000),
         hex("214930C3") + "07D0\r"},
        {"!I 10 is 000A", frames::setCurrent(3, 0xFF, 10), hex("214933FF") + "000A\r"},
        {"!I upper-case hex", frames::setCurrent(0, 0x10, 0xABCD), hex("21493010") + "ABCD\r"},
        {"!C record with 00 and 0D", frames::channelRecord(3, rec), recordFrame},
        {"!S empty name", frames::programName(""), hex("2153000D")},
        {"!S 16 characters", frames::programName(name16), hex("215310") + name16 + '\r'},
        {"!S Latin-1, zero and CR inside", frames::programName(latinName),
         hex("215305") + latinName + '\r'},
        {"!W first slot", frames::storeProgram(0x00), hex("2157000D")},
        {"!W twentieth slot", frames::storeProgram(0x13), hex("2157130D")},
        {"!W slot CR", frames::storeProgram(0x0D), hex("21570D0D")},
        {"!P first slot", frames::selectProgram(0x00), hex("2150000D")},
        {"!P twentieth slot", frames::selectProgram(0x13), hex("2150130D")},
        {"!D", frames::readProgram(), hex("21440D")},
        {"!N", frames::readProgramNames(), hex("214E0D")},
        {"!O", frames::resetOvervoltage(), hex("214F0D")},
        {"!V", frames::versionRequest(), hex("21560D")},
    };
    // Compared as hex text so that a failure prints control bytes readably.
    for (const auto& c : cases)
        EXPECT_EQ(c.built.toHex(' '), c.expected.toHex(' ')) << c.what;

    // Three bytes of "!C0", 46 of record and the CR make 50. For the current it is 3 + 1 flag byte
    // + 4 digits + CR = 9.
    EXPECT_EQ(frames::channelRecord(0, rec).size(), 50);
    EXPECT_EQ(frames::setCurrent(1, 0x0D, 0x0D0D).size(), 9);
}

TEST(Frames, RefuseWhatCannotTravel)
{
    // Channels run from 0 to 3, so 4 and -1 are the nearest values outside.
    EXPECT_THROW(frames::channelRequest(4), RangeCheckError);
    EXPECT_THROW(frames::channelRequest(-1), RangeCheckError);
    EXPECT_THROW(frames::setCurrent(4, 0, 0), RangeCheckError);
    EXPECT_THROW(frames::channelRecord(255, TChannelRecord{}), RangeCheckError);
    // The length byte must match the characters that follow it.
    EXPECT_THROW(frames::programName(QByteArray(256, 'x')), RangeCheckError);
    // 255 is the most a length byte can hold: 3 + 255 + 1 = 259.
    EXPECT_EQ(frames::programName(QByteArray(255, 'x')).size(), 259);
}

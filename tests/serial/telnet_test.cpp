// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Telnet side of the network port without a socket: what the server sends is
// fed whole and a byte at a time (TCP may cut anywhere), and must give the same.
#include <QByteArray>
#include <gtest/gtest.h>

#include "serial/networkserialport.h"

namespace ktrv2::test {
namespace {

using C = TelnetCodec;

// Built by appending, so a 0 in the list stays a byte of the result instead of ending it.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(TelnetCodec, DataAndAnswersComeThroughWhereverTheStreamIsCut)
{
    // 255 opens a command. An offer (251) is answered with 253 or 254, a request (253) with 251 or
    // 252. The second 255, 253, 44 gets no answer, since answering what is already agreed could go
    // round forever.
    const struct {
        const char* what;
        QByteArray in;
        QByteArray data;
        QByteArray reply;
    } cases[] = {
        {"doubled 0xFF is one data byte",
         bytes({'A', 255, 255, 'B', 255, 255}),
         bytes({'A', 255, 'B', 255}),
         {}},
        {"commands carry no data", bytes({'A', 255, 241, 'B', 255, 249}), "AB", {}},
        {"the server's BINARY and COM-PORT are agreed once",
         bytes({255, 251, 0, 255, 253, 0, 255, 253, 44, 255, 253, 44}),
         {},
         bytes({255, 253, 0, 255, 251, 0, 255, 251, 44})},
        {"its echo and unknown options are refused",
         bytes({255, 251, 1, 255, 253, 24}),
         {},
         bytes({255, 254, 1, 255, 252, 24})},
        {"an answer holding 0xFF is not data",
         bytes({'x', 255, 250, 44, 101, 0, 0, 255, 255, 255, 255, 255, 240, 'y'}),
         "xy",
         {}},
    };
    for (const auto& c : cases) {
        C whole;
        EXPECT_EQ(whole.feed(c.in), c.data) << c.what;
        EXPECT_EQ(whole.takeReply(), c.reply) << c.what;
        // A fresh codec, because one that has already agreed an option would not answer it again.
        C split;
        QByteArray data;
        for (const char b : c.in)
            data += split.feed(QByteArray(1, b));
        EXPECT_EQ(data, c.data) << c.what;
        // Taken once after the last byte, so replies must add up across feeds.
        EXPECT_EQ(split.takeReply(), c.reply) << c.what;
    }
}

TEST(TelnetCodec, KeepsTheServersAnswersToTheLineSettings)
{
    C codec;
    EXPECT_FALSE(codec.answer(C::setBaudRate));
    // The doubled 255 counts once, so five value bytes are kept as 0, 0, 255, 0. The answer's code
    // 101 is the command's 1 plus 100.
    codec.feed(bytes({255, 250, 44, 101, 0, 0, 255, 255, 0, 255, 240}));
    // The refusal (255, 254, 44) follows in the same feed, so the end of one answer must not
    // swallow the next command.
    codec.feed(bytes({255, 250, 44, 103, 3, 255, 240, 255, 254, 44}));
    EXPECT_EQ(codec.answer(C::setBaudRate), bytes({0, 0, 255, 0}));
    EXPECT_EQ(codec.answer(C::setParity), bytes({3}));
    EXPECT_FALSE(codec.answer(C::setDataSize));
    EXPECT_TRUE(codec.comPortRefused());
}

TEST(TelnetCodec, OutgoingDataAndCommandsDoubleEvery0xFF)
{
    const QByteArray data = bytes({'!', 255, 0, 255, 255});
    EXPECT_EQ(C::escape(data.constData(), data.size()),
              bytes({'!', 255, 255, 0, 255, 255, 255, 255}));
    // Only the 255 in the value is doubled; the framing pairs 255, 250 and 255, 240 stay single,
    // or the server would not see where the command ends.
    EXPECT_EQ(C::command(C::setBaudRate, bytes({0, 0, 255, 128})),
              bytes({255, 250, 44, 1, 0, 0, 255, 255, 128, 255, 240}));
}

} // namespace
} // namespace ktrv2::test

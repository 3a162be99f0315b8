// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <functional>

#include "protocol_fixture.h"

using namespace ktrv2;
using ktrv2::test::ProtocolTest;

namespace {

struct CommandCase {
    const char* what;
    std::function<void(Protocol&)> send;
    QByteArray frame;
    std::vector<std::string> events; // step, then rxstate and Timer2 right after it
};

std::vector<CommandCase> commandCases()
{
    const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
    return {
        {"!R",
         [](Protocol& p) { p.sendchrq(2); },
         hex("2152320D"),
         {"purge rx0 t0", "text rx0 t0", "rts1 rx3 t1"}},
        {"!I", [](Protocol& p) { p.sendcurrent(1); }, hex("2149310D") + "07D0\r", {"text rx0 t0"}},
        {"!C", [](Protocol& p) { p.setchannel(3); }, {}, {"bytes rx0 t0"}},
        {"!S",
         [](Protocol& p) { p.sendProgramName("MY PROG "); },
         hex("215308") + "MY PROG \r",
         {"text rx0 t0"}},
        {"!W", [](Protocol& p) { p.sendProgramStore(19); }, hex("2157130D"), {"text rx0 t0"}},
        {"!D",
         [](Protocol& p) { p.sendProgramRead(); },
         hex("21440D"),
         {"purge rx0 t0", "text rx0 t0", "rts1 rx1 t1"}},
        {"!N",
         [](Protocol& p) { p.sendProgramNamesRequest(); },
         hex("214E0D"),
         {"purge rx0 t0", "text rx0 t0", "rts1 rx4 t1"}},
        {"!P", [](Protocol& p) { p.sendProgramSelect(4); }, hex("2150040D"), {"text rx0 t0"}},
        {"!O", [](Protocol& p) { p.sendOvervoltageReset(); }, hex("214F0D"), {"text rx0 t0"}},
        // The version text may follow at once: the receiver is ready before the write.
        {"!V",
         [](Protocol& p) { p.sendVersionRequest(); },
         hex("21560D"),
         {"purge rx0 t0", "rts1 rx2 t0", "text rx2 t0"}},
    };
}

} // namespace

// Each command is one write of its frame, taken from chdata where it carries channel
// data, with the reply prepared in the order the device sees it.
TEST_F(ProtocolTest, EachCommandIsOneWriteWithItsReplyPreparedInOrder)
{
    chdata[1].flags = 0x0D;
    chdata[1].current = 2000;
    chdata[3].name = {3, 'A', 0x00, 0x0D};
    QByteArray recordFrame = QByteArray::fromHex("214333");
    recordFrame.append(reinterpret_cast<const char*>(&chdata[3]), sizeof(TChannelRecord));
    recordFrame += '\r';

    for (auto c : commandCases()) {
        if (c.frame.isEmpty()) c.frame = recordFrame;
        port.clearRecord();
        port.events.clear();
        proto.Timer2.stop();
        ProtocolTestPeer::setRxState(proto, rxIdle);

        c.send(proto);
        ASSERT_EQ(port.writes.size(), 1u) << c.what;
        EXPECT_EQ(port.writes[0].toHex(' '), c.frame.toHex(' ')) << c.what;
        EXPECT_EQ(port.events, c.events) << c.what;
    }
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(ProtocolTest, WithPortopenClearNothingIsWrittenNorPrepared)
{
    portopen = false; // the port itself stays open: only the flag may stop the write
    for (const auto& c : commandCases()) {
        ProtocolTestPeer::setRxState(proto, rxProgram);
        c.send(proto);
        EXPECT_TRUE(port.events.empty()) << c.what;
        EXPECT_EQ(proto.rxstate(), rxProgram) << c.what;
        EXPECT_FALSE(proto.Timer2.isActive()) << c.what;
    }
    EXPECT_TRUE(port.written.isEmpty());
}

// A bad channel or slot is an error before anything is written, whether or not a
// port is open; the error box reports it through the boundary.
TEST_F(ProtocolTest, OutOfRangeChannelOrSlotIsRangeCheckError)
{
    struct Case {
        const char* what;
        std::function<void()> send;
    };
    const Case cases[] = {
        {"sendchrq 4", [this] { proto.sendchrq(4); }},
        {"sendcurrent 4", [this] { proto.sendcurrent(4); }},
        {"setchannel 4", [this] { proto.setchannel(4); }},
        {"setchannel -1", [this] { proto.setchannel(-1); }},
        {"sendProgramSelect 20", [this] { proto.sendProgramSelect(20); }},
        {"sendProgramSelect -1", [this] { proto.sendProgramSelect(-1); }},
    };
    for (bool open : {false, true}) {
        portopen = open;
        for (const auto& c : cases) {
            errors.shown.clear();
            runUserAction(c.send);
            EXPECT_EQ(errors.shown, std::vector<std::string>{"Range check error."})
                << c.what << " portopen " << open;
        }
    }
    // The store command looks at the port first, so only an open port reports it.
    portopen = true;
    errors.shown.clear();
    runUserAction([this] { proto.sendProgramStore(20); });
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Range check error."});
    EXPECT_TRUE(port.events.empty());
    EXPECT_EQ(proto.rxstate(), rxIdle);
}

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cstring>
#include <functional>
#include <random>
#include <utility>

#include "protocol_fixture.h"
#include "support/namesframe.h"

using namespace ktrv2;
using ktrv2::test::ProtocolTest;

namespace {

TChannelRecord recordWith(std::uint8_t seed)
{
    TChannelRecord rec{};
    auto* b = reinterpret_cast<std::uint8_t*>(&rec);
    for (std::size_t i = 0; i < sizeof rec; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 3);
    b[7] = 0x0D; // a CR inside the record is data, not an end of frame
    b[8] = 0x00;
    return rec;
}

QByteArray bytesOf(const TChannelRecord& rec)
{
    return QByteArray(reinterpret_cast<const char*>(&rec), sizeof rec);
}

QByteArray channelFrame(char channelChar, const TChannelRecord& rec, char last = '\r')
{
    return QByteArray("#C") + channelChar + bytesOf(rec) + last;
}

// "#D": the four records, the program name as a length byte and 16 bytes (NUL-filled),
// the selected slot, CR. The length byte is as given: a device may send any value.
QByteArray programFrame(const TChData& block, char letter = 'D', char last = '\r',
                        const QByteArray& name = "Batch 7", int length = -1, char slot = 4)
{
    return QByteArray("#") + letter +
           QByteArray(reinterpret_cast<const char*>(block.data()), sizeof block) +
           static_cast<char>(length >= 0 ? length : name.size()) +
           name.leftJustified(programNameLength, '\0', true) + slot + last;
}

// "#N": 20 x (length byte + 16 characters, NUL-filled), CR.
QByteArray namesFrame(const std::vector<std::pair<int, QByteArray>>& named, char last = '\r',
                      int length = -1)
{
    QByteArray f("#N");
    for (int slot = 0; slot < programSlotCount; ++slot) {
        QByteArray name;
        for (const auto& [s, n] : named)
            if (s == slot) name = n;
        f += static_cast<char>(length >= 0 && !name.isEmpty() ? length : name.size());
        f += name.leftJustified(programNameLength, '\0', true);
    }
    return f + last;
}

bool sameRecord(const TChannelRecord& a, const TChannelRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Channel frames delivered in pieces, misaligned or damaged. Each chunk raises one
// event with the whole waiting count.
TEST_F(ProtocolTest, ChannelFrameIsReadWholeCheckedAndStoredIntoItsChannel)
{
    const TChannelRecord rec = recordWith(0x40);
    const QByteArray good = channelFrame('2', rec);
    struct Case {
        const char* what;
        std::vector<QByteArray> chunks;
        int storedInto;        // -1: nothing stored
        int redrawsAfterFirst; // after the first chunk only
        qsizetype leftWaiting;
    };
    const Case cases[] = {
        {"30 then 20 bytes", {good.left(30), good.mid(30)}, 2, 0, 0},
        {"all at once", {good}, 2, 1, 0},
        {"53 waiting: 3 stay", {good + "#C1"}, 2, 1, 3},
        {"channel '0'", {channelFrame('0', rec)}, 0, 1, 0},
        {"channel '6' is 2", {channelFrame('6', rec)}, 2, 1, 0},
        {"channel 0xFF is 3", {channelFrame('\xFF', rec)}, 3, 1, 0},
        {"channel 0x01 is 1", {channelFrame('\x01', rec)}, 1, 1, 0},
        {"wrong byte 49", {channelFrame('1', rec, '\n')}, -1, 0, 0},
        {"wrong first byte", {"!" + good.mid(1)}, -1, 0, 0},
        {"program letter", {"#D" + good.mid(2)}, -1, 0, 0},
        {"stray leading byte", {QByteArray(1, '\0') + good}, -1, 0, 1},
        {"49 bytes wait", {good.left(49)}, -1, 0, 49},
    };
    for (const auto& c : cases) {
        chdata = {};
        redraws = 0;
        port.rxQueue.clear();
        proto.sendchrq(1);

        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            port.deliver(c.chunks[i]);
            if (i == 0) {
                EXPECT_EQ(redraws, c.redrawsAfterFirst) << c.what;
            }
        }
        for (int ch = 0; ch < channelCount; ++ch)
            EXPECT_EQ(sameRecord(chdata[ch], ch == c.storedInto ? rec : TChannelRecord{}), true)
                << c.what << " channel " << ch;
        EXPECT_EQ(redraws, c.storedInto >= 0 ? 1 : 0) << c.what;
        EXPECT_EQ(proto.Timer2.isActive(), c.storedInto < 0) << c.what;
        EXPECT_EQ(port.rxQueue.size(), c.leftWaiting) << c.what;
        // Accepting or refusing a channel frame leaves the request as it was.
        EXPECT_EQ(proto.rxstate(), rxChannel) << c.what;
        EXPECT_TRUE(port.rts) << c.what;
        proto.Timer2.stop();
    }
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(ProtocolTest, LeftoverBytesStartTheNextChannelFrame)
{
    const TChannelRecord first = recordWith(1), second = recordWith(99);
    const QByteArray next = channelFrame('3', second);
    proto.sendchrq(0);
    port.deliver(channelFrame('0', first) + next.left(3));
    port.deliver(next.mid(3, 20));
    EXPECT_EQ(redraws, 1);
    // Still rxChannel: a further good frame is stored without a new request.
    port.deliver(next.mid(23));
    EXPECT_EQ(redraws, 2);
    EXPECT_TRUE(sameRecord(chdata[0], first));
    EXPECT_TRUE(sameRecord(chdata[3], second));
    EXPECT_TRUE(port.rxQueue.isEmpty());
}

// Should the port hand over fewer bytes than it counted, the stale end of the
// previous frame must not complete the new one.
TEST_F(ProtocolTest, ShortReadNeverCompletesAFrameWithOldBytes)
{
    const TChannelRecord first = recordWith(1), second = recordWith(77);
    proto.sendchrq(1);
    port.deliver(channelFrame('1', first));
    ASSERT_EQ(redraws, 1);

    port.deliver(channelFrame('1', second).left(10), 50);
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(sameRecord(chdata[1], first));

    chdata = {};
    proto.sendProgramRead();
    port.deliver(programFrame(TChData{}).left(204), 205);
    EXPECT_EQ(redraws, 1);
    EXPECT_FALSE(port.rts);
}

TEST_F(ProtocolTest, ProgramFrameLowersRtsWhateverItsChecksSayAndKeepsItsNameInTheFrame)
{
    TChData block{};
    for (int ch = 0; ch < channelCount; ++ch)
        block[ch] = recordWith(static_cast<std::uint8_t>(ch * 50));
    // The name's bytes after the 16 that travel are the slot, the CR and whatever
    // follows the frame: none of them may become part of the name.
    const QByteArray full("SIXTEEN CHARS \x80\xFF", 16);
    struct Case {
        const char* what;
        QByteArray frame;
        bool accepted;
        QByteArray name;
        int slot;
    };
    const Case cases[] = {
        {"valid", programFrame(block), true, "Batch 7", 4},
        {"a length of 17 keeps the 16 that travel", programFrame(block, 'D', '\r', full, 17, 19),
         true, full, 19},
        {"a length of 255 keeps the 16 that travel", programFrame(block, 'D', '\r', full, 255, 0),
         true, full, 0},
        {"wrong last byte", programFrame(block, 'D', '\0'), false, {}, 0},
        {"channel letter", programFrame(block, 'C'), false, {}, 0},
    };
    for (const auto& c : cases) {
        chdata = {};
        redraws = 0;
        const ProgramHeader before = proto.programHeader();
        proto.sendProgramRead();
        ASSERT_TRUE(port.rts);

        port.deliver(c.frame.left(204));
        EXPECT_TRUE(port.rts) << c.what << ": 204 bytes are not a frame";
        port.deliver(c.frame.mid(204) + "xy");

        EXPECT_FALSE(port.rts) << c.what;
        EXPECT_EQ(std::memcmp(chdata.data(), c.accepted ? block.data() : TChData{}.data(),
                              sizeof(TChData)),
                  0)
            << c.what;
        EXPECT_EQ(redraws, c.accepted ? 1 : 0) << c.what;
        const ProgramHeader& header = proto.programHeader();
        EXPECT_EQ(header.name.toHex(' ').toStdString(),
                  (c.accepted ? c.name : before.name).toHex(' ').toStdString())
            << c.what;
        EXPECT_EQ(header.slot, c.accepted ? c.slot : before.slot) << c.what;
        EXPECT_EQ(proto.Timer2.isActive(), !c.accepted) << c.what;
        EXPECT_EQ(proto.rxstate(), rxProgram) << c.what;
        EXPECT_EQ(port.rxQueue, "xy") << c.what;
        port.rxQueue.clear();
        proto.Timer2.stop();
    }
}

// The names answer is one 343-byte frame: read whole, checked, handed on; RTS drops
// when it is read, as for a program frame.
TEST_F(ProtocolTest, NamesFrameIsReadWholeAndChecked)
{
    std::vector<ProgramNames> shown;
    hooks.onNames = [&](const ProgramNames& n) { shown.push_back(n); };
    const QByteArray full("SIXTEEN CHARS \x80\xFF", 16);
    struct Case {
        const char* what;
        QByteArray frame;
        bool accepted;
        std::vector<std::pair<int, QByteArray>> expected;
    };
    const Case cases[] = {
        {"names with NUL, CR and high bytes",
         namesFrame({{0, "Warm-up"}, {4, QByteArray("a\0\rb", 4)}, {19, full}}),
         true,
         {{0, "Warm-up"}, {4, QByteArray("a\0\rb", 4)}, {19, full}}},
        {"no names", namesFrame({}), true, {}},
        {"a length beyond 16 keeps the 16 that travel",
         namesFrame({{2, full}}, '\r', 200),
         true,
         {{2, full}}},
        {"wrong last byte", namesFrame({{1, "X"}}, '\n'), false, {}},
        {"channel letter", "#C" + namesFrame({{1, "X"}}).mid(2), false, {}},
    };
    for (const auto& c : cases) {
        shown.clear();
        proto.sendProgramNamesRequest();
        ASSERT_TRUE(port.rts) << c.what;
        port.deliver(c.frame.left(342));
        EXPECT_TRUE(shown.empty()) << c.what << ": 342 bytes are not a frame";
        EXPECT_TRUE(port.rts) << c.what;
        port.deliver(c.frame.mid(342) + "xy");

        EXPECT_FALSE(port.rts) << c.what;
        EXPECT_EQ(port.rxQueue, "xy") << c.what;
        EXPECT_EQ(proto.Timer2.isActive(), !c.accepted) << c.what;
        EXPECT_EQ(redraws, 0) << c.what;
        ASSERT_EQ(shown.size(), c.accepted ? 1u : 0u) << c.what;
        if (c.accepted) {
            ProgramNames expected;
            for (const auto& [slot, name] : c.expected)
                expected[static_cast<std::size_t>(slot)] = name;
            for (int slot = 0; slot < programSlotCount; ++slot)
                EXPECT_EQ(shown[0][static_cast<std::size_t>(slot)].toHex(' '),
                          expected[static_cast<std::size_t>(slot)].toHex(' '))
                    << c.what << " slot " << slot;
        }
        proto.Timer2.stop();
    }
}

// Bytes left waiting before a request (the tail of an answer read in the wrong
// state, say) are discarded by the request, so its own answer is read in line.
TEST_F(ProtocolTest, StaleBytesNeverShiftTheNextReply)
{
    const TChannelRecord rec = recordWith(21);
    TChData block{};
    block[1] = rec;
    std::vector<ProgramNames> shown;
    hooks.onNames = [&](const ProgramNames& n) { shown.push_back(n); };
    struct Case {
        const char* what;
        std::function<void()> request;
        QByteArray reply;
        std::function<bool()> taken;
    };
    const Case cases[] = {
        {"!R", [this] { proto.sendchrq(3); }, channelFrame('3', rec),
         [&] { return sameRecord(chdata[3], rec); }},
        {"!D", [this] { proto.sendProgramRead(); }, programFrame(block),
         [&] { return sameRecord(chdata[1], rec); }},
        {"!N", [this] { proto.sendProgramNamesRequest(); }, namesFrame({{7, "Ramp"}}),
         [&] { return shown.size() == 1 && shown[0][7] == "Ramp"; }},
        {"!V", [this] { proto.sendVersionRequest(); }, "V2.01",
         [&] { return versions == std::vector<QByteArray>{"V2.01"}; }},
    };
    for (const auto& c : cases) {
        chdata = {};
        shown.clear();
        versions.clear();
        ProtocolTestPeer::setRxState(proto, rxChannel);
        port.rxQueue = namesFrame({{0, "old"}}).right(43); // waiting, no event yet
        c.request();
        port.deliver(c.reply);
        EXPECT_TRUE(c.taken()) << c.what;
        EXPECT_TRUE(port.rxQueue.isEmpty()) << c.what;
        proto.Timer2.stop();
    }
    EXPECT_TRUE(timeoutAt.empty());
}

TEST_F(ProtocolTest, VersionTextIsWhatWaitsAtTheFirstEvent)
{
    proto.sendVersionRequest();
    port.deliver("KT-RV2 V1.");
    port.deliver("07\r");
    EXPECT_EQ(versions, std::vector<QByteArray>{"KT-RV2 V1."});
    EXPECT_EQ(proto.rxstate(), rxIdle);
    EXPECT_EQ(port.rtsChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(port.rxQueue.isEmpty()); // the rest was purged in rxIdle
}

TEST_F(ProtocolTest, BytesInIdleArePurgedAndNothingElseHappens)
{
    port.deliver(channelFrame('0', recordWith(5)) + "names...");
    EXPECT_TRUE(port.rxQueue.isEmpty());
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(versions.empty());
    EXPECT_TRUE(port.rtsChanges.empty());
    EXPECT_TRUE(sameRecord(chdata[0], TChannelRecord{}));
}

TEST_F(ProtocolTest, VersionRequestDuringChannelReadTakesTheFrameAsText)
{
    const QByteArray frame = channelFrame('1', recordWith(3));
    sinceRequest.start();
    proto.sendchrq(1);
    port.deliver(frame.left(20));
    proto.sendVersionRequest();
    port.deliver(frame.mid(20));

    // What waited before the version request was discarded by it.
    EXPECT_EQ(versions, std::vector<QByteArray>{frame.mid(20)});
    EXPECT_EQ(proto.rxstate(), rxIdle);
    EXPECT_EQ(redraws, 0);
    EXPECT_FALSE(port.rts);
    // The channel read's time-out still runs and reports.
    EXPECT_GE(waitForTimeoutBox(2000), 950);
    EXPECT_EQ(timeoutAt.size(), 1u);
}

// The time-out comes one second after the request when the frame is refused; it
// neither touches RTS nor purges, and the next event discards what was left.
TEST_F(ProtocolTest, RefusedFrameEndsInTheTimeoutBoxAfterOneSecond)
{
    sinceRequest.start();
    proto.sendchrq(2);
    port.deliver("\x01" + channelFrame('2', recordWith(9)));
    ASSERT_EQ(redraws, 0);
    ASSERT_EQ(port.rxQueue.size(), 1);

    const qint64 at = waitForTimeoutBox(3000);
    EXPECT_GE(at, 950);
    EXPECT_LE(at, 1600);
    EXPECT_EQ(timeoutAt.size(), 1u);
    EXPECT_EQ(proto.rxstate(), rxIdle);
    EXPECT_FALSE(proto.Timer2.isActive());
    EXPECT_TRUE(port.rts);
    EXPECT_EQ(port.rxQueue.size(), 1);

    port.deliver("z");
    EXPECT_TRUE(port.rxQueue.isEmpty());
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(ProtocolTest, SecondRequestKeepsTheFirstTimeout)
{
    sinceRequest.start();
    proto.sendchrq(0);
    QTest::qWait(600);
    proto.sendchrq(0);
    EXPECT_EQ(port.writes.size(), 2u);

    const qint64 at = waitForTimeoutBox(3000);
    EXPECT_GE(at, 950);
    EXPECT_LT(at, 1450); // a restarted count would fire at 1600
    QTest::qWait(300);
    EXPECT_EQ(timeoutAt.size(), 1u);
}

TEST_F(ProtocolTest, AcceptedFrameStopsTheTimeoutAndVersionHasNone)
{
    proto.sendchrq(0);
    port.deliver(channelFrame('0', recordWith(1)));
    proto.sendVersionRequest();
    EXPECT_EQ(waitForTimeoutBox(1300), -1);
    EXPECT_EQ(proto.rxstate(), rxVersion);
}

// Noise of every kind, cut at random points, between random requests: nothing
// crashes, chdata changes only by a frame that passed its checks, copied whole, and
// program names are handed on only from a names frame that passed its checks.
TEST_F(ProtocolTest, GarbageNeverStoresAFrameThatFailsItsChecks)
{
    std::mt19937 rng(20261216);
    const char favourites[] = {'#', 'C', 'D', 'N', '\r', '\0', '0', '3'};
    auto randomByte = [&] {
        return rng() % 2 ? favourites[rng() % sizeof favourites] : static_cast<char>(rng());
    };

    bool storedThisStep = false;
    int accepted = 0;
    hooks.onRecords = [&](int) {
        storedThisStep = true;
        ++accepted;
        if (proto.rxstate() == rxChannel) {
            const auto& b = proto.rxchanbuf();
            ASSERT_TRUE(b[0] == '#' && b[1] == 'C' && b[49] == '\r');
            ASSERT_EQ(std::memcmp(&chdata[b[2] & 3], &b[3], 46), 0);
        } else {
            const auto& b = proto.rxprogbuf();
            ASSERT_TRUE(b[0] == '#' && b[1] == 'D' && b[204] == '\r');
            ASSERT_EQ(std::memcmp(chdata.data(), &b[2], 184), 0);
        }
    };
    int namesAccepted = 0;
    hooks.onNames = [&](const ProgramNames& names) {
        ++namesAccepted;
        ASSERT_EQ(proto.rxstate(), rxNames);
        const auto& b = proto.rxnamesbuf();
        ASSERT_TRUE(b[0] == '#' && b[1] == 'N' && b[342] == '\r');
        ASSERT_TRUE(test::namesAreThoseOfFrame(names, b.data()));
    };

    for (int step = 0; step < 3000; ++step) {
        const TChData before = chdata;
        storedThisStep = false;
        switch (rng() % 11) {
        case 0:
            proto.sendchrq(static_cast<int>(rng() % 4));
            break;
        case 1:
            proto.sendProgramRead();
            break;
        case 2:
            proto.sendProgramNamesRequest();
            break;
        case 3:
            proto.sendVersionRequest();
            break;
        case 4:
            proto.Timer2Timer();
            break;
        case 5:
        case 6: { // a good frame of the awaited kind, sometimes on a quiet line, sometimes cut
            if (rng() % 2) port.rxQueue.clear();
            QByteArray f;
            if (proto.rxstate() == rxProgram) {
                TChData block{};
                block[rng() % 4] = recordWith(static_cast<std::uint8_t>(rng()));
                f = programFrame(block);
            } else if (proto.rxstate() == rxNames) {
                std::vector<std::pair<int, QByteArray>> named;
                for (int slot = 0; slot < programSlotCount; ++slot) {
                    QByteArray name;
                    for (std::size_t n = rng() % 17; n > 0; --n)
                        name += randomByte();
                    if (rng() % 3 == 0) named.emplace_back(slot, name);
                }
                f = namesFrame(named);
            } else {
                f = channelFrame(static_cast<char>('0' + rng() % 8),
                                 recordWith(static_cast<std::uint8_t>(rng())));
            }
            const bool cut = rng() % 3 == 0;
            port.deliver(cut ? f.left(static_cast<qsizetype>(rng() % f.size())) : f);
            break;
        }
        default: {
            QByteArray noise;
            const int n = static_cast<int>(rng() % 260);
            for (int i = 0; i < n; ++i)
                noise += randomByte();
            // Sometimes the count is stale, as when bytes went between count and read.
            port.deliver(noise, rng() % 8 == 0
                                    ? static_cast<int>(port.rxQueue.size() + n + rng() % 300)
                                    : -1);
        }
        }
        if (!storedThisStep) {
            ASSERT_EQ(std::memcmp(&before, &chdata, sizeof chdata), 0) << "step " << step;
        }
        ASSERT_LE(port.rxQueue.size(), 4096 + 300);
    }
    proto.Timer2.stop();
    EXPECT_GT(accepted, 0); // the run did reach the accepting paths
    EXPECT_GT(namesAccepted, 0);
    EXPECT_TRUE(errors.shown.empty());
}

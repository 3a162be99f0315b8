// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The real serial port on a pseudo-terminal, the protocol on top, and the
// simulated device on the other end.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>

#include "boundary/boundary.h"
#include "protocol/protocol.h"
#include "serial/systemserialport.h"
#include "simulator/simulateddevice.h"
#include "support/protocolhooks.h"
#include "support/recorders.h"

namespace ktrv2 {
namespace {

using sim::Fault;
using sim::SimulatedDevice;

// Gives the record's whole memory image, so comparisons cover each byte, including those a text
// compare would stop at.
QByteArray bytesOf(const TChannelRecord& r)
{
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
}

// A record whose raw bytes hold CR and zero bytes in many places.
TChannelRecord awkwardRecord(int seed)
{
    // Every byte of r is written below, so nothing in it stays uninitialised. Other tests compare
    // the record as raw bytes.
    TChannelRecord r;
    auto* p = reinterpret_cast<std::uint8_t*>(&r);
    // CR ends a frame and zero ends a C string, so a receiver that looked for either instead of
    // counting bytes would cut the record short. Every third byte depends on the seed: at i = 2,
    // seed 0 gives 2 and seed 1 gives 33, so records of different channels can't be mistaken for
    // each other.
    for (size_t i = 0; i < sizeof r; ++i)
        p[i] = (i % 3 == 0) ? 0x0D : (i % 3 == 1) ? 0x00 : static_cast<std::uint8_t>(seed * 31 + i);
    return r;
}

// The protocol wired to the port as the main window does it.
class EndToEnd : public ::testing::Test {
protected:
    EndToEnd()
    {
        // Received bytes arrive from the event loop, where no caller could catch an exception.
        // runUserAction turns one into a recorded message box, as it does for the requests the
        // tests send.
        port.onRxChar = [this](int count) { runUserAction([&] { proto.VaComm1RxChar(count); }); };
        port.onFailure = [](const QString& message) { showErrorBox(message.toStdString()); };
        hooks.onRecords = [this](int) { ++redraws; };
        hooks.onVersion = [this](const QByteArray& t) { versions.push_back(t); };
        hooks.onTimeout = [this] { ++timeouts; };
    }

    void startDevice()
    {
        QString error;
        // ASSERT macros return from the enclosing function, which is why this helper returns void.
        // A failure here leaves the helper, not the test that called it.
        ASSERT_TRUE(device.start(&error)) << error.toStdString();
        mapCom1(device.devicePath());
    }
    void mapCom1(const QString& path)
    {
        PortMap map;
        map.map(1, path);
        // COM2 leads to a path that doesn't exist, so a test can choose a port that is sure to
        // fail on opening.
        map.map(2, QStringLiteral("/nonexistent/ktrv2-e2e"));
        port.setPortMap(map);
    }
    // What the main window does when COM1 is chosen and its timer fires.
    void connect()
    {
        runUserAction([&] {
            port.setDeviceName(QStringLiteral("COM1"));
            port.open();
            // Reached only if open() didn't throw, so the flag tells afterwards whether the port
            // opened. The error text, if there was one, is in errors.
            portopen = true;
        });
        ASSERT_TRUE(portopen) << (errors.shown.empty() ? "" : errors.shown.front());
    }
    // Generous: it returns as soon as done() holds, and a loaded machine is slow.
    bool waitFor(const std::function<bool()>& done, int ms = 5000)
    {
        // Events are processed while waiting, which lets port notifications and timers run.
        // Returns false if done() still doesn't hold after ms milliseconds.
        return QTest::qWaitFor(done, ms);
    }

    test::MessageBoxRecorder errors;
    SimulatedDevice device;
    SystemSerialPort port; // after the device: closes before the pseudo-terminal goes
    TChData chdata{};
    bool portopen = false;
    test::ListenerHooks hooks;
    // Declared after everything it is built from, so it is destroyed before the port, the channel
    // data and the hooks.
    Protocol proto{port, chdata, portopen, &hooks};
    int redraws = 0;
    int timeouts = 0;
    std::vector<QByteArray> versions;
};

TEST_F(EndToEnd, ReadsEveryChannelAndTheProgramByteForByte)
{
    startDevice();
    for (int c = 0; c < channelCount; ++c)
        device.program.channels[size_t(c)] = awkwardRecord(c);
    connect();

    for (int c = 0; c < channelCount; ++c) {
        runUserAction([&] { proto.sendchrq(c); });
        // The count runs on across requests, so channel c must bring exactly redraw c + 1 before
        // the next request goes out.
        ASSERT_TRUE(waitFor([&] { return redraws == c + 1; })) << "channel " << c;
        EXPECT_EQ(bytesOf(chdata[size_t(c)]), bytesOf(device.program.channels[size_t(c)])) << c;
    }

    // Clearing the local copy and changing one device channel makes sure the data compared below
    // came from the program read, not from the four single reads.
    chdata = {};
    device.program.channels[2] = awkwardRecord(7);
    runUserAction([&] { proto.sendProgramRead(); });
    // The program reply carries all channels but counts as one redraw.
    ASSERT_TRUE(waitFor([&] { return redraws == channelCount + 1; }));
    EXPECT_EQ(std::memcmp(&chdata, &device.program.channels, sizeof chdata), 0);
    // Leaves time for a late timeout or error to show before both are checked.
    QTest::qWait(1100);
    EXPECT_EQ(timeouts, 0);
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(EndToEnd, ShowsTheVersionText)
{
    startDevice();
    connect();
    runUserAction([&] { proto.sendVersionRequest(); });
    ASSERT_TRUE(waitFor([&] { return !versions.empty(); }));
    // Comparing the whole list also catches a text that was reported twice.
    EXPECT_EQ(versions, std::vector<QByteArray>{device.versionText});
    EXPECT_EQ(proto.rxstate(), rxIdle);
}

TEST_F(EndToEnd, ChannelWrittenWithSetChannelReadsBackEqual)
{
    startDevice();
    connect();
    int stored = 0;
    // A channel write gets no answer, so the test watches the device's own signal to learn that
    // the frame has arrived.
    QObject::connect(&device, &SimulatedDevice::commandReceived,
                     [&](const QByteArray& f) { stored += f.startsWith("!C"); });
    const TChannelRecord sent = awkwardRecord(3);
    chdata[2] = sent;
    runUserAction([&] { proto.setchannel(2); });
    ASSERT_TRUE(waitFor([&] { return stored == 1; }));
    EXPECT_EQ(bytesOf(device.program.channels[2]), bytesOf(sent));

    // Wiped so that the record can only match again by coming back from the device.
    chdata[2] = {};
    runUserAction([&] { proto.sendchrq(2); });
    ASSERT_TRUE(waitFor([&] { return redraws == 1; }));
    EXPECT_EQ(bytesOf(chdata[2]), bytesOf(sent));
}

TEST_F(EndToEnd, MissingDeviceGivesTheExactText)
{
    mapCom1(QStringLiteral("/nonexistent/ktrv2-com1"));
    runUserAction([&] {
        port.setDeviceName(QStringLiteral("COM2"));
        port.open();
        portopen = true;
    });
    EXPECT_FALSE(portopen);
    EXPECT_FALSE(port.isOpen());
    // The message names the mapped path, not COM2.
    EXPECT_EQ(errors.shown,
              std::vector<std::string>{"Specified device not found (/nonexistent/ktrv2-e2e)."});
}

TEST_F(EndToEnd, DeviceGoingAwayIsReportedOnceAndTheLoopStaysResponsive)
{
    startDevice();
    connect();
    device.stop();
    ASSERT_TRUE(waitFor([&] { return !errors.shown.empty(); }));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QTest::qWait(500);
    // Fatal, because the next line reads the first element. The half second above also gives a
    // repeated report time to appear.
    ASSERT_EQ(errors.shown.size(), 1u);
    EXPECT_EQ(errors.shown[0], "Read error (5), Input/output error.");
    // A 20 ms timer could tick about 25 times in 500 ms. Asking for 10 tolerates a slow machine
    // but still fails if handling the dead port starves the event loop.
    EXPECT_GE(ticks, 10);
    // Commands after the loss go nowhere and raise nothing.
    runUserAction([&] { proto.sendchrq(0); });
    EXPECT_EQ(errors.shown.size(), 1u);

    // Choosing the port again after the device is back works.
    SimulatedDevice again;
    ASSERT_TRUE(again.start());
    mapCom1(again.devicePath());
    port.close();
    // connect() only ever sets this flag, so if it stayed true the check there would pass even
    // when open() failed.
    portopen = false;
    connect();
    runUserAction([&] { proto.sendVersionRequest(); });
    ASSERT_TRUE(waitFor([&] { return !versions.empty(); }));
}

TEST_F(EndToEnd, GarbageFloodAndBrokenFramesNeverChangeTheChannels)
{
    startDevice();
    connect();
    // A correct 50-byte reply: 3 header bytes, 46 record bytes and CR. The first 30 bytes sent
    // below therefore stop 27 bytes into the record.
    const QByteArray valid = QByteArray("#C1") + bytesOf(awkwardRecord(1)) + '\r';
    QByteArray flood;
    for (int i = 0; i < 64 * 1024; ++i)
        flood += static_cast<char>("xy\r\0!"[i % 5]);

    // The request comes first so that the garbage meets a receiver that is waiting for a reply.
    runUserAction([&] { proto.sendchrq(1); });
    device.sendRaw(flood);
    device.sendRaw(valid.left(30)); // and a frame that stops halfway
    ASSERT_TRUE(waitFor([&] { return timeouts == 1; }));
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(bytesOf(chdata[1]), bytesOf(TChannelRecord{}));

    // Idle again: the next bytes clear what was left, then a request works.
    device.sendRaw("x");
    // Lets the single byte arrive while the receiver is idle, so that the clearing is done before
    // the next request.
    QTest::qWait(50);
    runUserAction([&] { proto.sendchrq(1); });
    ASSERT_TRUE(waitFor([&] { return redraws == 1; }));
    EXPECT_EQ(bytesOf(chdata[1]), bytesOf(device.program.channels[1]));
    EXPECT_TRUE(errors.shown.empty());
}

struct FaultCase {
    const char* name;
    Fault fault;
    bool paced;
    // True if the reply must be stored with one redraw, false if it must end in one timeout with
    // the channel untouched.
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in FaultCase's namespace.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

// EndToEnd already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class FaultyDevice : public EndToEnd, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultyDevice, ChannelReplyIsTakenOnlyWhenWhole)
{
    const FaultCase& c = GetParam();
    startDevice();
    device.setFault(c.fault);
    device.setPaced(c.paced);
    device.setSplit(20, 100);
    device.program.channels[3] = awkwardRecord(5);
    connect();
    runUserAction([&] { proto.sendchrq(3); });
    // Either outcome ends the wait, and the branches then check that the other one didn't happen.
    ASSERT_TRUE(waitFor([&] { return redraws + timeouts > 0; }));
    if (c.accepted) {
        EXPECT_EQ(redraws, 1);
        EXPECT_EQ(bytesOf(chdata[3]), bytesOf(device.program.channels[3]));
        EXPECT_EQ(timeouts, 0);
    } else {
        EXPECT_EQ(redraws, 0);
        // Nothing may be copied early: with wrongLastByte the fault shows only at the end of the
        // frame, yet the record must still be empty.
        EXPECT_EQ(bytesOf(chdata[3]), bytesOf(TChannelRecord{}));
        EXPECT_EQ(timeouts, 1);
    }
}

// Slow or divided delivery alone must not cause a rejection. The names become part of the test
// names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Replies, FaultyDevice,
                         ::testing::Values(FaultCase{"paced", Fault::None, true, true},
                                           FaultCase{"split", Fault::Split, false, true},
                                           FaultCase{"pacedSplit", Fault::Split, true, true},
                                           FaultCase{"noAnswer", Fault::NoAnswer, false, false},
                                           FaultCase{"wrongLastByte", Fault::WrongLastByte, false,
                                                     false},
                                           FaultCase{"strayByte", Fault::StrayByte, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEnd, StandAloneSimulatorAnswersAndItsEndIsReportedOnce)
{
    // The environment can name another simulator program; otherwise the path set at build time is
    // used.
    QByteArray program = qgetenv("KTRV2_SIM");
    if (program.isEmpty()) program = KTRV2_SIM_BUILT;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("com1"));
    QProcess sim;
    sim.start(QString::fromLocal8Bit(program), {QStringLiteral("--link"), link});
    ASSERT_TRUE(sim.waitForStarted(5000));
    // The first output line holds the device path, so its arrival shows that the simulator has its
    // terminal.
    ASSERT_TRUE(waitFor([&] { return sim.canReadLine(); }, 5000));
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    EXPECT_TRUE(path.startsWith(QStringLiteral("/dev/pts/"))) << path.toStdString();
    // Opens the port through the link, not the printed path, so the link itself is tested too.
    mapCom1(link);
    connect();

    runUserAction([&] { proto.sendchrq(3); });
    ASSERT_TRUE(waitFor([&] { return redraws == 1; }));
    // sim:: still means the namespace here, since lookup before :: ignores the QProcess variable
    // of that name.
    EXPECT_EQ(bytesOf(chdata[3]), bytesOf(sim::defaultRecord(3)));
    runUserAction([&] { proto.sendVersionRequest(); });
    ASSERT_TRUE(waitFor([&] { return !versions.empty(); }));
    EXPECT_EQ(versions.front(), QByteArray("KT-RV2 simulator V1.00"));

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    // Exit code 0 and the vanished link show that the simulator handles the termination request
    // and cleans up before it ends.
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(link));
    ASSERT_TRUE(waitFor([&] { return !errors.shown.empty(); }));
    // Gives a second report time to appear; the comparison below allows exactly one.
    QTest::qWait(300);
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Read error (5), Input/output error."});
}

} // namespace
} // namespace ktrv2

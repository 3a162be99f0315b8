// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The simulated device's command handling, driven through the real serial port.
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

#include "serial/systemserialport.h"
#include "simulator/simulateddevice.h"

namespace ktrv2 {
namespace {

using sim::SimulatedDevice;

QByteArray bytesOf(const void* p, size_t n)
{
    return QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(n));
}

class Simulator : public ::testing::Test {
protected:
    Simulator()
    {
        EXPECT_TRUE(device.start());
        PortMap map;
        map.map(1, device.devicePath());
        port.setPortMap(map);
        port.setDeviceName(QStringLiteral("COM1"));
        port.open();
        QObject::connect(&device, &SimulatedDevice::commandReceived,
                         [this](const QByteArray& f) { frames.push_back(f); });
    }
    // Sends one command that has no answer and waits until the device acted on it.
    void tell(const QByteArray& frame)
    {
        const size_t before = frames.size();
        port.writeText(frame);
        EXPECT_TRUE(QTest::qWaitFor([&] { return frames.size() > before; }, 5000));
    }
    // Sends bytes and collects the answer until `expect` bytes are there (or a
    // short wait passes when none is expected).
    QByteArray ask(const QByteArray& bytes, qsizetype expect)
    {
        port.writeText(bytes);
        QByteArray got;
        const auto take = [&] { return (got += port.readWaitingText()).size() >= expect; };
        if (expect == 0)
            QTest::qWait(100);
        else
            EXPECT_TRUE(QTest::qWaitFor(take, 5000)) << got.size() << " of " << expect;
        QTest::qWait(20);
        got += port.readWaitingText();
        return got;
    }

    SimulatedDevice device;
    SystemSerialPort port;
    std::vector<QByteArray> frames;
};

TEST_F(Simulator, ProgramSlotsNamesAndLiveCurrent)
{
    const QByteArray name("Sixteen chars!!!");
    tell(QByteArray("!S") + char(16) + name + '\r');
    tell(QByteArray("!I2\x0D"
                    "07D0\r")); // flags byte 0x0D
    tell(QByteArray("!W\x13\r", 4));
    EXPECT_EQ(device.program.name, name);
    EXPECT_EQ(device.program.channels[2].flags, 0x0D);
    EXPECT_EQ(device.program.channels[2].current, 2000);
    EXPECT_EQ(device.selectedSlot, 19);
    EXPECT_EQ(device.stored[19].name, name);

    tell(QByteArray("!P\x00\r", 4)); // loads slot 1's program
    EXPECT_EQ(device.selectedSlot, 0);
    EXPECT_EQ(device.program.channels[2].current, device.stored[0].channels[2].current);

    const QByteArray d = ask("!D\r", 205);
    ASSERT_EQ(d.size(), 205);
    EXPECT_TRUE(d.startsWith("#D"));
    EXPECT_EQ(d.mid(2, 184), bytesOf(device.stored[0].channels.data(), sizeof(TChData)));
    EXPECT_EQ(d.at(186), char(device.stored[0].name.size()));
    EXPECT_TRUE(d.mid(187, 16).startsWith(device.stored[0].name));
    EXPECT_EQ(d.at(203), 0);
    EXPECT_EQ(d.at(204), '\r');

    const QByteArray n = ask("!N\r", 343);
    ASSERT_EQ(n.size(), 343);
    EXPECT_TRUE(n.startsWith("#N"));
    EXPECT_EQ(n.mid(2 + 19 * 17, 17), char(16) + name);
    EXPECT_EQ(n.back(), '\r');
    EXPECT_EQ(frames.size(), 6u);
}

TEST_F(Simulator, FramesAreTakenByLengthAndGarbageIsSkipped)
{
    // A record whose bytes spell a whole version request: stored, not answered.
    TChannelRecord rec{};
    std::memcpy(&rec, "\r!V\r\r!V\r", 8);
    const QByteArray setFrame = QByteArray("!C1") + bytesOf(&rec, sizeof rec) + '\r';
    tell(setFrame);
    QTest::qWait(50);
    EXPECT_EQ(port.readWaitingText(), QByteArray());
    EXPECT_EQ(bytesOf(&device.program.channels[1], sizeof rec), bytesOf(&rec, sizeof rec));

    // Noise, an unknown letter, a bad channel digit and a frame with a wrong last
    // byte go unanswered; the one good request after them is answered once.
    EXPECT_EQ(ask("xx\r\n!Z\r!R9\r!V?!V\r", 22), device.versionText);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], QByteArray("!V\r"));
}

TEST_F(Simulator, UnfinishedCommandIsDroppedAfterAPause)
{
    ask(QByteArray("!C0") + QByteArray(10, '\0'), 0);
    QTest::qWait(SimulatedDevice::frameTimeout.count() + 100);
    // Without the drop these bytes would be taken as the rest of the "!C" frame.
    EXPECT_EQ(ask("!V\r", 22), device.versionText);
    EXPECT_EQ(frames.size(), 1u);
}

} // namespace
} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The serial layer's Windows path on a real COM port: the name becomes "\\.\COMn",
// the port opens and takes its settings, a request reaches the device and its reply
// comes back; failures show the system's code and text. Run with COM1 leading to a
// simulated device and COM2 to something that is no serial port (wine: /dev/null).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

#include "serial/systemerror.h"
#include "serial/systemserialport.h"

namespace ktrv2 {
namespace {

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(WindowsComPort, Com1OpensTakesAReadRequestAndBringsTheRecord)
{
    SystemSerialPort port;
    port.setDeviceName(QStringLiteral("COM1"));
    EXPECT_EQ(port.devicePath(), QStringLiteral(R"(\\.\COM1)"));
    ASSERT_NO_THROW(port.open());
    ASSERT_TRUE(port.isOpen());
    // RTS switches, or does nothing on a line without modem lines (a pseudo-terminal).
    EXPECT_NO_THROW(port.setRts(true));
    EXPECT_NO_THROW(port.setRts(false));

    // Two requests: the first reply must not be the last thing the port hands over.
    QByteArray reply;
    port.onRxChar = [&](int) { reply += port.readWaitingText(); };
    ASSERT_TRUE(port.writeText(QByteArrayLiteral("!R0\r")));
    constexpr int recordReplySize = 50;
    ASSERT_TRUE(waitFor([&] { return reply.size() >= recordReplySize; }, 5000))
        << reply.toHex(' ').toStdString();
    EXPECT_EQ(reply.size(), recordReplySize);
    EXPECT_TRUE(reply.startsWith("#C0"));
    EXPECT_EQ(reply.back(), '\r');

    reply.clear();
    ASSERT_TRUE(port.writeText(QByteArrayLiteral("!V\r")));
    EXPECT_TRUE(waitFor([&] { return reply.startsWith("KT-RV2 simulator"); }, 5000))
        << reply.toStdString();
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST(WindowsComPort, FailuresNameThePathAndTheSystemsError)
{
    struct Case {
        int com;
        const char* name;
        const char* mappedTo; // nullptr: the port's own name
        const char* pattern;  // the message, with the system's code and text as (\d+) and (.+)
    };
    const Case cases[] = {
        {2, "COM2", nullptr, R"(^Can't open specified device \\\\\.\\COM2 \(Error (\d+), (.+)\)$)"},
        {5, "COM5", R"(C:\no such folder\port)",
         R"(^Specified device not found \(C:\\no such folder\\port\)\.$)"},
    };
    for (const Case& c : cases) {
        SystemSerialPort port;
        PortMap map;
        if (c.mappedTo) map.map(c.com, QString::fromLatin1(c.mappedTo));
        port.setPortMap(map);
        port.setDeviceName(QString::fromLatin1(c.name));
        std::string message;
        try {
            port.open();
        } catch (const SerialError& e) {
            message = e.what();
        }
        EXPECT_FALSE(port.isOpen()) << c.name;
        const auto m = QRegularExpression(QString::fromLatin1(c.pattern))
                           .match(QString::fromStdString(message));
        ASSERT_TRUE(m.hasMatch()) << c.name << ": " << message;
        if (m.lastCapturedIndex() == 2) {
            EXPECT_NE(m.captured(1).toInt(), 0) << message;
            EXPECT_EQ(m.captured(2), systemErrorText(m.captured(1).toInt())) << message;
        }
    }
}

} // namespace
} // namespace ktrv2

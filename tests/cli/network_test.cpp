// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ktrv2 on devices behind a serial device server: Debian's ser2net with the simulator
// on a pseudo-terminal behind it, over RFC 2217 and raw TCP; and servers that fail.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

#include "programs/settingsfile.h"
#include "serial/networkserialport.h"
#include "simulator/simulateddevice.h"
#include "support/cliprocess.h"
#include "support/pyrfc2217.h"
#include "support/ser2net.h"

namespace ktrv2::test {
namespace {

using sim::SimulatedDevice;

using Result = CliResult;

class NetworkCli : public ::testing::Test {
protected:
    // ktrv2 with the arguments, the event loop turning meanwhile (the simulator and
    // the fake servers live in it).
    Result run(const QStringList& args) { return runCli(args, environment()); }
    void start(QProcess& p, const QStringList& args) { startCli(p, args, environment()); }
    QProcessEnvironment environment() const { return cliEnvironment(dir.filePath("config")); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

// The commands over both forms and through both servers, with 0xFF bytes (Telnet's
// escape) in a NAME and in the program name, both ways.
TEST_F(NetworkCli, CommandsThroughSer2netOverBothFormsAndThroughPyserial)
{
    enum class Server { ser2netTelnet, ser2netRaw, pyserial };
    for (const Server kind : {Server::ser2netTelnet, Server::ser2netRaw, Server::pyserial}) {
        SimulatedDevice device;
        ASSERT_TRUE(device.start());
        Ser2net ser2net;
        PyRfc2217 pyserial;
        const QString error = kind == Server::pyserial
                                  ? pyserial.start(device.devicePath())
                                  : ser2net.start(device.devicePath(), kind == Server::ser2netTelnet
                                                                           ? Ser2net::Kind::Telnet
                                                                           : Ser2net::Kind::Raw);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        const QString url = kind == Server::pyserial ? pyserial.url() : ser2net.url();
        SCOPED_TRACE(url.toStdString());

        const ShortString8 name = {8, 0xFF, 'A', 0xFF, 0xFF, 'B', 0xFF, 'C', 0xFF};
        device.program.channels[2].name = name;
        device.program.channels[2].current = 0xFFFF;
        device.program.name = QByteArray("\xFF\xFFTEST\xFF", 7);

        Result r = run({"-p", url, "version"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("KT-RV2 simulator")) << r.out.toStdString();

        r = run({"-p", url, "read", "2"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8("NAME:                  ÿAÿÿBÿCÿ")))
            << r.out.toStdString();

        const QString file = path("unit.KTR");
        r = run({"-p", url, "--trace", path("trace.txt"), "save", file});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const TSettingsRecord saved = loadSettingsFile(file);
        EXPECT_EQ(saved.chdata[2].name, name);
        EXPECT_EQ(saved.chdata[2].current, 0xFFFF);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(saved.name.data()), saved.namelength),
                  device.program.name);
        // The trace holds the serial bytes, each 0xFF once, and names the address.
        QFile trace(path("trace.txt"));
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        const QByteArray traced = trace.readAll();
        EXPECT_TRUE(traced.contains("# open " + url.toUtf8())) << traced.toStdString();
        EXPECT_TRUE(traced.contains("08 FF 41 FF FF 42 FF 43 FF")) << traced.toStdString();
        EXPECT_FALSE(traced.contains("FF FF FF")) << traced.toStdString();

        device.program.channels = TChData{};
        const QString report = path("report.json");
        r = run({"-p", url, "load", file, "--verify", "--report", report});
        EXPECT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
        // Handed to the server is "sent"; the verification is what confirms it.
        QFile reportFile(report);
        ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly));
        const QJsonObject unit =
            QJsonDocument::fromJson(reportFile.readAll())["units"].toArray().at(0).toObject();
        EXPECT_EQ(unit["device"].toString(), "sent: channels 0-3; verified: channels 0-3");
        EXPECT_EQ(unit["sent"].toArray().size(), 4);
        EXPECT_TRUE(unit["written"].toArray().isEmpty());
        EXPECT_EQ(device.program.channels[2].name, name);
        EXPECT_EQ(device.program.channels[2].current, 0xFFFF);
        EXPECT_EQ(std::memcmp(&device.program.channels, &saved.chdata, sizeof saved.chdata), 0);
    }
}

// A server that answers the connection with Telnet and then sets the line otherwise
// than asked. What the program sent is kept, to show that no serial byte went out.
class RefusingServer : public QObject {
public:
    RefusingServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            client = server.nextPendingConnection();
            const char hello[] = {'\xFF', '\xFD', 44}; // DO COM-PORT-OPTION
            client->write(hello, sizeof hello);
            QObject::connect(client, &QTcpSocket::readyRead, this, [this] {
                const QByteArray in = client->readAll();
                received += in;
                if (answered || !in.contains(QByteArray("\xFF\xFA\x2C\x04", 4))) return;
                answered = true; // answers to baud rate, data size, parity, stop size
                client->write(QByteArray("\xFF\xFA\x2C\x65\x00\x00\x12\xC0\xFF\xF0"
                                         "\xFF\xFA\x2C\x66\x08\xFF\xF0"
                                         "\xFF\xFA\x2C\x67\x03\xFF\xF0"
                                         "\xFF\xFA\x2C\x68\x01\xFF\xF0",
                                         31));
            });
        });
    }
    QTcpServer server;
    QTcpSocket* client = nullptr;
    QByteArray received;
    bool answered = false;
};

TEST_F(NetworkCli, AServerThatCannotBeUsedIsToldAndNothingIsSent)
{
    QTcpServer free; // a port that nobody listens on once this is closed
    ASSERT_TRUE(free.listen(QHostAddress::LocalHost, 0));
    const quint16 refusedPort = free.serverPort();
    free.close();
    QTcpServer silent; // accepts, and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    RefusingServer refusing;
    ASSERT_TRUE(refusing.server.isListening());

    const auto url = [](const char* scheme, quint16 port) {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
    };
    const struct {
        QString url;
        QString message;
        qint64 atLeastMs;
    } cases[] = {
        {url("rfc2217", refusedPort),
         QStringLiteral("Connection refused by 127.0.0.1 port %1").arg(refusedPort), 0},
        {url("socket", refusedPort),
         QStringLiteral("Connection refused by 127.0.0.1 port %1").arg(refusedPort), 0},
        {"socket://no-such-host.invalid:4001", "Unknown host no-such-host.invalid", 0},
        {url("rfc2217", silent.serverPort()),
         QStringLiteral("No answer from 127.0.0.1 port %1 within 3 s").arg(silent.serverPort()),
         NetworkSerialPort::openWaitMs},
        {url("rfc2217", refusing.server.serverPort()),
         QStringLiteral("127.0.0.1 port %1 refused the line settings: 4800 baud instead of "
                        "9600, parity even instead of none")
             .arg(refusing.server.serverPort()),
         0},
    };
    for (const auto& c : cases) {
        const Result r = run({"-p", c.url, "version"});
        EXPECT_EQ(r.code, 1) << c.url.toStdString();
        EXPECT_EQ(r.err.toStdString(),
                  QStringLiteral("ktrv2: Can't open specified device %1 (%2)\n")
                      .arg(c.url, c.message)
                      .toStdString());
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_GE(r.ms, c.atLeastMs) << c.url.toStdString();
        EXPECT_LT(r.ms, c.atLeastMs + 2000) << c.url.toStdString();
    }
    // The refusing server got the Telnet talk and not one serial byte.
    TelnetCodec heard;
    EXPECT_TRUE(heard.feed(refusing.received).isEmpty()) << refusing.received.toHex(' ').data();
    EXPECT_TRUE(refusing.answered);
}

// ser2net going away during a run fails that unit at once (no reply time-out), and a
// production line goes on with the others.
TEST_F(NetworkCli, ALostConnectionFailsItsUnitAndTheLineGoesOn)
{
    SimulatedDevice remote;
    SimulatedDevice local;
    ASSERT_TRUE(remote.start());
    ASSERT_TRUE(local.start());
    remote.setFault(sim::Fault::NoAnswer);
    bool asked = false;
    QObject::connect(&remote, &SimulatedDevice::commandReceived, [&] { asked = true; });
    Ser2net server;
    const QString error = server.start(remote.devicePath(), Ser2net::Kind::Telnet);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    QProcess p;
    start(p, {"-p", server.url(), "-p", local.devicePath(), "read"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000));
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000));
    const Result r = finishCli(p);
    EXPECT_EQ(r.code, 1);
    const QString failed =
        QStringLiteral("Connection closed by 127.0.0.1 port %1").arg(server.port());
    EXPECT_TRUE(r.out.contains(failed)) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("within 1000 ms")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("2 units: 1 ok, 1 failed")) << r.out.toStdString();
}

} // namespace
} // namespace ktrv2::test

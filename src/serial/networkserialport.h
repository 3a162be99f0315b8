// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A serial port reached through a serial device server on the network:
//   rfc2217://HOST:PORT  Telnet with the COM-PORT option: the server's port is set to
//                        9600 8N1 without flow control, and its answers are checked;
//   socket://HOST:PORT   raw TCP, the bytes as they are.
// Behaves towards the protocol as SystemSerialPort does: the same receive queue and
// events, the same close pause; the trace sees the serial bytes, not the framing.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <array>
#include <optional>

#include "serial/portmap.h"
#include "serial/receivequeue.h"
#include "serial/serialport.h"
#include "serial/tcpconnection.h"
#include "serial/trace.h"

namespace ktrv2 {

// A parsed network port. Host names, IPv4 and bracketed IPv6 literals.
struct NetworkAddress {
    bool telnet = false; // rfc2217:// (else socket://)
    QString host;        // without brackets
    quint16 port = 0;
    // "HOST port PORT", as messages name it.
    QString where() const;
};

// The address in `path`, or nothing when it is malformed.
std::optional<NetworkAddress> parseNetworkPath(const QString& path);

// The Telnet side of RFC 2217, without the socket: data bytes in and out, option
// negotiation, and the COM-PORT answers.
class TelnetCodec {
public:
    static constexpr unsigned char iac = 255, dont = 254, doo = 253, wont = 252, will = 251,
                                   sb = 250, se = 240;
    static constexpr unsigned char binary = 0, sga = 3, comPort = 44;
    // COM-PORT commands sent by the client; the server answers with 100 added.
    enum Command : unsigned char {
        setBaudRate = 1,
        setDataSize = 2,
        setParity = 3,
        setStopSize = 4,
        setControl = 5,
        purgeData = 12,
    };
    static constexpr int serverOffset = 100;

    // The data with every 0xFF doubled.
    static QByteArray escape(const char* data, qsizetype count);
    // A COM-PORT subnegotiation carrying `value` (escaped).
    static QByteArray command(Command c, const QByteArray& value);
    // What the client says first; what it offers there is not offered again.
    QByteArray greeting();

    // Feeds bytes from the server: the data bytes come back, what must be answered is
    // added to reply(). A sequence split between two calls is carried over.
    QByteArray feed(const QByteArray& in);
    // Negotiation replies to send; taken and cleared.
    QByteArray takeReply();

    // What the server has said of the COM-PORT option: agreed (DO), refused (DONT).
    bool comPortAgreed() const { return comPortAgreed_; }
    bool comPortRefused() const { return comPortRefused_; }
    // The server's last answer to each command (the value's bytes), if any came.
    std::optional<QByteArray> answer(Command c) const;

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    void negotiate(unsigned char verb, unsigned char option);
    void subnegotiation();

    State state_ = State::Data;
    unsigned char verb_ = 0;
    QByteArray sub_;
    QByteArray reply_;
    bool comPortAgreed_ = false;
    bool comPortRefused_ = false;
    std::array<bool, 256> sentDo_{};   // DO sent (or agreed) for an option the server offers
    std::array<bool, 256> sentWill_{}; // WILL sent (or agreed) for an option of ours
    std::array<std::optional<QByteArray>, 16> answers_{};
};

class NetworkSerialPort : public QObject, public SerialPort {
    Q_OBJECT
public:
    static constexpr int closePauseMs = 300;
    // Connecting and the server's answers to the line settings, together.
    static constexpr int openWaitMs = 3000;
    static constexpr quint32 baudRate = 9600;

    explicit NetworkSerialPort(QObject* parent = nullptr);
    ~NetworkSerialPort() override;

    void setPortMap(const PortMap& map) override { map_ = map; }
    QString devicePath() const override { return map_.devicePath(name_); }
    void setTrace(Trace* trace) { trace_ = trace; }
    qint64 bytesToSend() const { return connection_.bytesToWrite(); }

    void setDeviceName(const QString& name) override;
    QString deviceName() const override { return name_; }
    // Connects and, for rfc2217://, sets the line. Throws SerialError naming the address.
    void open() override;
    void close() override;
    bool isOpen() const override { return open_; }

    bool writeText(const QByteArray& text) override;
    int writeBytes(const char* data, int count) override;
    int readBytes(char* dest, int count) override;
    QByteArray readWaitingText() override;
    // Also asks the server to purge its receive buffer (rfc2217://).
    void purgeRx() override;
    // rfc2217:// only; the server's acknowledgement is not awaited.
    void setRts(bool raised) override;

private:
    [[noreturn]] void failOpen(const QString& path, const QString& why);
    void negotiate(const QString& path, const NetworkAddress& address, QElapsedTimer& clock);
    void sendRaw(const QByteArray& bytes);
    bool pullReceived();
    void onReadyRead();
    void onLost(const TcpConnection::Outcome& why);
    void finishLost();
    void deliverRx();
    void deliverLater();

    TcpConnection connection_;
    PortMap map_;
    Trace* trace_ = nullptr;
    QString name_ = QStringLiteral("COM%d");
    NetworkAddress address_;
    TelnetCodec codec_;
    ReceiveQueue rxQueue_;
    quint64 session_ = 0;
    bool open_ = false;
    bool failed_ = false;
    bool inHandler_ = false;
    bool rxPending_ = false;
    std::optional<TcpConnection::Outcome> lost_; // the end, once the bytes before it are read
};

} // namespace ktrv2

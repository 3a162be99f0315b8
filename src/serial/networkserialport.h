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
#include <QTimer>
#include <array>
#include <exception>
#include <functional>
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

    // The bytes kept between two calls of feed().
    qsizetype heldBytes() const { return sub_.size() + reply_.size(); }

    // What the server has said of the COM-PORT option: agreed (DO), refused (DONT).
    bool comPortAgreed() const { return comPortAgreed_; }
    bool comPortRefused() const { return comPortRefused_; }
    // The server's last answer to each command (the value's bytes), if any came.
    std::optional<QByteArray> answer(Command c) const;

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    // The longest subnegotiation kept; the rest of a longer one is dropped as it comes.
    static constexpr qsizetype subLimit = 64;
    void keepSub(char c);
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

// The open's Telnet talk with an RFC 2217 server, without the socket: the COM-PORT
// option first, then the line settings, each answer checked. Whatever the server
// sends, in whatever pieces, it holds no more than a few hundred bytes.
class ComPortNegotiation {
public:
    enum class State { greeting, settings, done, failed };
    // `where` names the server in messages ("HOST port PORT").
    ComPortNegotiation(TelnetCodec& codec, QString where);

    // What the client says first.
    QByteArray start();
    // The server's bytes; what to send back is added to output().
    State feed(const QByteArray& in);
    // The server ended the connection, or the time is up: failed, unless done.
    State closed();
    State timedOut(int seconds);

    State state() const { return state_; }
    // Why it failed.
    QString failure() const { return failure_; }
    QByteArray takeOutput();
    qsizetype heldBytes() const { return said_.size() + output_.size(); }

    // What is kept of the server's own words (ser2net says why it closes).
    static constexpr qsizetype saidLimit = 256;

private:
    void fail(const QString& why);
    void checkSettings();

    TelnetCodec& codec_;
    QString where_;
    State state_ = State::greeting;
    QByteArray said_;
    QByteArray output_;
    QString failure_;
};

class NetworkSerialPort : public QObject, public SerialPort {
    Q_OBJECT
public:
    static constexpr int closePauseMs = 300;
    // Connecting and the server's answers to the line settings, together.
    static constexpr int openWaitMs = 3000;
    static constexpr quint32 baudRate = 9600;
    // How often a connection under way is looked at: it has no event of its own.
    static constexpr int connectPollMs = 2;

    explicit NetworkSerialPort(QObject* parent = nullptr);
    ~NetworkSerialPort() override;

    void setPortMap(const PortMap& map) override { map_ = map; }
    QString devicePath() const override { return map_.devicePath(name_); }
    void setTrace(Trace* trace) { trace_ = trace; }
    qint64 bytesToSend() const { return connection_.bytesToWrite(); }
    // Every byte the port holds between two events: received and not yet read, kept
    // from the server's words, and queued to go out.
    qint64 heldBytes() const
    {
        return rxQueue_.size() + (negotiation_ ? negotiation_->heldBytes() : 0) +
               codec_.heldBytes() + connection_.bytesToWrite();
    }

    void setDeviceName(const QString& name) override;
    QString deviceName() const override { return name_; }
    // Connects and, for rfc2217://, sets the line, within openWaitMs in all. Throws
    // SerialError naming the address. Blocks: no event loop runs inside it.
    void open() override;
    // The same from the event loop: the name lookup, connecting and the negotiation
    // go on while other ports, timers and clicks are served.
    void startOpen(std::function<void(std::exception_ptr)> done) override;
    void cancelOpen() override;
    bool isOpening() const { return stage_ != Stage::idle; }
    void close() override;
    bool isOpen() const override { return open_; }

    bool writeText(const QByteArray& text) override;
    int writeBytes(const char* data, int count) override;
    int readBytes(char* dest, int count) override;
    QByteArray readWaitingText() override;
    // Also asks the server to purge its receive buffer (rfc2217://), unless it was
    // asked already and nothing has come since.
    void purgeRx() override;
    // rfc2217:// only; the server's acknowledgement is not awaited.
    void setRts(bool raised) override;

    static constexpr qsizetype saidLimit = ComPortNegotiation::saidLimit;
    // Negotiation answers are not queued beyond this for a server that does not read.
    static constexpr qsizetype answerQueueLimit = 65536;

private:
    enum class Stage { idle, connecting, negotiating };
    [[noreturn]] void failOpen(const QString& why);
    QString noAnswerText() const;
    void beginOpen();
    bool stepOpen();
    bool stepNegotiation();
    void advanceOpen();
    void finishOpen(const std::exception_ptr& error);
    void sendRaw(const QByteArray& bytes);
    void answerServer();
    bool pullReceived();
    void onReadyRead();
    void onLost(const TcpConnection::Outcome& why);
    void finishLost();

    TcpConnection connection_;
    PortMap map_;
    Trace* trace_ = nullptr;
    QString name_ = QStringLiteral("COM%d");
    NetworkAddress address_;
    TelnetCodec codec_;
    ReceiveQueue rxQueue_;
    bool open_ = false;
    bool failed_ = false;
    RxDelivery rx_;
    std::optional<TcpConnection::Outcome> lost_; // the end, once the bytes before it are read
    bool serverPurged_ = false; // no data byte came since the server was asked to purge

    // The open under way.
    Stage stage_ = Stage::idle;
    QString openPath_;
    QElapsedTimer openClock_;
    QTimer openPoll_; // connecting has no event to wait for; later, the deadline
    std::optional<ComPortNegotiation> negotiation_;
    std::function<void(std::exception_ptr)> opened_;
    quint64 openSeq_ = 0; // counts opens, so a late report of an old one is dropped
};

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/networkserialport.h"

#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <vector>

#include "serial/systemerror.h"

namespace ktrv2 {

namespace {

constexpr const char* whileOpenText = "Can't perform this operation while port is open";

SerialError serialError(const QString& text)
{
    return SerialError(text.toStdString());
}

QByteArray oneByte(unsigned char value)
{
    return QByteArray(1, static_cast<char>(value));
}

// What a server's answer to a line setting means, for the message that refuses it.
struct Expected {
    TelnetCodec::Command command;
    unsigned char value; // the one byte asked for (the baud rate is checked apart)
    const char* what;
    QStringList names; // the value's name by its number, from 1
};

// The line settings asked for besides the baud rate. The control answer is not
// awaited (a server may acknowledge no control changes); when it comes before the
// others, it is checked too.
const std::vector<Expected>& expectedSettings()
{
    using C = TelnetCodec;
    static const std::vector<Expected> expected = {
        {C::setControl, 1, "flow control", {"none", "XON/XOFF", "hardware"}},
        {C::setDataSize, 8, "data bits", {}},
        {C::setParity, 1, "parity", {"none", "odd", "even", "mark", "space"}},
        {C::setStopSize, 1, "stop bits", {"1", "2", "1.5"}},
    };
    return expected;
}

QString nameOf(const Expected& e, int value)
{
    if (value >= 1 && value <= e.names.size()) return e.names[value - 1];
    return QString::number(value);
}

// The server's own words (ser2net says why it closes), as far as they are printable.
QString serverText(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        text += (u >= 0x20 && u < 0x7F) ? QChar(QLatin1Char(c)) : QChar(QLatin1Char(' '));
    }
    return text.simplified().left(200);
}

} // namespace

QString NetworkAddress::where() const
{
    return QStringLiteral("%1 port %2").arg(host).arg(port);
}

std::optional<NetworkAddress> parseNetworkPath(const QString& path)
{
    if (!isNetworkPath(path)) return std::nullopt;
    const QUrl url(path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0 || !url.userInfo().isEmpty() ||
        url.hasQuery() || url.hasFragment() || !(url.path().isEmpty() || url.path() == "/"))
        return std::nullopt;
    NetworkAddress a;
    a.telnet = url.scheme().compare(QLatin1String("rfc2217"), Qt::CaseInsensitive) == 0;
    a.host = url.host();
    a.port = static_cast<quint16>(url.port());
    return a;
}

// ---- Telnet ----

QByteArray TelnetCodec::escape(const char* data, qsizetype count)
{
    QByteArray out;
    out.reserve(count + 8);
    for (qsizetype i = 0; i < count; ++i) {
        out += data[i];
        if (static_cast<unsigned char>(data[i]) == iac) out += data[i];
    }
    return out;
}

QByteArray TelnetCodec::command(Command c, const QByteArray& value)
{
    QByteArray out;
    out += static_cast<char>(iac);
    out += static_cast<char>(sb);
    out += static_cast<char>(comPort);
    out += static_cast<char>(c);
    out += escape(value.constData(), value.size());
    out += static_cast<char>(iac);
    out += static_cast<char>(se);
    return out;
}

QByteArray TelnetCodec::greeting()
{
    // Binary both ways (no CR NUL stuffing, every byte value passes), and the
    // COM-PORT option of ours.
    const unsigned char bytes[] = {iac, will, binary, iac, doo, binary, iac, will, comPort};
    sentWill_[binary] = sentDo_[binary] = sentWill_[comPort] = true;
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

QByteArray TelnetCodec::feed(const QByteArray& in)
{
    QByteArray data;
    for (const char c : in) {
        const auto u = static_cast<unsigned char>(c);
        switch (state_) {
        case State::Data:
            if (u == iac)
                state_ = State::Iac;
            else
                data += c;
            break;
        case State::Iac:
            state_ = State::Data;
            if (u == iac) {
                data += c; // a doubled 0xFF is one data byte
            } else if (u >= will && u <= dont) {
                verb_ = u;
                state_ = State::Option;
            } else if (u == sb) {
                sub_.clear();
                state_ = State::Sub;
            } // any other command (NOP, GA, …) carries nothing for us
            break;
        case State::Option:
            negotiate(verb_, u);
            state_ = State::Data;
            break;
        case State::Sub:
            if (u == iac)
                state_ = State::SubIac;
            else
                keepSub(c);
            break;
        case State::SubIac:
            if (u == iac) {
                keepSub(c);
                state_ = State::Sub;
            } else {
                // SE, or a broken subnegotiation: either way it ends here.
                subnegotiation();
                state_ = State::Data;
            }
            break;
        }
    }
    return data;
}

void TelnetCodec::keepSub(char c)
{
    // No answer we read is longer; a subnegotiation that never ends takes no memory.
    if (sub_.size() < subLimit) sub_ += c;
}

QByteArray TelnetCodec::takeReply()
{
    QByteArray out;
    out.swap(reply_);
    return out;
}

void TelnetCodec::negotiate(unsigned char verb, unsigned char option)
{
    const auto say = [this](unsigned char v, unsigned char o) {
        reply_ += static_cast<char>(iac);
        reply_ += static_cast<char>(v);
        reply_ += static_cast<char>(o);
    };
    switch (verb) {
    case will: // the server offers to do something
        // Anything else is refused, its echo above all: that would send our own
        // frames back to us as if the device had.
        if (option == binary || option == sga) {
            if (!sentDo_[option]) say(doo, option);
        } else if (!sentDo_[option]) {
            say(dont, option); // once: sentDo_ now means "answered"
        }
        sentDo_[option] = true;
        break;
    case wont:
        if (sentDo_[option] && (option == binary || option == sga)) say(dont, option);
        sentDo_[option] = false;
        break;
    case doo: // the server asks us to do something
        if (option == comPort) comPortAgreed_ = true;
        if (option == binary || option == comPort || option == sga) {
            if (!sentWill_[option]) say(will, option);
            sentWill_[option] = true;
        } else if (!sentWill_[option]) {
            say(wont, option);
            sentWill_[option] = true;
        }
        break;
    case dont:
        if (option == comPort) comPortRefused_ = true;
        if (sentWill_[option] && (option == binary || option == comPort || option == sga))
            say(wont, option);
        sentWill_[option] = false;
        break;
    default:
        break;
    }
}

void TelnetCodec::subnegotiation()
{
    if (sub_.size() < 2 || static_cast<unsigned char>(sub_[0]) != comPort) return;
    const int code = static_cast<unsigned char>(sub_[1]) - serverOffset;
    if (code < 1 || code >= static_cast<int>(answers_.size())) return;
    answers_[static_cast<std::size_t>(code)] = sub_.mid(2);
}

std::optional<QByteArray> TelnetCodec::answer(Command c) const
{
    return answers_[static_cast<std::size_t>(c)];
}

// ---- The open's negotiation ----

ComPortNegotiation::ComPortNegotiation(TelnetCodec& codec, QString where)
    : codec_(codec), where_(std::move(where))
{
}

QByteArray ComPortNegotiation::start()
{
    return codec_.greeting();
}

QByteArray ComPortNegotiation::takeOutput()
{
    QByteArray out;
    out.swap(output_);
    return out;
}

void ComPortNegotiation::fail(const QString& why)
{
    state_ = State::failed;
    failure_ = why;
}

ComPortNegotiation::State ComPortNegotiation::feed(const QByteArray& in)
{
    if (state_ == State::done || state_ == State::failed) return state_;
    // Data bytes are no part of it; the first few are kept for a message.
    const QByteArray data = codec_.feed(in);
    if (said_.size() < saidLimit) said_ += data.left(saidLimit - said_.size());

    using C = TelnetCodec;
    if (state_ == State::greeting) {
        if (codec_.comPortRefused()) {
            fail(QStringLiteral("%1 does not take the COM-PORT option of RFC 2217").arg(where_));
            return state_;
        }
        if (!codec_.comPortAgreed()) return state_;
        state_ = State::settings;
        QByteArray baud(4, 0);
        for (int i = 0; i < 4; ++i)
            baud[i] = static_cast<char>((NetworkSerialPort::baudRate >> (8 * (3 - i))) & 0xFF);
        output_ += C::command(C::setBaudRate, baud);
        for (const Expected& e : expectedSettings())
            output_ += C::command(e.command, oneByte(e.value));
    }
    if (codec_.answer(C::setBaudRate) && codec_.answer(C::setDataSize) &&
        codec_.answer(C::setParity) && codec_.answer(C::setStopSize))
        checkSettings();
    return state_;
}

ComPortNegotiation::State ComPortNegotiation::closed()
{
    if (state_ == State::done || state_ == State::failed) return state_;
    const QString words = serverText(said_);
    fail(words.isEmpty() ? QStringLiteral("%1 closed the connection").arg(where_)
                         : QStringLiteral("%1 closed the connection: %2").arg(where_, words));
    return state_;
}

ComPortNegotiation::State ComPortNegotiation::timedOut(int seconds)
{
    if (state_ == State::done || state_ == State::failed) return state_;
    fail(QStringLiteral("No answer from %1 within %2 s").arg(where_).arg(seconds));
    return state_;
}

void ComPortNegotiation::checkSettings()
{
    using C = TelnetCodec;
    QStringList wrong;
    const QByteArray gotBaud = *codec_.answer(C::setBaudRate);
    quint32 rate = 0;
    for (const char c : gotBaud.left(4))
        rate = (rate << 8) | static_cast<unsigned char>(c);
    if (gotBaud.size() < 4 || rate != NetworkSerialPort::baudRate)
        wrong << QStringLiteral("%1 baud instead of %2").arg(rate).arg(NetworkSerialPort::baudRate);
    for (const Expected& e : expectedSettings()) {
        const std::optional<QByteArray> got = codec_.answer(e.command);
        if (!got) continue;
        const int value = got->isEmpty() ? 0 : static_cast<unsigned char>(got->at(0));
        if (value == e.value) continue;
        wrong << (e.names.isEmpty()
                      ? QStringLiteral("%1 %2 instead of %3").arg(value).arg(e.what).arg(e.value)
                      : QStringLiteral("%1 %2 instead of %3")
                            .arg(e.what, nameOf(e, value), nameOf(e, e.value)));
    }
    if (wrong.isEmpty()) {
        state_ = State::done;
        return;
    }
    fail(QStringLiteral("%1 refused the line settings: %2")
             .arg(where_, wrong.join(QStringLiteral(", "))));
}

// ---- The port ----

NetworkSerialPort::NetworkSerialPort(QObject* parent)
    : QObject(parent),
      rx_(this, {[this] { return open_ && !failed_; }, [this] { return pullReceived(); },
                 [this] { return rxQueue_.size(); }, &onRxChar,
                 [this] {
                     // The bytes that came before the end have been delivered.
                     if (lost_ && open_ && !failed_) finishLost();
                 }})
{
    connection_.onReadable = [this] { onReadyRead(); };
    connection_.onLost = [this](const TcpConnection::Outcome& why) { onLost(why); };
    openPoll_.setTimerType(Qt::PreciseTimer); // it also keeps the open's deadline
    connect(&openPoll_, &QTimer::timeout, this, [this] { advanceOpen(); });
}

NetworkSerialPort::~NetworkSerialPort()
{
    opened_ = nullptr;
    connection_.onReadable = nullptr;
    connection_.onLost = nullptr;
    connection_.abort();
}

void NetworkSerialPort::setDeviceName(const QString& name)
{
    if (isOpen()) throw SerialError(whileOpenText);
    name_ = name;
}

void NetworkSerialPort::failOpen(const QString& why)
{
    connection_.abort();
    throw serialError(QStringLiteral("Can't open specified device %1 (%2)").arg(openPath_, why));
}

QString NetworkSerialPort::noAnswerText() const
{
    return QStringLiteral("No answer from %1 within %2 s")
        .arg(address_.where())
        .arg(openWaitMs / 1000);
}

void NetworkSerialPort::beginOpen()
{
    if (isOpen() || isOpening()) throw SerialError(whileOpenText);
    openPath_ = devicePath();
    const std::optional<NetworkAddress> address = parseNetworkPath(openPath_);
    if (!address)
        throw serialError(QStringLiteral("Can't open specified device %1 (not a network port: "
                                         "expected rfc2217://HOST:PORT or socket://HOST:PORT)")
                              .arg(openPath_));
    address_ = *address;
    failed_ = false;
    rx_.restart();
    serverPurged_ = false;
    lost_.reset();
    rxQueue_.reset();
    codec_ = TelnetCodec();
    negotiation_.reset();
    openClock_.start();
    stage_ = Stage::connecting;
    connection_.startConnect(address_.host, address_.port);
    connection_.progress(); // under way at once for a numeric address
}

void NetworkSerialPort::open()
{
    beginOpen();
    std::exception_ptr error;
    opened_ = [&error](std::exception_ptr e) { error = std::move(e); };
    // Waits without an event loop, as a local port's open does: no click or timer
    // can act on a half-open port.
    for (advanceOpen(); isOpening(); advanceOpen()) {
        const int left = static_cast<int>(std::max<qint64>(openWaitMs - openClock_.elapsed(), 0));
        if (stage_ == Stage::connecting)
            QThread::msleep(static_cast<unsigned long>(std::min(left, 5)));
        else
            connection_.waitReadable(left);
    }
    if (error) std::rethrow_exception(error);
}

void NetworkSerialPort::startOpen(std::function<void(std::exception_ptr)> done)
{
    const quint64 seq = ++openSeq_;
    try {
        beginOpen();
    } catch (const SerialError&) {
        QMetaObject::invokeMethod(
            this,
            [this, seq, done = std::move(done), error = std::current_exception()] {
                if (seq == openSeq_) done(error);
            },
            Qt::QueuedConnection);
        return;
    }
    opened_ = std::move(done);
    openPoll_.start(0); // the first step from the event loop, then every few ms
}

void NetworkSerialPort::cancelOpen()
{
    ++openSeq_;
    opened_ = nullptr;
    if (!isOpening()) return;
    stage_ = Stage::idle;
    negotiation_.reset();
    openPoll_.stop();
    connection_.abort();
}

void NetworkSerialPort::advanceOpen()
{
    if (!isOpening()) return;
    try {
        if (!stepOpen()) return;
    } catch (const SerialError&) {
        return finishOpen(std::current_exception());
    }
    finishOpen(nullptr);
}

void NetworkSerialPort::finishOpen(const std::exception_ptr& error)
{
    stage_ = Stage::idle;
    negotiation_.reset();
    openPoll_.stop();
    if (!error) {
        open_ = true;
        if (trace_) trace_->note(QStringLiteral("open %1").arg(openPath_));
        // Whatever the server's device received or was given before this open is
        // no part of this session: both of its buffers, once.
        if (address_.telnet) {
            sendRaw(TelnetCodec::command(TelnetCodec::purgeData, oneByte(3)));
            serverPurged_ = true;
        }
    } else {
        connection_.abort();
    }
    if (const auto done = std::exchange(opened_, nullptr)) done(error);
}

// One step of the open; true once the port is open. Throws SerialError.
bool NetworkSerialPort::stepOpen()
{
    if (stage_ == Stage::connecting) {
        using P = TcpConnection::Progress;
        const P progress = connection_.progress();
        if (progress == P::pending) {
            if (openClock_.hasExpired(openWaitMs)) failOpen(noAnswerText());
            if (!openPoll_.isActive() || openPoll_.interval() != connectPollMs)
                openPoll_.setInterval(connectPollMs);
            return false;
        }
        if (progress != P::connected) {
            using F = TcpConnection::Failure;
            const TcpConnection::Outcome why = connection_.lastFailure();
            switch (why.failure) {
            case F::refused:
                failOpen(QStringLiteral("Connection refused by %1").arg(address_.where()));
            case F::unknownHost:
                failOpen(QStringLiteral("Unknown host %1").arg(address_.host));
            case F::none:
            case F::timedOut:
                failOpen(noAnswerText());
            case F::closed:
            case F::other:
                failOpen(QStringLiteral("%1: %2").arg(address_.where(), why.text));
            }
        }
        if (!address_.telnet) return true;
        stage_ = Stage::negotiating;
        negotiation_.emplace(codec_, address_.where());
        sendRaw(negotiation_->start());
    }
    if (stepNegotiation()) return true;
    // From here the server's words wake the open; the timer keeps its deadline.
    if (openPoll_.isActive())
        openPoll_.setInterval(
            static_cast<int>(std::max<qint64>(openWaitMs - openClock_.elapsed(), 0)) + 1);
    return false;
}

bool NetworkSerialPort::stepNegotiation()
{
    using S = ComPortNegotiation::State;
    S state = negotiation_->feed(connection_.read());
    answerServer();
    sendRaw(negotiation_->takeOutput());
    if (state != S::done && state != S::failed) {
        if (!connection_.isConnected())
            state = negotiation_->closed();
        else if (openClock_.hasExpired(openWaitMs))
            state = negotiation_->timedOut(openWaitMs / 1000);
    }
    if (state == S::failed) failOpen(negotiation_->failure());
    return state == S::done;
}

void NetworkSerialPort::close()
{
    cancelOpen();
    if (!open_) return;
    open_ = false;
    // What is still queued goes out before the connection ends, within the pause.
    QElapsedTimer clock;
    clock.start();
    connection_.close(closePauseMs);
    if (trace_) trace_->note(QStringLiteral("close"));
    rxQueue_.reset();
    failed_ = false;
    rx_.restart();
    lost_.reset();
    // The same pause as a local port's, so the server has let go of its device
    // before the next open.
    const qint64 left = closePauseMs - clock.elapsed();
    if (left > 0) QThread::msleep(static_cast<unsigned long>(left));
}

void NetworkSerialPort::sendRaw(const QByteArray& bytes)
{
    connection_.write(bytes);
}

void NetworkSerialPort::answerServer()
{
    // A server that talks without reading what we answer gets no more answers
    // than fit here: they would only pile up.
    const QByteArray reply = codec_.takeReply();
    if (connection_.bytesToWrite() + reply.size() <= answerQueueLimit) sendRaw(reply);
}

bool NetworkSerialPort::writeText(const QByteArray& text)
{
    const qsizetype n = text.size();
    return writeBytes(text.constData(), static_cast<int>(n)) == n;
}

int NetworkSerialPort::writeBytes(const char* data, int count)
{
    if (!open_ || failed_ || count <= 0) return 0;
    sendRaw(address_.telnet ? TelnetCodec::escape(data, count) : QByteArray(data, count));
    if (trace_) trace_->sent(data, count);
    return count;
}

int NetworkSerialPort::readBytes(char* dest, int count)
{
    if (!open_ || count <= 0) return 0;
    return rxQueue_.read(dest, count);
}

QByteArray NetworkSerialPort::readWaitingText()
{
    if (!open_) return {};
    return rxQueue_.takeAll();
}

void NetworkSerialPort::purgeRx()
{
    if (!open_ || failed_) return;
    rxQueue_.clear();
    // Bytes that have reached this computer are thrown away as a local port's driver
    // throws away its own; the Telnet ones among them are still acted on.
    const QByteArray waiting = connection_.read();
    if (address_.telnet) {
        if (!codec_.feed(waiting).isEmpty()) serverPurged_ = false;
        answerServer();
        if (!serverPurged_) sendRaw(TelnetCodec::command(TelnetCodec::purgeData, oneByte(1)));
        serverPurged_ = true;
    }
}

void NetworkSerialPort::setRts(bool raised)
{
    if (!open_ || failed_ || !address_.telnet) return;
    sendRaw(TelnetCodec::command(TelnetCodec::setControl, oneByte(raised ? 11 : 12)));
}

bool NetworkSerialPort::pullReceived()
{
    const QByteArray raw = connection_.read();
    if (raw.isEmpty()) return false;
    QByteArray in = raw;
    if (address_.telnet) {
        in = codec_.feed(raw);
        answerServer();
        if (in.isEmpty()) return false;
    }
    serverPurged_ = false;
    if (trace_) trace_->received(in);
    if (rxQueue_.add(in) == ReceiveQueue::Added::queued) return true;
    rx_.dropPending();
    return false;
}

void NetworkSerialPort::onReadyRead()
{
    if (isOpening()) return advanceOpen();
    if (!open_ || failed_ || !pullReceived()) return;
    if (rx_.pending()) return;
    rx_.deliver();
}

void NetworkSerialPort::onLost(const TcpConnection::Outcome& why)
{
    if (!open_ || failed_) return;
    lost_ = why;
    // Bytes that came before the end are delivered first: the end was found by the
    // read that took them, so their event is still on its way or a handler runs.
    if (rx_.inHandler() || rx_.pending()) return;
    finishLost();
}

void NetworkSerialPort::finishLost()
{
    const TcpConnection::Outcome why = *lost_;
    lost_.reset();
    failed_ = true;
    open_ = false;
    connection_.abort();
    rxQueue_.reset();
    if (onFailure)
        onFailure(
            why.failure == TcpConnection::Failure::closed
                ? QStringLiteral("Connection closed by %1").arg(address_.where())
                : QStringLiteral("Connection to %1 lost (%2)").arg(address_.where(), why.text));
}

} // namespace ktrv2

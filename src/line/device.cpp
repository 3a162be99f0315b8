// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/device.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

#include "line/failure.h"
#include "line/interrupt.h"
#include "line/recordtext.h"

namespace ktrv2::line {

namespace {

// A request as it reads in a message: "!R0", "!P\x03".
QString requestText(const QByteArray& frame)
{
    return visibleText(QString::fromLatin1(frame.endsWith('\r') ? frame.chopped(1) : frame));
}

// A COM name past the mapped ones is taken as a path, which is seldom there: after
// the failure to open it, which names there are and how to reach the device.
QString comNameHint(const QString& port, const PortMap& map)
{
#ifdef Q_OS_WIN
    Q_UNUSED(port)
    Q_UNUSED(map)
    return {}; // the system itself knows every COMn
#else
    static const QRegularExpression com(QStringLiteral("^COM[0-9]+$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (!com.match(port).hasMatch()) return {};
    QStringList mapped;
    for (const auto& [n, path] : map.mappings())
        mapped << QStringLiteral("COM%1=%2").arg(n).arg(path);
    return QStringLiteral("\n%1 is no port name: the names are COM%2 to COM%3, each "
                          "/dev/ttyS(n-1) unless mapped.\nMapped now: %4.\nTo open another "
                          "device, map a name to it with --map COMn=PATH, or give its path: "
                          "-p /dev/ttyUSB0.")
        .arg(port)
        .arg(PortMap::firstCom)
        .arg(PortMap::lastCom)
        .arg(mapped.isEmpty() ? QStringLiteral("none") : mapped.join(QStringLiteral(", ")));
#endif
}

} // namespace

int Device::Port::writeBytes(const char* data, int count)
{
    const int n = DevicePort::writeBytes(data, count);
    given += count;
    taken += n;
    return n;
}

Device::Device(const QString& port, const PortMap& map, Trace* trace)
    : port_(port), protocol_(serial_, chdata_, portopen_, this)
{
    // COMn goes through the mappings as in the window; anything else is a path.
    static const QRegularExpression com(QStringLiteral("^COM([1-8])$"),
                                        QRegularExpression::CaseInsensitiveOption);
    PortMap ports = map;
    QString name = port.toUpper();
    if (!com.match(port).hasMatch()) {
        ports.map(PortMap::firstCom, port);
        name = QStringLiteral("COM%1").arg(PortMap::firstCom);
    }
    serial_.setPortMap(ports);
    serial_.setTrace(trace);
    serial_.setDeviceName(name);
    map_ = map;

    serial_.onRxChar = [this](int count) { onRx(count); };
    serial_.onFailure = [this](const QString& message) {
        failure_ = port_ + QStringLiteral(": ") + message;
        settle();
        sentPoll();
    };
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, &context_, [this] {
        timedOut_ = true;
        settle();
    });
    silence_.setSingleShot(true);
    QObject::connect(&silence_, &QTimer::timeout, &context_, [this] { settle(); });
    QObject::connect(&drainPoll_, &QTimer::timeout, &context_, [this] {
        if (serial_.isOpen() && serial_.bytesToSend() > 0 && !drainClock_.hasExpired(drainWaitMs))
            return;
        drainPoll_.stop();
        finishDrain();
    });
    sentPoll_.setSingleShot(true);
    QObject::connect(&sentPoll_, &QTimer::timeout, &context_, [this] { sentPoll(); });
    onInterruption(&context_, [this] { interruption(); });
}

void Device::open(std::function<void(std::exception_ptr)> done)
{
    opening_ = std::move(done);
    serial_.startOpen([this](std::exception_ptr error) { opened(std::move(error)); });
}

void Device::opened(std::exception_ptr error)
{
    const auto done = std::exchange(opening_, nullptr);
    if (!done) return;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const SerialError& e) {
            error = std::make_exception_ptr(
                Failure{exitDevice, QString::fromStdString(e.what()) + comNameHint(port_, map_)});
        } catch (...) {
        }
    } else {
        portopen_ = true;
        lineClock_.start();
    }
    done(error);
}

// A signal or a stop request ends a wait at once: the open (nothing was sent yet)
// and the wait for an answer (its request has gone whole). A frame on its way to
// the line is left to finish: the job stops after it.
void Device::interruption()
{
    if (opening_) {
        serial_.cancelOpen();
        stopped_ = true;
        QMetaObject::invokeMethod(
            &context_, [this] { opened(std::make_exception_ptr(Interrupted{})); },
            Qt::QueuedConnection);
        return;
    }
    if (settled_) return;
    stopped_ = true;
    settle();
}

void Device::checkStopped()
{
    if (stopped_) throw Interrupted{};
}

Device::~Device()
{
    serial_.onRxChar = nullptr;
    serial_.onFailure = nullptr;
    serial_.setTrace(nullptr);
}

void Device::drain(std::function<void()> done)
{
    drained_ = std::move(done);
    if (!serial_.isOpen() || serial_.bytesToSend() == 0) return finishDrain();
    drainClock_.start();
    drainPoll_.start(5);
}

void Device::finishDrain()
{
    // Through the application, not this device: the owner may close the device then.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::exchange(drained_, nullptr),
                              Qt::QueuedConnection);
}

QString Device::awaited() const
{
    return settled_ ? QString() : requestText(request_);
}

void Device::recordsChanged(int)
{
    if (awaiting_ != Awaiting::Frame) return;
    channelAnswer_ = chdata_[static_cast<std::size_t>(channel_)];
    programAnswer_ = {chdata_, protocol_.programHeader().name, protocol_.programHeader().slot};
    settle();
}

void Device::programNamesReceived(const ProgramNames& names)
{
    if (awaiting_ != Awaiting::Frame) return;
    names_ = names;
    settle();
}

void Device::versionReceived(const QByteArray& text)
{
    // The deadline now bounds the whole text: a line that never falls silent ends
    // the wait all the same.
    if (taken_.isEmpty())
        deadline_.start(static_cast<int>(
            std::max<qint64>(timeoutMs() + versionSilenceMs - requestClock_.elapsed(), 0)));
    keepVersion(text);
}

void Device::keepVersion(const QByteArray& text)
{
    if (taken_.size() < versionLimit) taken_ += text.left(versionLimit - taken_.size());
    silence_.start(versionSilenceMs);
}

void Device::replyTimedOut()
{
    if (awaiting_ == Awaiting::Nothing) return;
    timedOut_ = true;
    settle();
}

void Device::replyRefused(const RefusedReply& reply)
{
    // A frame that comes while no request waits is no answer to anything.
    if (awaiting_ != Awaiting::Frame) return;
    const QByteArray& got = reply.frame;
    failure_ = QStringLiteral("%1: broken answer to %2: %3 bytes from %4 to %5; expected \"%6\" "
                              "first and CR (0D) last")
                   .arg(port_, requestText(request_))
                   .arg(got.size())
                   .arg(hexOf(got.left(3)), hexOf(got.right(1)), QLatin1String(reply.expected));
    settle();
}

void Device::begin(Awaiting what, const QByteArray& request)
{
    // Whatever an earlier request left waiting is no part of this answer.
    serial_.purgeRx();
    awaiting_ = what;
    request_ = request;
    settled_ = false;
    waiter_ = {};
    timedOut_ = false;
    lastCount_ = 0;
    taken_.clear();
    requestClock_.start();
}

void Device::settle()
{
    if (settled_) return;
    settled_ = true;
    awaiting_ = Awaiting::Nothing;
    deadline_.stop();
    silence_.stop();
    // The job goes on from the event loop, never inside the receive event or the
    // timer that brought the answer: it may send the next request or end.
    if (const std::coroutine_handle<> job = std::exchange(waiter_, {}))
        QMetaObject::invokeMethod(
            &context_, [job] { job.resume(); }, Qt::QueuedConnection);
}

bool Device::settleOnFailure()
{
    // A line that failed before or while the request was written has no answer to give.
    if (!failure_.isEmpty()) settle();
    return settled_;
}

void Device::checkFailure()
{
    if (!failure_.isEmpty()) fail(exitDevice, failure_);
}

void Device::noAnswer(int needed)
{
    const QString request = requestText(request_);
    if (lastCount_ > 0 && needed > 0)
        fail(exitDevice, QStringLiteral("%1: incomplete answer to %2 within %3 ms: %4 of %5 bytes")
                             .arg(port_, request)
                             .arg(timeoutMs())
                             .arg(lastCount_)
                             .arg(needed));
    fail(exitDevice,
         QStringLiteral("%1: no answer to %2 within %3 ms").arg(port_, request).arg(timeoutMs()));
}

void Device::onRx(int count)
{
    // Runs inside the serial layer's event: nothing may be thrown from here.
    try {
        if (awaiting_ == Awaiting::Nothing) {
            // Nothing is awaited: what comes is no answer (the next request would
            // clear it anyway).
            serial_.purgeRx();
            return;
        }
        lastCount_ = count;
        if (awaiting_ == Awaiting::Version)
            takeVersion();
        else
            protocol_.VaComm1RxChar(count);
    } catch (const std::exception& e) {
        failure_ = port_ + QStringLiteral(": ") + QString::fromStdString(e.what());
        settle();
    }
}

void Device::takeVersion()
{
    // The first part goes through the protocol, which then stops listening; the
    // rest of a text that comes in pieces is gathered until the line falls silent.
    if (protocol_.rxstate() == rxVersion) {
        protocol_.VaComm1RxChar(lastCount_);
        return;
    }
    keepVersion(serial_.readWaitingText());
}

void Device::wrote()
{
    const qint64 given = std::exchange(serial_.given, 0);
    const qint64 taken = std::exchange(serial_.taken, 0);
    lineFreeNs_ = std::max(lineFreeNs_, lineClock_.nsecsElapsed()) + given * byteTimeNs;
    if (taken < given) {
        // The port failed or is full: what went out is no whole frame. The failure's
        // own message comes through the event loop; sent() waits for it.
        refused_ = true;
        checkFailure();
    }
}

void Device::waitSent(std::coroutine_handle<> job)
{
    sentWaiter_ = job;
    sentClock_.start();
    sentPoll();
}

void Device::sentPoll()
{
    if (!sentWaiter_) return;
    const qint64 left = lineFreeNs_ - lineClock_.nsecsElapsed();
    const bool gone = !refused_ && (!serial_.isOpen() || serial_.bytesToSend() == 0);
    const bool waitMore = failure_.isEmpty() && !sentClock_.hasExpired(drainWaitMs);
    if (waitMore && (!gone || left > 0)) {
        sentPoll_.start(gone ? static_cast<int>((left + 999'999) / 1'000'000) : 5);
        return;
    }
    sentPoll_.stop();
    QMetaObject::invokeMethod(
        &context_, [job = std::exchange(sentWaiter_, {})] { job.resume(); }, Qt::QueuedConnection);
}

void Device::checkSent()
{
    // A frame that left whole reaches the device, whatever fails afterwards.
    if (!refused_ && serial_.bytesToSend() == 0) return;
    checkFailure();
    fail(exitDevice, QStringLiteral("%1: the line did not take the whole frame within %2 ms")
                         .arg(port_)
                         .arg(drainWaitMs));
}

Device::Answer<TChannelRecord> Device::readChannel(int channel)
{
    begin(Awaiting::Frame, frames::channelRequest(channel));
    channel_ = channel;
    protocol_.sendchrq(channel);
    return {*this, &Device::takeChannel};
}

TChannelRecord Device::takeChannel()
{
    checkFailure();
    if (timedOut_) noAnswer(Protocol::channelFrameSize);
    const int answered = protocol_.rxchanbuf()[2];
    if (answered != '0' + channel_)
        fail(exitDevice, QStringLiteral("%1: asked for channel %2, the device answered for "
                                        "channel character %3")
                             .arg(port_)
                             .arg(channel_)
                             .arg(visibleText(QString(QChar(answered)))));
    return channelAnswer_;
}

Device::Answer<ProgramFrame> Device::readProgram()
{
    begin(Awaiting::Frame, frames::readProgram());
    protocol_.sendProgramRead();
    return {*this, &Device::takeProgram};
}

ProgramFrame Device::takeProgram()
{
    checkFailure();
    if (timedOut_) noAnswer(Protocol::programFrameSize);
    return programAnswer_;
}

Device::Answer<QByteArray> Device::readVersion()
{
    begin(Awaiting::Version, frames::versionRequest());
    deadline_.start(timeoutMs());
    protocol_.sendVersionRequest();
    return {*this, &Device::takeVersionText};
}

QByteArray Device::takeVersionText()
{
    checkFailure();
    if (taken_.isEmpty()) noAnswer(0);
    if (timedOut_)
        fail(exitDevice, QStringLiteral("%1: the answer to %2 did not end within %3 ms")
                             .arg(port_, requestText(request_))
                             .arg(timeoutMs() + versionSilenceMs));
    return taken_;
}

Device::Answer<ProgramNames> Device::readProgramNames()
{
    begin(Awaiting::Frame, frames::readProgramNames());
    protocol_.sendProgramNamesRequest();
    return {*this, &Device::takeNames};
}

ProgramNames Device::takeNames()
{
    checkFailure();
    if (timedOut_) noAnswer(Protocol::namesFrameSize);
    return names_;
}

void Device::sendRecord(int channel, const TChannelRecord& rec)
{
    channelAt(chdata_, channel) = rec;
    checkFailure();
    protocol_.setchannel(channel);
    wrote();
}

void Device::sendCurrent(int channel, const TChannelRecord& rec)
{
    channelAt(chdata_, channel) = rec;
    checkFailure();
    protocol_.sendcurrent(channel);
    wrote();
}

void Device::selectProgram(int slot)
{
    checkFailure();
    protocol_.sendProgramSelect(slot);
    wrote();
}

void Device::storeProgram(int slot)
{
    checkFailure();
    protocol_.sendProgramStore(slot);
    wrote();
}

void Device::nameProgram(const QByteArray& name)
{
    checkFailure();
    protocol_.sendProgramName(name);
    wrote();
}

void Device::resetOvervoltage()
{
    checkFailure();
    protocol_.sendOvervoltageReset();
    wrote();
}

} // namespace ktrv2::line

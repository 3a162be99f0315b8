/*
 * Turns the event-driven protocol into blocking calls. A read clears the old state with prepare(),
 * lets the protocol send the request, then runs a local event loop in wait() until a handler
 * reports an answer, a time-out or a failure. Handlers only set flags or text and call wake(); the
 * text is thrown later, from wait() or checkFailure(), outside the serial callbacks. Sends wait
 * for no answer, so the destructor gives their bytes time to leave.
 */
#include "cli/device.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include "cli/failure.h"
#include "cli/recordtext.h"

namespace ktrv2::cli {

namespace {

// Bounds the wait in the destructor, so a line that takes no more bytes cannot hold up the
// program's end.
constexpr int drainWaitMs = 2000;

// A request as it reads in a message: "!R0", "!P\x03".
QString requestText(const QByteArray& frame)
{
    // Latin-1 maps each byte to one character, so control bytes reach visibleText() intact. Only
    // one closing CR is dropped.
    return visibleText(QString::fromLatin1(frame.endsWith('\r') ? frame.chopped(1) : frame));
}

// The bytes 23 44 0D read as "23 44 0D", with a space between each pair of digits.
QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// Throws through fail() when the port does not open; the destructor, with its wait, does not run
// then. protocol_ is built on serial_, chdata_ and portopen_, so the class must declare those
// before it.
Device::Device(const QString& port, const PortMap& map, Trace* trace)
    : port_(port), protocol_(serial_, chdata_, portopen_, this)
{
    // COMn goes through the mappings as in the window; anything else is a path.
    static const QRegularExpression com(QStringLiteral("^COM([1-8])$"),
                                        QRegularExpression::CaseInsensitiveOption);
    PortMap ports = map;
    QString name = port.toUpper();
    // A path borrows the first COM number, in this device's copy of the map only, so the serial
    // layer is always given a COM name. "com3" becomes COM3, while "COM9" does not match and is
    // taken as a path.
    if (!com.match(port).hasMatch()) {
        ports.map(PortMap::firstCom, port);
        name = QStringLiteral("COM%1").arg(PortMap::firstCom);
    }
    serial_.setPortMap(ports);
    serial_.setTrace(trace);
    serial_.setDeviceName(name);
    try {
        serial_.open();
    } catch (const SerialError& e) {
        fail(exitDevice, QString::fromStdString(e.what()));
    }
    portopen_ = true;

    serial_.onRxChar = [this](int count) { onRx(count); };
    serial_.onFailure = [this](const QString& message) {
        failure_ = port_ + QStringLiteral(": ") + message;
        wake();
    };
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, [this] {
        timedOut_ = true;
        wake();
    });
    // Silence is the normal end of a version text, so it sets done_ and not timedOut_.
    silence_.setSingleShot(true);
    QObject::connect(&silence_, &QTimer::timeout, [this] {
        done_ = true;
        wake();
    });
}

Device::~Device()
{
    // Commands that expect no answer are only written; they must reach the line
    // before the port closes.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (serial_.bytesToSend() == 0 || clock.elapsed() > drainWaitMs) loop.quit();
    });
    poll.start(5);
    if (serial_.isOpen() && serial_.bytesToSend() > 0) loop.exec();
    // The handlers capture this. Members declared after serial_, such as failure_, are destroyed
    // before it, so a late event must find no handler to call.
    serial_.onRxChar = nullptr;
    serial_.onFailure = nullptr;
    serial_.setTrace(nullptr);
}

void Device::recordsChanged(int)
{
    done_ = true;
    wake();
}

void Device::programNamesReceived(const ProgramNames& names)
{
    names_ = names;
    done_ = true;
    wake();
}

// Once text has come, only silence ends the wait, and each piece restarts that timer: pieces at 0,
// 150 and 300 ms end the text at 500 ms.
void Device::versionReceived(const QByteArray& text)
{
    deadline_.stop();
    taken_ += text;
    silence_.start(versionSilenceMs);
}

void Device::replyTimedOut()
{
    timedOut_ = true;
    wake();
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
    wake();
}

// A handler may run while no wait() is active; the flag it set is then what counts, and there is
// no loop to quit.
void Device::wake()
{
    if (loop_) loop_->quit();
}

// Must run before the request is sent, or it could discard the answer. failure_ is not cleared
// here, so a failure is thrown again by later calls.
void Device::prepare(Awaiting what, const QByteArray& request)
{
    // Whatever an earlier request left waiting is no part of this answer.
    serial_.purgeRx();
    awaiting_ = what;
    request_ = request;
    done_ = false;
    timedOut_ = false;
    lastCount_ = 0;
    taken_.clear();
}

void Device::wait()
{
    QEventLoop loop;
    loop_ = &loop;
    // The flags are tested before the loop is entered, as a handler may already have set one
    // during the send, and again after each return from it.
    while (!done_ && !timedOut_ && failure_.isEmpty())
        loop.exec();
    // loop_ points to a local object and must not outlive it. With awaiting_ back at Nothing,
    // replyRefused() ignores frames that come late.
    loop_ = nullptr;
    awaiting_ = Awaiting::Nothing;
    deadline_.stop();
    silence_.stop();
    // Throws before the caller looks at timedOut_, so a known failure is reported rather than a
    // missing answer.
    checkFailure();
}

void Device::checkFailure()
{
    if (!failure_.isEmpty()) fail(exitDevice, failure_);
}

void Device::noAnswer(int needed)
{
    const QString request = requestText(request_);
    // A needed size of 0 means the length is not known, as for the version text; the message then
    // never speaks of an incomplete answer.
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
        lastCount_ = count;
        if (awaiting_ == Awaiting::Version)
            takeVersion();
        else
            protocol_.VaComm1RxChar(count);
    } catch (const std::exception& e) {
        failure_ = port_ + QStringLiteral(": ") + QString::fromStdString(e.what());
        wake();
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
    taken_ += serial_.readWaitingText();
    silence_.start(versionSilenceMs);
}

TChannelRecord Device::readChannel(int channel)
{
    prepare(Awaiting::Frame, frames::channelRequest(channel));
    protocol_.sendchrq(channel);
    wait();
    if (timedOut_) noAnswer(Protocol::channelFrameSize);
    // The third byte of the reply names its channel as a digit: a request for channel 2 must be
    // answered with '2'. The check keeps another channel's record from being returned as this one.
    const int answered = protocol_.rxchanbuf()[2];
    if (answered != '0' + channel)
        fail(exitDevice, QStringLiteral("%1: asked for channel %2, the device answered for "
                                        "channel character %3")
                             .arg(port_)
                             .arg(channel)
                             .arg(visibleText(QString(QChar(answered)))));
    return chdata_[static_cast<std::size_t>(channel)];
}

ProgramFrame Device::readProgram()
{
    prepare(Awaiting::Frame, frames::readProgram());
    protocol_.sendProgramRead();
    wait();
    if (timedOut_) noAnswer(Protocol::programFrameSize);
    const ProgramHeader& header = protocol_.programHeader();
    return {chdata_, header.name, header.slot};
}

QByteArray Device::readVersion()
{
    prepare(Awaiting::Version, frames::versionRequest());
    // The version request is timed by deadline_ here; versionReceived() stops it at the first
    // text.
    deadline_.start(timeoutMs());
    protocol_.sendVersionRequest();
    wait();
    if (taken_.isEmpty()) noAnswer(0);
    return taken_;
}

ProgramNames Device::readProgramNames()
{
    prepare(Awaiting::Frame, frames::readProgramNames());
    protocol_.sendProgramNamesRequest();
    wait();
    if (timedOut_) noAnswer(Protocol::namesFrameSize);
    return names_;
}

void Device::sendRecord(int channel, const TChannelRecord& rec)
{
    // The protocol is given only the channel number, so the record must be in chdata_ before the
    // call.
    channelAt(chdata_, channel) = rec;
    protocol_.setchannel(channel);
    checkFailure();
}

void Device::sendCurrent(int channel, const TChannelRecord& rec)
{
    channelAt(chdata_, channel) = rec;
    protocol_.sendcurrent(channel);
    checkFailure();
}

void Device::selectProgram(int slot)
{
    protocol_.sendProgramSelect(slot);
    checkFailure();
}

void Device::storeProgram(int slot)
{
    protocol_.sendProgramStore(slot);
    checkFailure();
}

void Device::nameProgram(const QByteArray& name)
{
    protocol_.sendProgramName(name);
    checkFailure();
}

void Device::resetOvervoltage()
{
    protocol_.sendOvervoltageReset();
    checkFailure();
}

} // namespace ktrv2::cli

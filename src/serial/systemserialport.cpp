// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/systemserialport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "serial/openhint.h"
#include "serial/systemerror.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace ktrv2 {

namespace {

constexpr const char* whileOpenText = "Can't perform this operation while port is open";

SerialError serialError(const QString& text)
{
    return SerialError(text.toStdString());
}

SerialError notFound(const QString& path)
{
    return serialError(QStringLiteral("Specified device not found (%1).").arg(path));
}

// The open error's own line first; below it, where one is known, what to do about it.
SerialError cannotOpen(const QString& path, int code, const QString& text)
{
    QString message = QStringLiteral("Can't open specified device %1 (Error %2, %3)")
                          .arg(path)
                          .arg(code)
                          .arg(text);
    const QString hint = openFailureHint(path, code);
    if (!hint.isEmpty()) message += QLatin1Char('\n') + hint;
    return serialError(message);
}

} // namespace

SystemSerialPort::SystemSerialPort(QObject* parent)
    : QObject(parent),
      rx_(this, {[this] { return port_.isOpen() && !failed_; }, [this] { return pullReceived(); },
                 [this] { return rxQueue_.size(); }, &onRxChar, nullptr})
{
    connect(&port_, &QSerialPort::readyRead, this, &SystemSerialPort::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &SystemSerialPort::onErrorOccurred);
}

SystemSerialPort::~SystemSerialPort()
{
    // The port's own destructor would close it and may still signal into this
    // half-destroyed object.
    port_.disconnect(this);
    port_.close();
}

void SystemSerialPort::setDeviceName(const QString& name)
{
    if (isOpen()) throw SerialError(whileOpenText);
    name_ = name;
}

bool SystemSerialPort::isOpen() const
{
    return port_.isOpen();
}

SystemSerialPort::SysError SystemSerialPort::lastError(int savedErrno) const
{
    if (savedErrno != 0) return {savedErrno, systemErrorText(savedErrno)};
    return {static_cast<int>(port_.error()), stripSystemText(port_.errorString())};
}

SystemSerialPort::SysError SystemSerialPort::openFailure(const QString& path) const
{
#ifdef Q_OS_UNIX
    // QSerialPort keeps no error number, and its own clean-up overwrites errno;
    // opening the device once more tells why it refuses.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return {err, systemErrorText(err)};
    }
    const bool tty = ::isatty(fd) != 0;
    ::close(fd);
    if (!tty) return {ENOTTY, systemErrorText(ENOTTY)};
    // The device opens but QSerialPort refused it: another program holds its lock.
    if (port_.error() == QSerialPort::PermissionError) return {EBUSY, systemErrorText(EBUSY)};
#elif defined(Q_OS_WIN)
    // The same on Windows: QSerialPort keeps only its own error class.
    const HANDLE h =
        ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                      0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const int err = static_cast<int>(::GetLastError());
        return {err, systemErrorText(err)};
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool comm = ::GetCommState(h, &dcb) != 0;
    const int err = comm ? 0 : static_cast<int>(::GetLastError());
    ::CloseHandle(h);
    if (!comm) return {err, systemErrorText(err)};
#else
    Q_UNUSED(path);
#endif
    return lastError(0);
}

bool SystemSerialPort::lacksModemLines(int systemError) const
{
    if (port_.error() == QSerialPort::UnsupportedOperationError) return true;
#ifdef Q_OS_WIN
    // Windows' answer for a port driver without modem lines (also wine's for a
    // pseudo-terminal); QSerialPort files it under UnknownError.
    if (systemError == ERROR_NOT_SUPPORTED) return true;
#endif
    Q_UNUSED(systemError);
    return false;
}

void SystemSerialPort::failConfiguration(const char* pattern, int savedErrno)
{
    const SysError e = lastError(savedErrno);
    port_.close();
    configuring_ = false;
    throw serialError(QString::fromLatin1(pattern).arg(e.code).arg(e.text));
}

void SystemSerialPort::open()
{
    if (isOpen()) throw SerialError(whileOpenText);
    const QString path = devicePath();
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 &&
        (errno == ENOENT || errno == ENOTDIR))
        throw notFound(path);
#endif
    ++session_;
    failed_ = false;
    rx_.restart();
    rxQueue_.reset();
    configuring_ = true;
    port_.setPortName(path);
    port_.clearError();
    if (!port_.open(QIODevice::ReadWrite)) {
        configuring_ = false;
        if (port_.error() == QSerialPort::DeviceNotFoundError) throw notFound(path);
        const SysError e = openFailure(path);
        throw cannotOpen(path, e.code, e.text);
    }
#ifdef Q_OS_UNIX
    // One program per device, whatever name it is opened by: the lock is on the
    // device itself (a symlink or a second name reaches the same one), where
    // QSerialPort's own lock goes by the path's name. TIOCEXCL also turns away a
    // plain open() by another program that takes no lock.
    const int fd = static_cast<int>(port_.handle());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
        port_.close();
        configuring_ = false;
        throw cannotOpen(path, EBUSY, systemErrorText(EBUSY));
    }
    ::ioctl(fd, TIOCEXCL);
#endif

    clearSystemError();
    if (!port_.setBaudRate(baudRate) || !port_.setDataBits(QSerialPort::Data8) ||
        !port_.setParity(QSerialPort::NoParity) || !port_.setStopBits(QSerialPort::OneStop) ||
        !port_.setFlowControl(QSerialPort::NoFlowControl))
        failConfiguration("Error writing dcb (%1), %2", lastSystemError());
    // DTR and RTS start off. A line without modem control (a pseudo-terminal)
    // has none to switch.
    for (const bool dtr : {true, false}) {
        clearSystemError();
        const bool ok = dtr ? port_.setDataTerminalReady(false) : port_.setRequestToSend(false);
        if (ok) continue;
        const int err = lastSystemError();
        if (!lacksModemLines(err)) failConfiguration("Error writing dcb (%1), %2", err);
        port_.clearError();
    }
    // QSerialPort's own buffer is kept as small as the receive queue: while the
    // receive handler waits in a modal box, a flooding device is held back by
    // the line instead of filling memory.
    // On Windows this also starts the first read. QSerialPort otherwise waits for
    // the port's received-bytes event to start it, and wine never reports that
    // event; every later read is started again by readAll() in pullReceived().
    port_.setReadBufferSize(rxQueueSize);
    port_.clearError();
    configuring_ = false;
    if (trace_) trace_->note(QStringLiteral("open %1").arg(path));
}

void SystemSerialPort::close()
{
    if (!port_.isOpen()) return;
    port_.close();
    if (trace_) trace_->note(QStringLiteral("close"));
    rxQueue_.reset();
    failed_ = false;
    rx_.restart();
    // A plain sleep: QSerialPort hands over received bytes synchronously from its
    // notifier, so after close() nothing is left on its way to the program, and
    // an event loop here would run timers and clicks nested inside the close.
    QThread::msleep(closePauseMs);
}

bool SystemSerialPort::waitForRoom(qint64 count)
{
    // A write larger than the whole queue waits only for an empty one.
    const qint64 need = std::min<qint64>(count, txQueueSize);
    if (port_.bytesToWrite() + need <= txQueueSize) return true;
    // waitForBytesWritten() hands over received bytes from inside this call; they
    // are queued and their event is raised after the writer has returned.
    rx_.hold(true);
    QElapsedTimer clock;
    clock.start();
    qint64 left = writeWaitMs;
    while (port_.bytesToWrite() + need > txQueueSize && left > 0 && port_.isOpen() && !failed_) {
        // false: the time is up, or the line failed (reported by errorOccurred).
        if (!port_.waitForBytesWritten(static_cast<int>(left))) break;
        left = writeWaitMs - clock.elapsed();
    }
    rx_.hold(false);
    return port_.isOpen() && port_.bytesToWrite() + need <= txQueueSize;
}

bool SystemSerialPort::writeText(const QByteArray& text)
{
    const qsizetype n = text.size();
    return writeBytes(text.constData(), static_cast<int>(n)) == n;
}

int SystemSerialPort::writeBytes(const char* data, int count)
{
    if (!port_.isOpen() || failed_ || count <= 0) return 0;
    if (!waitForRoom(count)) {
        if (!port_.isOpen() || failed_) return 0;
        throw SerialError("Output buffer is full. Please check comm status.");
    }
    const qint64 n = port_.write(data, count);
    // Start sending now rather than at the next turn of the event loop. Only when
    // the line takes bytes: QSerialPort reports a refused write (EAGAIN) as a
    // WriteError, which is no failure of the device. What the line cannot take
    // yet stays queued and goes out when it can.
#ifdef Q_OS_UNIX
    pollfd ready{static_cast<int>(port_.handle()), POLLOUT, 0};
    if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT)) port_.flush();
#endif
    if (trace_ && n > 0) trace_->sent(data, n);
    return n < 0 ? 0 : static_cast<int>(n);
}

int SystemSerialPort::readBytes(char* dest, int count)
{
    if (!port_.isOpen() || count <= 0) return 0;
    return rxQueue_.read(dest, count);
}

QByteArray SystemSerialPort::readWaitingText()
{
    if (!port_.isOpen()) return {};
    return rxQueue_.takeAll();
}

void SystemSerialPort::purgeRx()
{
    if (!port_.isOpen()) return;
    rxQueue_.clear();
    clearSystemError();
    if (!port_.clear(QSerialPort::Input)) {
        const SysError e = lastError(lastSystemError());
        port_.clearError();
        throw serialError(
            QStringLiteral("Error clearing buffers (%1), %2").arg(e.code).arg(e.text));
    }
}

void SystemSerialPort::setRts(bool raised)
{
    if (!port_.isOpen() || failed_) return;
    clearSystemError();
    if (port_.setRequestToSend(raised)) return;
    const int err = lastSystemError();
    const bool noModemLines = lacksModemLines(err);
    const SysError e = lastError(err);
    port_.clearError();
    if (noModemLines) return;
    throw serialError(
        QStringLiteral("Error calling comm function (%1), %2").arg(e.code).arg(e.text));
}

bool SystemSerialPort::pullReceived()
{
    const QByteArray in = port_.readAll();
    if (in.isEmpty()) return false;
    if (trace_) trace_->received(in);
    switch (rxQueue_.add(in)) {
    case ReceiveQueue::Added::queued:
        return true;
    case ReceiveQueue::Added::overflowed:
        // What the driver still holds belongs to the same burst.
        rx_.dropPending();
        port_.clear(QSerialPort::Input);
        port_.clearError();
        return false;
    case ReceiveQueue::Added::discarded:
        break;
    }
    return false;
}

void SystemSerialPort::onReadyRead()
{
    if (failed_ || !pullReceived()) return;
    // An event already on its way through the event loop reports these bytes too.
    // Raising one here instead would let it overtake timers that came due before
    // that event was queued.
    if (rx_.pending()) return;
    rx_.deliver();
}

void SystemSerialPort::onErrorOccurred(QSerialPort::SerialPortError error)
{
    const int err = lastSystemError();
    if (configuring_ || failed_ || !port_.isOpen()) return;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError)
        return;
    int code = err;
#ifdef Q_OS_UNIX
    // A hung-up line reads as end of file, which sets no errno: QSerialPort then
    // reports whatever errno an earlier call left behind.
    pollfd line{static_cast<int>(port_.handle()), POLLIN, 0};
    const int polled = ::poll(&line, 1, 0);
    const bool hungUp =
        polled < 0 || (polled == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)));
    if (hungUp) code = EIO;
    if (!hungUp) {
        // A live line that cannot take bytes right now has not failed.
        if (error == QSerialPort::WriteError && (err == EAGAIN || err == EWOULDBLOCK)) {
            port_.clearError();
            return;
        }
        // Nor has one that had nothing to read. The read notifier acts on what the
        // event loop saw before it dispatched anything else; when something in
        // between has taken those bytes (a write waiting for room reads the line,
        // a purge throws the input away), the read finds none.
        // QSerialPort reports that empty read as a failure with a stale errno: a
        // ReadError, or a ResourceError (a stale EAGAIN or EIO) after which it has
        // also stopped reading. On a live line a read only ever returns bytes or
        // nothing, so carry on and read again.
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
            port_.clearError();
            port_.setReadBufferSize(rxQueueSize); // restarts reading where it stopped
            return;
        }
    }
#endif
    // QSerialPort repeats this error for as long as the notifier fires; report it
    // once. The port is closed from the event loop, not inside QSerialPort's own
    // notifier call that emitted this signal.
    failed_ = true;
    const SysError e = lastError(code);
    const QString message =
        QString::fromLatin1(error == QSerialPort::WriteError ? "Write error (%1), %2"
                                                             : "Read error (%1), %2")
            .arg(e.code)
            .arg(e.text);
    const quint64 session = session_;
    QMetaObject::invokeMethod(
        this, [this, session, message] { finishFailure(session, message); }, Qt::QueuedConnection);
}

void SystemSerialPort::finishFailure(quint64 session, const QString& message)
{
    if (session != session_ || !failed_ || !port_.isOpen()) return;
    port_.close();
    rxQueue_.clear();
    if (onFailure) onFailure(message);
}

} // namespace ktrv2

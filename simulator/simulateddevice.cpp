// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "simulator/simulateddevice.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace ktrv2::sim {

namespace {

// Plays the device's end of a pseudo-terminal. onReadable() runs in the event loop and collects
// bytes in in_, parse() cuts whole frames from them, and handle() changes the device state or
// builds an answer, which reply() turns into timed chunks. The chunks wait in out_ until the
// thread in writerLoop() writes them to the master side. mutex_ guards out_ and writing_, which
// are shared with that thread; the input buffer and the device state stay on the event loop's
// side. The thread exists only between start() and stop().
void setShortString(ShortString8& s, const char* text)
{
    // The first byte is the length and no terminator is stored: "CH 0" becomes 4, the four
    // characters, then zeros. Text beyond size() - 1 bytes is cut.
    s.fill(0);
    const size_t n = std::min<size_t>(std::strlen(text), s.size() - 1);
    s[0] = static_cast<std::uint8_t>(n);
    std::memcpy(s.data() + 1, text, n);
}

// Four upper- or lower-case hexadecimal digits; false for anything else.
bool parseHexWord(const char* p, std::uint16_t& word)
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
        // "0FA0" goes 0, 15, 250, 4000. Four digits give at most 65535, so the cast below loses
        // nothing.
        value = value * 16 + d;
    }
    word = static_cast<std::uint16_t>(value);
    return true;
}

// The channel digit of a command, "0".."3"; -1 for anything else.
int channelDigit(char c)
{
    return (c >= '0' && c <= '3') ? c - '0' : -1;
}

// Length of the command frame that starts `in` ("!" and a letter), 0 while more
// bytes are needed to tell, -1 for an unknown letter.
qsizetype frameLength(const QByteArray& in)
{
    switch (in.at(1)) {
    case 'D':
    case 'N':
    case 'O':
    case 'V':
        return 3;
    case 'R':
    case 'W':
    case 'P':
        return 4;
    case 'I':
        return 9;
    case 'C':
        return 3 + static_cast<qsizetype>(sizeof(TChannelRecord)) + 1;
    case 'S':
        // The third byte n is the name's length, so "!S" with n = 5 takes 9 bytes. The cast keeps
        // n above 127 from turning negative where char is signed.
        return in.size() < 3 ? 0 : 4 + static_cast<unsigned char>(in.at(2));
    default:
        return -1;
    }
}

} // namespace

bool parseFault(const QString& name, Fault& fault)
{
    static const std::pair<const char*, Fault> names[] = {
        {"none", Fault::None},
        {"no-answer", Fault::NoAnswer},
        {"wrong-last-byte", Fault::WrongLastByte},
        {"stray-byte", Fault::StrayByte},
        {"split", Fault::Split},
    };
    for (const auto& [text, value] : names) {
        if (name == QLatin1String(text)) {
            fault = value;
            return true;
        }
    }
    return false;
}

TChannelRecord defaultRecord(int channel)
{
    TChannelRecord r{};
    r.current = static_cast<std::uint16_t>(800 * (channel + 1)); // 4, 8, 12, 16 mA
    r.usr1 = 800;
    r.usr2 = 4000;
    r.preset = 800;
    r.smax = 4000;
    r.smin = 800;
    // 100 in the upper 32 bits; the 64-bit type is needed because shifting a 32-bit int by 32 is
    // undefined.
    r.maximum = std::int64_t{100} << 32;
    r.flags = flag4to20 | 2;
    const char names[4][5] = {"CH 0", "CH 1", "CH 2", "CH 3"};
    setShortString(r.name, names[channel & 3]);
    setShortString(r.unit, "%");
    return r;
}

SimulatedDevice::SimulatedDevice(QObject* parent) : QObject(parent)
{
    for (int s = 0; s < programSlotCount; ++s) {
        for (int c = 0; c < channelCount; ++c)
            stored[static_cast<size_t>(s)].channels[static_cast<size_t>(c)] = defaultRecord(c);
        stored[static_cast<size_t>(s)].name = QByteArray("PROGRAM ") + QByteArray::number(s + 1);
    }
    // A copy, not a reference: commands that edit program reach a slot only through "!W", and "!P"
    // throws away what was not stored.
    program = stored[0];
}

// The thread must be joined before its std::thread member is destroyed, or the process would
// terminate.
SimulatedDevice::~SimulatedDevice()
{
    stop();
}

void SimulatedDevice::setSplit(int chunkBytes, int pauseMs)
{
    // A chunk size of 0 would keep the loop in reply() from advancing.
    splitBytes_ = std::max(1, chunkBytes);
    splitPauseMs_ = std::max(0, pauseMs);
}

bool SimulatedDevice::start(QString* error)
{
    if (isRunning()) return true;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        if (error)
            *error =
                QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Raw both ways: every byte value passes unchanged, nothing is echoed.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(slave, TCSANOW, &t);
    ::tcsetattr(master, TCSANOW, &t);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    const char* name = ::ptsname(master);
    slavePath_ = name ? QString::fromLocal8Bit(name) : QString();

    master_ = master;
    // With no slave open, a read of the master fails with EIO on Linux, and onReadable() would
    // stop watching as soon as the program closed its port.
    slaveKeeper_ = slave;
    in_.clear();
    lineInFree_ = lineOutFree_ = Clock::time_point{};
    notifier_ = new QSocketNotifier(static_cast<qintptr>(master_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SimulatedDevice::onReadable);
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        out_.clear();
    }
    writer_ = std::thread(&SimulatedDevice::writerLoop, this);
    return true;
}

void SimulatedDevice::stop()
{
    if (!isRunning()) return;
    // Goes before the descriptor is closed, so that it does not watch a closed or reused number.
    delete notifier_;
    notifier_ = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock although it is atomic: otherwise the writer could test it, miss the
        // change and then sleep through the notification.
        stopping_ = true;
        out_.clear();
    }
    wake_.notify_all();
    // The writer uses master_ without the lock, so the descriptors may be closed only after it has
    // ended.
    writer_.join();
    ::close(slaveKeeper_);
    ::close(master_);
    slaveKeeper_ = master_ = -1;
}

void SimulatedDevice::onReadable()
{
    char buf[4096];
    const Clock::time_point now = Clock::now();
    qsizetype total = 0;
    // At most 64 KiB a turn, so that a flooding program cannot hold the loop.
    while (total < 64 * 1024) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            // A command left unfinished for a while is dropped, as the device's
            // receiver does, so that it cannot swallow the next one.
            if (total == 0 && !in_.isEmpty() && now - lastInput_ > frameTimeout) in_.clear();
            in_.append(buf, n);
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // End of file or a real error: stop watching, or the notifier would spin.
        notifier_->setEnabled(false);
        break;
    }
    if (total == 0) return;
    // Updated on each turn that brings bytes, so the timeout measures a gap between arrivals, not
    // the age of a frame.
    lastInput_ = now;
    Clock::time_point arrived = now;
    if (paced_) {
        // On a real line the last of these bytes arrives one byte time apiece later.
        lineInFree_ = std::max(now, lineInFree_) + byteTime * total;
        // "!R0" and CR on an idle line give now plus 4 x 1.0417 ms, about 4.17 ms.
        arrived = lineInFree_;
    }
    parse(arrived);
}

void SimulatedDevice::parse(Clock::time_point arrived)
{
    // Frames are taken by their length: raw fields may hold any byte, CR included.
    while (!in_.isEmpty()) {
        if (in_.at(0) != '!') {
            const qsizetype next = in_.indexOf('!');
            in_.remove(0, next < 0 ? in_.size() : next);
            continue;
        }
        if (in_.size() < 2) return;
        const qsizetype len = frameLength(in_);
        if (len < 0) {
            in_.remove(0, 1); // unknown letter: look for the next "!"
            continue;
        }
        if (len == 0 || in_.size() < len) return;
        if (in_.at(len - 1) != '\r') {
            // Only the "!" is dropped, since a real command may start inside the supposed frame:
            // "!R!D" CR fails as "!R", then yields "!D".
            in_.remove(0, 1);
            continue;
        }
        const QByteArray frame = in_.left(len);
        in_.remove(0, len);
        handle(frame, arrived);
    }
}

void SimulatedDevice::handle(const QByteArray& frame, Clock::time_point arrived)
{
    // Unsigned, so that a slot byte of 200 fails the upper limit instead of passing as a negative
    // number.
    const auto raw = [&](int i) { return static_cast<unsigned char>(frame.at(i)); };
    switch (frame.at(1)) {
    case 'R': {
        const int ch = channelDigit(frame.at(2));
        // return, not break, here and for the other refused commands: commandReceived() is emitted
        // only for commands acted on.
        if (ch < 0) return;
        QByteArray r("#C");
        r.append(static_cast<char>('0' + ch));
        r.append(reinterpret_cast<const char*>(&program.channels[static_cast<size_t>(ch)]),
                 sizeof(TChannelRecord));
        r.append('\r');
        reply(r, arrived);
        break;
    }
    case 'I': {
        const int ch = channelDigit(frame.at(2));
        std::uint16_t word = 0;
        if (ch < 0 || !parseHexWord(frame.constData() + 4, word)) return;
        auto& rec = program.channels[static_cast<size_t>(ch)];
        rec.flags = raw(3);
        rec.current = word;
        break;
    }
    case 'C': {
        const int ch = channelDigit(frame.at(2));
        if (ch < 0) return;
        std::memcpy(&program.channels[static_cast<size_t>(ch)], frame.constData() + 3,
                    sizeof(TChannelRecord));
        break;
    }
    case 'S':
        program.name = frame.mid(3, std::min<int>(raw(2), programNameLength));
        break;
    case 'W':
        if (raw(2) >= programSlotCount) return;
        selectedSlot = raw(2);
        stored[static_cast<size_t>(selectedSlot)] = program;
        break;
    case 'P':
        if (raw(2) >= programSlotCount) return;
        selectedSlot = raw(2);
        program = stored[static_cast<size_t>(selectedSlot)];
        break;
    case 'D':
        reply(programReply(), arrived);
        break;
    case 'N':
        reply(namesReply(), arrived);
        break;
    case 'O':
        overvoltage = false;
        break;
    case 'V':
        reply(versionText, arrived);
        break;
    default:
        return;
    }
    emit commandReceived(frame);
}

QByteArray SimulatedDevice::programReply() const
{
    QByteArray r("#D");
    const TChData& channels = dump ? *dump : program.channels;
    r.append(reinterpret_cast<const char*>(channels.data()), sizeof(TChData));
    // The member is public and may have been set longer than 16 bytes, so it is cut here again;
    // "PROGRAM 1" goes out as 9, nine characters and seven zeros.
    QByteArray name = program.name.left(programNameLength);
    r.append(static_cast<char>(name.size()));
    r.append(name.leftJustified(programNameLength, '\0'));
    r.append(static_cast<char>(selectedSlot));
    r.append('\r');
    return r;
}

QByteArray SimulatedDevice::namesReply() const
{
    QByteArray r("#N");
    for (const Program& p : stored) {
        const QByteArray name = p.name.left(programNameLength);
        r.append(static_cast<char>(name.size()));
        r.append(name.leftJustified(programNameLength, '\0'));
    }
    r.append('\r');
    return r;
}

void SimulatedDevice::reply(QByteArray bytes, Clock::time_point arrived)
{
    if (fault_ == Fault::NoAnswer || bytes.isEmpty()) return;
    // A reply that already ends in LF gets VT instead, so the last byte is wrong in either case.
    if (fault_ == Fault::WrongLastByte) bytes.back() = bytes.back() == '\n' ? '\v' : '\n';
    if (fault_ == Fault::StrayByte) bytes.prepend('\0');

    const qsizetype piece = fault_ == Fault::Split ? splitBytes_ : bytes.size();
    const auto pause = std::chrono::milliseconds(fault_ == Fault::Split ? splitPauseMs_ : 0);
    // A paced reply starts only when the command has fully arrived and the previous reply has left
    // the line.
    Clock::time_point t = paced_ ? std::max(arrived, lineOutFree_) : Clock::now();
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        // Unpaced, a 50-byte reply split by 20 with a pause of 100 ms is due at 0, 100 and 200 ms
        // in pieces of 20, 20 and 10 bytes.
        if (at > 0) t += pause;
        const QByteArray part = bytes.mid(at, piece);
        if (!paced_) {
            queueOutput({t, part});
            continue;
        }
        // Each byte reaches the other end when its stop bit is through.
        for (const char c : part) {
            t += byteTime;
            queueOutput({t, QByteArray(1, c)});
        }
    }
    if (paced_) lineOutFree_ = t;
}

void SimulatedDevice::queueOutput(Chunk chunk)
{
    {
        std::lock_guard lock(mutex_);
        out_.push_back(std::move(chunk));
    }
    wake_.notify_one();
}

void SimulatedDevice::sendRaw(const QByteArray& bytes)
{
    if (!isRunning()) return;
    std::unique_lock lock(mutex_);
    qsizetype done = 0;
    // Writing directly is allowed only when nothing is queued or being written, or these bytes
    // would overtake a reply. What the line does not take at once is queued.
    if (out_.empty() && !writing_) done = writeSome(bytes.constData(), bytes.size());
    if (done == bytes.size()) return;
    out_.push_back({Clock::now(), bytes.mid(done)});
    lock.unlock();
    wake_.notify_one();
}

void SimulatedDevice::writerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !out_.empty(); });
        if (stopping_) return;
        const Clock::time_point due = out_.front().due;
        if (Clock::now() < due) {
            // New chunks go to the back, so only a stop can matter during this wait.
            wake_.wait_until(lock, due, [this] { return stopping_.load(); });
            continue; // look again: stopped, or the time has come
        }
        Chunk chunk = std::move(out_.front());
        out_.pop_front();
        // The chunk has left out_ but is not yet in the line; this flag tells sendRaw() so while
        // the lock is released for a write that may have to wait for a reader.
        writing_ = true;
        lock.unlock();
        writeAll(chunk.bytes.constData(), chunk.bytes.size());
        lock.lock();
        writing_ = false;
    }
}

qsizetype SimulatedDevice::writeSome(const char* data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(master_, data + done, static_cast<size_t>(size - done));
        if (n > 0) {
            done += n;
            lastOutputAt_ = Clock::now().time_since_epoch().count();
        } else if (!(n < 0 && errno == EINTR))
            break;
    }
    return done;
}

void SimulatedDevice::writeAll(const char* data, qsizetype size)
{
    // The master is non-blocking; when nobody reads the slave its queue fills,
    // and the rest waits until there is room or the device stops.
    for (;;) {
        const qsizetype n = writeSome(data, size);
        data += n;
        size -= n;
        // With bytes left over, errno comes from the write() that failed; anything but a full
        // queue gives up the rest of the chunk. The poll() below wakes after 100 ms at the latest,
        // which bounds how long stop() waits in join().
        if (size == 0 || errno != EAGAIN || stopping_) return;
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
}

} // namespace ktrv2::sim

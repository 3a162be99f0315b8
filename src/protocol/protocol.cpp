// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/protocol.h"

#include <algorithm>
#include <cstring>

namespace ktrv2 {

namespace {

constexpr char CR = '\r';
constexpr int channelFrameSize = Protocol::channelFrameSize;
constexpr int programFrameSize = Protocol::programFrameSize;
constexpr int namesFrameSize = Protocol::namesFrameSize;
constexpr int slotCount = programSlotCount;

static_assert(channelFrameSize == 4 + sizeof(TChannelRecord));
static_assert(programFrameSize == 3 + sizeof(TChData) + 1 + programNameLength + 1);
static_assert(namesFrameSize == 343);

char channelDigit(int channel)
{
    if (channel < 0 || channel >= channelCount) throw RangeCheckError();
    return static_cast<char>('0' + channel);
}

// A slot travels as one raw byte; only the 20 slots the device has are meaningful,
// so anything else (an unselected entry, say) never reaches the line as a stray byte.
std::uint8_t slotByte(int slot)
{
    if (slot < 0 || slot >= slotCount) throw RangeCheckError();
    return static_cast<std::uint8_t>(slot);
}

// "!", a letter, an optional argument byte and CR, built in one allocation: these
// frames go out for every request.
QByteArray shortFrame(char letter)
{
    const char f[] = {'!', letter, CR};
    return QByteArray(f, sizeof f);
}

QByteArray argumentFrame(char letter, char argument)
{
    const char f[] = {'!', letter, argument, CR};
    return QByteArray(f, sizeof f);
}

QByteArray slotFrame(char letter, std::uint8_t slot)
{
    return argumentFrame(letter, static_cast<char>(slot));
}

} // namespace

namespace frames {

QByteArray channelRequest(int channel)
{
    return argumentFrame('R', channelDigit(channel));
}

QByteArray setCurrent(int channel, std::uint8_t flags, std::uint16_t current)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray f;
    f.reserve(9);
    f += '!';
    f += 'I';
    f += channelDigit(channel);
    f += static_cast<char>(flags);
    for (int shift = 12; shift >= 0; shift -= 4)
        f += hex[(current >> shift) & 0xF];
    f += CR;
    return f;
}

QByteArray channelRecord(int channel, const TChannelRecord& rec)
{
    QByteArray f;
    f.reserve(channelFrameSize);
    f += '!';
    f += 'C';
    f += channelDigit(channel);
    f.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    f += CR;
    return f;
}

QByteArray programName(const QByteArray& name)
{
    // The length travels as one byte; a longer name would send a length that does
    // not match the characters that follow.
    if (name.size() > 255) throw RangeCheckError();
    QByteArray f;
    f.reserve(4 + name.size());
    f += '!';
    f += 'S';
    f += static_cast<char>(name.size());
    f += name;
    f += CR;
    return f;
}

QByteArray storeProgram(std::uint8_t slot)
{
    return slotFrame('W', slot);
}
QByteArray selectProgram(std::uint8_t slot)
{
    return slotFrame('P', slot);
}
QByteArray readProgram()
{
    return shortFrame('D');
}
QByteArray readProgramNames()
{
    return shortFrame('N');
}
QByteArray resetOvervoltage()
{
    return shortFrame('O');
}
QByteArray versionRequest()
{
    return shortFrame('V');
}

} // namespace frames

Protocol::Protocol(SerialPort& port, TChData& chdata, const bool& portopen,
                   ProtocolListener* listener)
    : port_(port), chdata_(chdata), portopen_(portopen), listener_(listener)
{
    Timer2.onTimer = [this] { Timer2Timer(); };
}

// The channel commands build their frame (and so check the channel) before looking
// at the port: a bad channel is reported even while no port is open.
void Protocol::sendchrq(int channel)
{
    const QByteArray f = frames::channelRequest(channel);
    if (!portopen_) return;
    request(f, rxChannel);
}

// Bytes that were waiting before a request cannot be its answer; left in the queue
// they would shift the answer, so they are cleared first. After the write: the
// reply's receive state, the time-out, RTS up.
void Protocol::request(const QByteArray& frame, RxState state)
{
    port_.purgeRx();
    port_.writeText(frame);
    rxstate_ = state;
    Timer2.start();
    port_.setRts(true);
}

void Protocol::sendcurrent(int channel)
{
    const TChannelRecord& rec = channelAt(chdata_, channel);
    const QByteArray f = frames::setCurrent(channel, rec.flags, rec.current);
    if (!portopen_) return;
    port_.writeText(f);
}

void Protocol::setchannel(int channel)
{
    const QByteArray f = frames::channelRecord(channel, channelAt(chdata_, channel));
    if (!portopen_) return;
    port_.writeBytes(f.constData(), static_cast<int>(f.size()));
}

void Protocol::sendProgramSelect(int slot)
{
    const QByteArray f = frames::selectProgram(slotByte(slot));
    if (!portopen_) return;
    port_.writeText(f);
}

void Protocol::sendProgramName(const QByteArray& name)
{
    if (!portopen_) return;
    port_.writeText(frames::programName(name));
}

void Protocol::sendProgramStore(int slot)
{
    if (!portopen_) return;
    port_.writeText(frames::storeProgram(slotByte(slot)));
}

void Protocol::sendProgramRead()
{
    if (!portopen_) return;
    request(frames::readProgram(), rxProgram);
}

void Protocol::sendProgramNamesRequest()
{
    if (!portopen_) return;
    request(frames::readProgramNames(), rxNames);
}

void Protocol::sendOvervoltageReset()
{
    const QByteArray f = frames::resetOvervoltage();
    if (!portopen_) return;
    port_.writeText(f);
}

// The version answer may start at once, so the receiver is set up before the write.
void Protocol::sendVersionRequest()
{
    if (!portopen_) return;
    port_.purgeRx();
    rxstate_ = rxVersion;
    port_.setRts(true);
    port_.writeText(frames::versionRequest());
}

namespace {
// One read of a whole frame. Should the port hand over fewer bytes than it counted,
// the rest of the buffer is cleared so that no byte of an older frame can make the
// short one pass its checks.
template <std::size_t N> void readFrame(SerialPort& port, std::array<std::uint8_t, N>& buf)
{
    const int got = port.readBytes(reinterpret_cast<char*>(buf.data()), static_cast<int>(N));
    const std::size_t kept = static_cast<std::size_t>(std::clamp(got, 0, static_cast<int>(N)));
    std::fill(buf.begin() + static_cast<std::ptrdiff_t>(kept), buf.end(), std::uint8_t{0});
}
} // namespace

void Protocol::VaComm1RxChar(int count)
{
    switch (rxstate_) {
    case rxIdle:
        port_.purgeRx();
        return;
    case rxVersion: {
        const QByteArray text = port_.readWaitingText();
        if (listener_) listener_->versionReceived(text);
        rxstate_ = rxIdle;
        port_.setRts(false);
        return;
    }
    case rxProgram:
        // A partial frame stays in the port's queue until all of it is there.
        if (count < programFrameSize) return;
        readFrame(port_, rxprogbuf_);
        fillprogram();
        return;
    case rxChannel:
        if (count < channelFrameSize) return;
        readFrame(port_, rxchanbuf_);
        fillchannel();
        return;
    case rxNames:
        if (count < namesFrameSize) return;
        readFrame(port_, rxnamesbuf_);
        fillnames();
        return;
    }
    // A state no request sets: nothing is awaited.
    port_.purgeRx();
}

void Protocol::refuse(RxState awaited, const std::uint8_t* frame, int size, const char* expected)
{
    if (!listener_) return;
    listener_->replyRefused(
        {awaited, QByteArray(reinterpret_cast<const char*>(frame), size), expected});
}

void Protocol::fillchannel()
{
    const auto& f = rxchanbuf_;
    if (f[0] != '#' || f[1] != 'C' || f[channelFrameSize - 1] != CR)
        return refuse(rxChannel, f.data(), channelFrameSize, "#C");
    Timer2.stop();
    const int channel = f[2] & 3;
    std::memcpy(&chdata_[static_cast<std::size_t>(channel)], &f[3], sizeof(TChannelRecord));
    if (listener_) listener_->recordsChanged(channel);
}

void Protocol::fillprogram()
{
    // Reading a program frame ends the request whatever the frame holds, so RTS
    // drops before the checks.
    port_.setRts(false);
    const auto& f = rxprogbuf_;
    if (f[0] != '#' || f[1] != 'D' || f[programFrameSize - 1] != CR)
        return refuse(rxProgram, f.data(), programFrameSize, "#D");
    Timer2.stop();
    std::memcpy(chdata_.data(), &f[2], sizeof(TChData));
    // After the records: the name's length, its 16 bytes and the selected slot. A
    // length beyond the 16 characters that travel is cut to what is there.
    const std::uint8_t* tail = &f[2 + sizeof(TChData)];
    const int length = std::min<int>(tail[0], programNameLength);
    programHeader_ = {QByteArray(reinterpret_cast<const char*>(tail + 1), length),
                      tail[1 + programNameLength]};
    if (listener_) listener_->recordsChanged(0);
}

void Protocol::fillnames()
{
    // Like a program frame, reading the names frame ends the request whatever it holds.
    port_.setRts(false);
    const auto& f = rxnamesbuf_;
    if (f[0] != '#' || f[1] != 'N' || f[namesFrameSize - 1] != CR)
        return refuse(rxNames, f.data(), namesFrameSize, "#N");
    Timer2.stop();
    ProgramNames names;
    for (int slot = 0; slot < slotCount; ++slot) {
        const std::uint8_t* entry =
            &f[2 + static_cast<std::size_t>(slot) * (1 + programNameLength)];
        // A length beyond the 16 characters that travel is cut to what is there.
        const int length = std::min<int>(entry[0], programNameLength);
        names[static_cast<std::size_t>(slot)] =
            QByteArray(reinterpret_cast<const char*>(entry + 1), length);
    }
    if (listener_) listener_->programNamesReceived(names);
}

void Protocol::Timer2Timer()
{
    Timer2.stop();
    rxstate_ = rxIdle;
    if (listener_) listener_->replyTimedOut();
}

} // namespace ktrv2

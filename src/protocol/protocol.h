// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The device protocol: the ten command frames, the reply receiver and the reply
// time-out. It tells its owner (the main window, or the command-line program's
// device) what happened through a ProtocolListener. Plain Qt Core, no widgets.
#include <QByteArray>
#include <array>
#include <cstdint>

#include "boundary/oneshottimer.h"
#include "channel/record.h"
#include "serial/serialport.h"

namespace ktrv2 {

enum RxState : std::uint8_t {
    rxIdle = 0,
    rxProgram = 1,
    rxVersion = 2,
    rxChannel = 3,
    rxNames = 4, // the "#N" answer to "Read Program Names"
};

// The device's program names, slot 0 first; an empty name is a slot the device
// left unnamed.
using ProgramNames = std::array<QByteArray, programSlotCount>;

// What a "#D" frame holds besides the four records.
struct ProgramHeader {
    QByteArray name; // the program name's bytes (up to 16)
    int slot = 0;    // the selected slot, 0-based
};

// A whole reply frame that the receiver read and turned away, because it does not
// start with the two characters awaited or does not end in CR.
struct RefusedReply {
    RxState awaited = rxIdle;
    QByteArray frame;          // every byte read for it
    const char* expected = ""; // the start it should have had: "#C", "#D" or "#N"
};

// What the protocol tells its owner. Called directly, on the thread that delivers
// the bytes, inside the receive event or the time-out: a listener that throws ends
// that event at the user-action boundary, never in a Qt signal.
class ProtocolListener {
public:
    // chdata changed: one channel's record ("#C", `first` is that channel) or all
    // four ("#D", `first` is 0). A redraw shows `first` before the others, since a
    // switch it flips answers on the line.
    virtual void recordsChanged(int first) = 0;
    // The text that waited at the first event after "!V".
    virtual void versionReceived(const QByteArray& text) = 0;
    // The reply time-out ran out with no valid answer; the receiver is idle again.
    virtual void replyTimedOut() = 0;
    // The answer to "!N".
    virtual void programNamesReceived(const ProgramNames& names) = 0;
    // A whole frame came that is no valid answer; the time-out keeps running.
    virtual void replyRefused(const RefusedReply& reply) = 0;

protected:
    ~ProtocolListener() = default;
};

// Frame builders: byte-exact, no side effects.
namespace frames {
QByteArray channelRequest(int channel);                                        // "!R" 4 bytes
QByteArray setCurrent(int channel, std::uint8_t flags, std::uint16_t current); // "!I" 9
QByteArray channelRecord(int channel, const TChannelRecord& rec);              // "!C" 50
QByteArray programName(const QByteArray& name); // "!S" 4 + n (n <= 255)
QByteArray storeProgram(std::uint8_t slot);     // "!W" 4
QByteArray selectProgram(std::uint8_t slot);    // "!P" 4
QByteArray readProgram();                       // "!D" 3
QByteArray readProgramNames();                  // "!N" 3
QByteArray resetOvervoltage();                  // "!O" 3
QByteArray versionRequest();                    // "!V" 3
} // namespace frames

class Protocol {
public:
    static constexpr int channelFrameSize = 50;  // "#C", digit, record, CR
    static constexpr int programFrameSize = 205; // "#D", four records, name, slot, CR
    // "#N", 20 x (length byte + 16 characters), CR
    static constexpr int namesFrameSize = 3 + programSlotCount * (1 + programNameLength);

    // The owner keeps chdata, portopen, the port and the listener alive longer than
    // this object. Without a listener, nothing is told.
    Protocol(SerialPort& port, TChData& chdata, const bool& portopen,
             ProtocolListener* listener = nullptr);

    // Commands. Each writes only while portopen is set.
    void sendchrq(int channel);                   // "!R"; rxChannel, Timer2, RTS up
    void sendcurrent(int channel);                // "!I" from chdata
    void setchannel(int channel);                 // "!C" from chdata
    void sendProgramSelect(int slot);             // "!P"
    void sendProgramName(const QByteArray& name); // "!S"
    void sendProgramStore(int slot);              // "!W"
    void sendProgramRead();                       // "!D"; rxProgram, Timer2, RTS up
    void sendProgramNamesRequest();               // "!N"; rxNames, Timer2, RTS up
    void sendOvervoltageReset();                  // "!O"
    void sendVersionRequest();                    // "!V"; rxVersion, RTS up, no time-out

    // Reception.
    void VaComm1RxChar(int count);
    void fillchannel();
    void fillprogram();
    void fillnames();
    void Timer2Timer();

    // The reply awaited, and the last frame of each kind read.
    RxState rxstate() const { return rxstate_; }
    const std::array<std::uint8_t, channelFrameSize>& rxchanbuf() const { return rxchanbuf_; }
    const std::array<std::uint8_t, programFrameSize>& rxprogbuf() const { return rxprogbuf_; }
    const std::array<std::uint8_t, namesFrameSize>& rxnamesbuf() const { return rxnamesbuf_; }
    // The name and slot of the last program frame taken in.
    const ProgramHeader& programHeader() const { return programHeader_; }

    OneShotTimer Timer2{1000};

private:
    friend class ProtocolTestPeer; // lets tests put the receiver in a chosen state

    void refuse(RxState awaited, const std::uint8_t* frame, int size, const char* expected);

    // A request that awaits a reply: stale input cleared, the frame written, then
    // the receive state, the time-out and RTS.
    void request(const QByteArray& frame, RxState state);

    SerialPort& port_;
    TChData& chdata_;
    const bool& portopen_;
    ProtocolListener* listener_;

    RxState rxstate_ = rxIdle;
    std::array<std::uint8_t, channelFrameSize> rxchanbuf_{};
    std::array<std::uint8_t, programFrameSize> rxprogbuf_{};
    std::array<std::uint8_t, namesFrameSize> rxnamesbuf_{};
    ProgramHeader programHeader_;
};

// The time-out box texts, exactly as shown.
inline constexpr const char* timeoutCaption = "Error";
inline constexpr const char* timeoutText =
    "RS-232 RX tiemout error. Target not connected or error in communication";

} // namespace ktrv2

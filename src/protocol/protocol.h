#pragma once
// The device protocol as the main window uses it: the ten command frames, the
// reply receiver and the reply time-out. Plain Qt Core, no widgets.
#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "channel/record.h"
#include "controls/oneshottimer.h"
#include "serial/serialport.h"

namespace ktrv2 {

enum RxState : std::uint8_t {
    rxIdle = 0,
    rxProgram = 1,
    rxVersion = 2,
    rxChannel = 3,
    rxNames = 4, // the "#N" answer to "Read Program Names"
};

inline constexpr int programSlotCount = 20;
inline constexpr int programNameLength = 16;
// The device's program names, slot 0 first; an empty name is a slot the device
// left unnamed.
using ProgramNames = std::array<QByteArray, programSlotCount>;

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
    // The owner (the main window) keeps chdata, portopen and the port alive longer
    // than this object.
    Protocol(SerialPort& port, TChData& chdata, const bool& portopen);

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

    RxState rxstate = rxIdle;
    std::array<std::uint8_t, 50> rxchanbuf{};
    std::array<std::uint8_t, 205> rxprogbuf{};
    std::array<std::uint8_t, 3 + programSlotCount*(1 + programNameLength)> rxnamesbuf{};
    OneShotTimer Timer2{1000};

    // Set by the owner.
    // chdata changed: redraw, channel `first`'s panel before the others. After one
    // channel's reply that is the channel that arrived, since a switch it flips answers
    // on the line.
    std::function<void(int first)> filltable;
    std::function<void(const QByteArray&)> showVersion; // Label58's new text
    std::function<void()> showTimeoutBox;               // modal "RS-232 RX tiemout ..." box
    std::function<void(const ProgramNames&)> showProgramNames;

private:
    // A request that awaits a reply: stale input cleared, the frame written, then
    // the receive state, the time-out and RTS.
    void request(const QByteArray& frame, RxState state);

    SerialPort& port_;
    TChData& chdata_;
    const bool& portopen_;
};

// The time-out box texts, exactly as shown.
inline constexpr const char* timeoutCaption = "Error";
inline constexpr const char* timeoutText =
    "RS-232 RX tiemout error. Target not connected or error in communication";

} // namespace ktrv2

#pragma once
// One device on one serial port, driven command by command: each request waits for
// its answer (or the reply time-out) in a local event loop. The frames, the reply
// reception and the time-out are the protocol's own; this adds the waiting and says
// what went wrong.
#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include "channel/record.h"
#include "protocol/protocol.h"
#include "serial/systemserialport.h"

namespace ktrv2::cli {

// What a "#D" frame holds.
struct ProgramFrame {
    TChData chdata{};
    QByteArray name; // the program name's bytes (up to 16)
    int slot = 0;    // the selected slot, 0-based
};

class Device : private ProtocolListener {
public:
    // Opens `port` (a path, or COM1..COM8 through `map`). Throws Failure.
    Device(const QString& port, const PortMap& map, Trace* trace);
    // Waits until everything written has gone to the line, then closes.
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    TChannelRecord readChannel(int channel); // "!R"
    ProgramFrame readProgram();              // "!D"
    QByteArray readVersion();                // "!V"
    ProgramNames readProgramNames();         // "!N"

    void sendRecord(int channel, const TChannelRecord& rec);  // "!C"
    void sendCurrent(int channel, const TChannelRecord& rec); // "!I"
    void selectProgram(int slot);                             // "!P", 0-based
    void storeProgram(int slot);                              // "!W", 0-based
    void nameProgram(const QByteArray& name);                 // "!S"
    void resetOvervoltage();                                  // "!O"

    // How long a request waits for its answer: the window's reply time-out.
    int timeoutMs() const { return protocol_.Timer2.interval(); }
    // A version text ends when the line stays silent this long.
    static constexpr int versionSilenceMs = 200;

private:
    enum class Awaiting { Nothing, Frame, Version };

    // What the protocol tells.
    void recordsChanged(int first) override;
    void versionReceived(const QByteArray& text) override;
    void replyTimedOut() override;
    void programNamesReceived(const ProgramNames& names) override;
    void replyRefused(const RefusedReply& reply) override;

    void onRx(int count);
    void takeVersion();
    void prepare(Awaiting what, const QByteArray& request);
    void wait();
    void wake();
    [[noreturn]] void noAnswer(int needed);
    void checkFailure();

    QString port_;
    SystemSerialPort serial_;
    TChData chdata_{};
    bool portopen_ = false;
    Protocol protocol_;

    Awaiting awaiting_ = Awaiting::Nothing;
    QByteArray request_; // the request now awaited, for messages
    bool done_ = false;
    bool timedOut_ = false;
    int lastCount_ = 0;  // bytes waiting at the last event
    QString failure_;    // set by a handler; thrown by wait()
    QByteArray taken_;   // version text
    ProgramNames names_; // the answer to "!N"
    QTimer deadline_;
    QTimer silence_;
    QEventLoop* loop_ = nullptr;
};

} // namespace ktrv2::cli

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// One device on one serial port, driven request by request. A request goes to the
// line at once and gives back what a Job awaits: the job goes on, through the event
// loop, once the answer, its time-out or a failure of the line has come. The frames,
// the reply reception and the time-out are the protocol's own; this adds the waiting
// and says what went wrong. Devices on several ports run side by side in one loop.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <coroutine>
#include <functional>

#include "channel/record.h"
#include "protocol/protocol.h"
#include "serial/deviceport.h"

namespace ktrv2::line {

// What a "#D" frame holds.
struct ProgramFrame {
    TChData chdata{};
    QByteArray name; // the program name's bytes (up to 16)
    int slot = 0;    // the selected slot, 0-based
};

class Device : private ProtocolListener {
public:
    // What a job awaits: `co_await device.readChannel(2)` gives the record, or
    // throws Failure there.
    template <typename T> class Answer {
    public:
        using Take = T (Device::*)();
        Answer(Device& device, Take take) : device_(device), take_(take) {}
        bool await_ready() { return device_.settleOnFailure(); }
        void await_suspend(std::coroutine_handle<> job) { device_.waiter_ = job; }
        T await_resume()
        {
            device_.checkStopped();
            return (device_.*take_)();
        }

    private:
        Device& device_;
        Take take_;
    };

    // What a job awaits after a command: `co_await device.sent()` goes on once
    // the frames written so far have left this program and had the time to cross
    // the line at 9600 baud, so that a job stopped after it leaves no frame half
    // sent. Throws Failure there when the line failed before they all left.
    class Sent {
    public:
        explicit Sent(Device& device) : device_(device) {}
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> job) { device_.waitSent(job); }
        void await_resume() { device_.checkSent(); }

    private:
        Device& device_;
    };

    // A device on `port` (a path, or COM1..COM8 through `map`), not yet open.
    Device(const QString& port, const PortMap& map, Trace* trace);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Opens the port without holding up the others: `done` gets nothing once it is
    // open, else the Failure, or Interrupted when an interruption came first. It may
    // be called before open() returns (a local port opens at once).
    void open(std::function<void(std::exception_ptr)> done);
    bool isOpen() const { return portopen_; }
    // Whether an interruption ended a wait (the open, or an answer's) part-way.
    bool stoppedWaiting() const { return stopped_; }

    // Requests with an answer: sent at once, each awaited before the next.
    Answer<TChannelRecord> readChannel(int channel); // "!R"
    Answer<ProgramFrame> readProgram();              // "!D"
    Answer<QByteArray> readVersion();                // "!V"
    Answer<ProgramNames> readProgramNames();         // "!N"

    // Commands without an answer: written at once. Throw Failure when the line
    // has failed or refuses the frame.
    void sendRecord(int channel, const TChannelRecord& rec);  // "!C"
    void sendCurrent(int channel, const TChannelRecord& rec); // "!I"
    void selectProgram(int slot);                             // "!P", 0-based
    void storeProgram(int slot);                              // "!W", 0-based
    void nameProgram(const QByteArray& name);                 // "!S"
    void resetOvervoltage();                                  // "!O"
    Sent sent() { return Sent(*this); }

    // Calls `done` through the event loop once everything written has gone to the
    // line (commands that expect no answer must reach it before the port closes),
    // or after drainWaitMs.
    void drain(std::function<void()> done);

    // The request whose answer is awaited ("!R2"); empty while none is.
    QString awaited() const;

    // How long a request waits for its answer: the window's reply time-out.
    int timeoutMs() const { return protocol_.Timer2.interval(); }
    // A version text ends when the line stays silent this long, and it must have
    // ended within the reply time-out and this after the request. What comes beyond
    // versionLimit bytes is dropped as it comes.
    static constexpr int versionSilenceMs = 200;
    static constexpr qsizetype versionLimit = 256;
    static constexpr int drainWaitMs = 2000;
    // One byte on the line: start bit, 8 data bits, stop bit at 9600 baud.
    static constexpr qint64 byteTimeNs = 1'041'667;

    // The serial port, counting the bytes the line was given and took.
    class Port : public DevicePort {
    public:
        int writeBytes(const char* data, int count) override;
        qint64 given = 0;
        qint64 taken = 0;
    };

private:
    enum class Awaiting { Nothing, Frame, Version };

    // What the protocol tells.
    void recordsChanged(int first) override;
    void versionReceived(const QByteArray& text) override;
    void replyTimedOut() override;
    void programNamesReceived(const ProgramNames& names) override;
    void replyRefused(const RefusedReply& reply) override;

    void opened(std::exception_ptr error);
    void interruption();
    void checkStopped();
    void onRx(int count);
    void keepVersion(const QByteArray& text);
    void takeVersion();
    void begin(Awaiting what, const QByteArray& request);
    void settle();
    bool settleOnFailure();
    void finishDrain();
    [[noreturn]] void noAnswer(int needed);
    void checkFailure();
    // After a command's frame went to the port: the line is busy for its bytes.
    void wrote();
    void waitSent(std::coroutine_handle<> job);
    void sentPoll();
    void checkSent();

    // What each answer gives the job, or the Failure it throws.
    TChannelRecord takeChannel();
    ProgramFrame takeProgram();
    QByteArray takeVersionText();
    ProgramNames takeNames();

    QString port_;
    PortMap map_; // for the message of an open that fails
    Port serial_;
    TChData chdata_{};
    bool portopen_ = false;
    Protocol protocol_;

    Awaiting awaiting_ = Awaiting::Nothing;
    QByteArray request_;  // the request now awaited, for messages
    bool settled_ = true; // the awaited request has its answer, time-out or failure
    std::coroutine_handle<> waiter_;
    bool timedOut_ = false;
    bool stopped_ = false; // an interruption ended the wait
    std::function<void(std::exception_ptr)> opening_;
    QElapsedTimer requestClock_; // since the awaited request went out
    int lastCount_ = 0;          // bytes waiting at the last event
    QString failure_;            // set by a handler; thrown to the job
    int channel_ = 0;            // the channel asked for
    TChannelRecord channelAnswer_{};
    ProgramFrame programAnswer_;
    QByteArray taken_;   // version text
    ProgramNames names_; // the answer to "!N"
    QTimer deadline_;
    QTimer silence_;
    QTimer drainPoll_;
    QElapsedTimer drainClock_;
    std::function<void()> drained_;
    QElapsedTimer lineClock_; // since the port was opened
    qint64 lineFreeNs_ = 0;   // when the last byte written will have crossed the line
    bool refused_ = false;    // the line took less than a whole frame
    std::coroutine_handle<> sentWaiter_;
    QTimer sentPoll_;
    QElapsedTimer sentClock_;
    QObject context_; // queued calls to a job die with the device
};

} // namespace ktrv2::line

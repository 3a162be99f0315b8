// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A simulated KT-RV2 on a pseudo-terminal. The program opens the slave side
// (devicePath()) as its serial port; the device reads commands from the master
// side and answers there. Runs inside the caller's Qt event loop; only the paced
// output uses a thread of its own, so that bytes leave at line rate.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "channel/record.h"

class QSocketNotifier;

namespace ktrv2::sim {

// Faults that the device can show in its replies ("#C", "#D", "#N" and the
// version text), for tests.
enum class Fault {
    None,
    NoAnswer,      // requests are acted on but never answered
    WrongLastByte, // the reply's last byte is 0x0A instead of its own
    StrayByte,     // one byte 0x00 goes out before the reply
    Split,         // the reply goes out in chunks with a pause between them
};

// Parses a fault name as the command line writes it ("none", "no-answer",
// "wrong-last-byte", "stray-byte", "split"); false for an unknown name.
bool parseFault(const QString& name, Fault& fault);

struct Program {
    TChData channels{};
    QByteArray name; // up to 16 bytes
};

class SimulatedDevice : public QObject {
    Q_OBJECT
public:
    // One byte on a 9600-baud line: start bit, 8 data bits, stop bit.
    static constexpr std::chrono::nanoseconds byteTime{1'041'667};
    static constexpr std::chrono::milliseconds frameTimeout{500};

    explicit SimulatedDevice(QObject* parent = nullptr);
    ~SimulatedDevice() override;

    // Opens the pseudo-terminal pair and starts answering. Returns false with a
    // message in *error when no pseudo-terminal can be had.
    bool start(QString* error = nullptr);
    // Closes both sides: to an open port the device has gone away.
    void stop();
    bool isRunning() const { return master_ >= 0; }
    // The path that the program opens, e.g. /dev/pts/3.
    QString devicePath() const { return slavePath_; }

    // Device state, visible to tests. `program` is what runs now (what "!R",
    // "!D", "!I", "!C", "!S" act on); `stored` are the 20 program slots.
    Program program;
    // When set, "!D" answers these records instead of program.channels, as a unit
    // whose program dump differs from its live channels; "!C" and "!I" leave it.
    std::optional<TChData> dump;
    std::array<Program, programSlotCount> stored{};
    int selectedSlot = 0;
    bool overvoltage = false;
    QByteArray versionText = QByteArrayLiteral("KT-RV2 simulator V1.00");

    // Output timing and faults; may be changed at any time.
    void setPaced(bool paced) { paced_ = paced; }
    bool paced() const { return paced_; }
    void setFault(Fault fault) { fault_ = fault; }
    Fault fault() const { return fault_; }
    void setSplit(int chunkBytes, int pauseMs);

    // When the last byte went into the line (for timing figures).
    std::chrono::steady_clock::time_point lastOutputAt() const
    {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(lastOutputAt_.load()));
    }

    // Writes bytes straight into the line, bypassing pacing and faults.
    void sendRaw(const QByteArray& bytes);

    // The "#N" answer to "!N": "#N", then for each of the 20 slots a length byte
    // and 16 name bytes (zero-filled), then CR: 343 bytes.
    QByteArray namesReply() const;
    // The "#D" answer: "#D", the 184-byte channel block of the current program,
    // the program name as a length byte and 16 bytes (zero-filled), the selected
    // slot's number, CR: 205 bytes.
    QByteArray programReply() const;

signals:
    // A whole, well-formed command frame was received and acted on.
    void commandReceived(const QByteArray& frame);

private:
    using Clock = std::chrono::steady_clock;
    struct Chunk {
        Clock::time_point due; // not before
        QByteArray bytes;
    };

    void onReadable();
    void parse(Clock::time_point arrived);
    void handle(const QByteArray& frame, Clock::time_point arrived);
    void reply(QByteArray bytes, Clock::time_point arrived);
    void queueOutput(Chunk chunk);
    void writerLoop();
    qsizetype writeSome(const char* data, qsizetype size);
    void writeAll(const char* data, qsizetype size);

    int master_ = -1;
    int slaveKeeper_ = -1; // keeps the slave open so the master never sees a hang-up
    QString slavePath_;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray in_;
    Clock::time_point lastInput_{};
    Clock::time_point lineInFree_{};  // when the incoming line is idle again (paced)
    Clock::time_point lineOutFree_{}; // when the outgoing line is idle again (paced)

    bool paced_ = false;
    Fault fault_ = Fault::None;
    int splitBytes_ = 20;
    int splitPauseMs_ = 100;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Chunk> out_;
    std::atomic<bool> stopping_{false};
    std::atomic<Clock::rep> lastOutputAt_{0};
    bool writing_ = false; // the writer thread is writing a chunk outside the lock
    std::thread writer_;
};

// The record a fresh device holds on channel `channel`.
TChannelRecord defaultRecord(int channel);

} // namespace ktrv2::sim

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The bytes a port has received and the program has not read yet, at most 4096. A
// chunk that does not fit throws away everything waiting, and reception starts again
// only after the line has been quiet: the queue never joins bytes from both sides of
// a gap in the stream, which could make a frame the device never sent. Nothing is
// reported: the reply time-out covers a frame that was lost here.
#include <QByteArray>
#include <QElapsedTimer>
#include <functional>

class QObject;

namespace ktrv2 {

class ReceiveQueue {
public:
    static constexpr int capacity = 4096;
    // Quiet time that ends the discarding after an overflow: far longer than the
    // pauses inside one burst (a USB adapter hands bytes over every 16 ms).
    static constexpr int resyncQuietMs = 100;

    enum class Added {
        queued,     // the chunk waits to be read
        discarded,  // it came while waiting for a quiet line
        overflowed, // it did not fit: it and everything waiting are gone
    };
    Added add(const QByteArray& chunk);

    // Up to count bytes, oldest first.
    int read(char* dest, int count);
    QByteArray takeAll();
    // Throws away what is waiting.
    void clear() { bytes_.clear(); }
    // Also forgets an overflow: for a port that opens or closes.
    void reset();
    int size() const { return static_cast<int>(bytes_.size()); }
    bool isEmpty() const { return bytes_.isEmpty(); }

private:
    QByteArray bytes_;
    bool resyncing_ = false;    // an overflow threw bytes away; waiting for a quiet line
    QElapsedTimer lastDropped_; // when the last discarded bytes arrived
};

// How a port raises its receive events, the same for a local and a network port: one
// at a time, never nested; bytes that arrive while the handler runs (it may wait in
// a modal box) or while a write holds events back raise the next one through the
// event loop, never in a loop here, so timers and clicks that came due meanwhile go
// first.
class RxDelivery {
public:
    struct Port {
        std::function<bool()> live;        // open and not failed
        std::function<bool()> pull;        // bytes moved into the queue: true when queued
        std::function<int()> waiting;      // bytes in the queue
        std::function<void(int)>* handler; // the port's onRxChar
        std::function<void()> settled;     // after an event, with nothing more pending
    };
    // `context` carries the queued events and must outlive this.
    RxDelivery(QObject* context, Port port);

    // Raises the event now, or notes that one is due.
    void deliver();
    // Raises it from the event loop, unless a new session began meanwhile.
    void later();
    // A new session (an open, a close): what was due is dropped.
    void restart();
    // A write waits for room: events wait until it ends.
    void hold(bool held);

    // An event is due (bytes came while none could be raised) and on its way.
    bool pending() const { return pending_; }
    void dropPending() { pending_ = false; }
    bool inHandler() const { return inHandler_; }

private:
    QObject* context_;
    Port port_;
    quint64 session_ = 0;
    bool inHandler_ = false;
    bool held_ = false;
    bool pending_ = false;
};

} // namespace ktrv2

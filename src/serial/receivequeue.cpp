// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/receivequeue.h"

#include <QObject>
#include <algorithm>
#include <cstring>

#include "channel/errors.h"

namespace ktrv2 {

ReceiveQueue::Added ReceiveQueue::add(const QByteArray& chunk)
{
    if (resyncing_) {
        // Still the burst that overflowed (or one right behind it): its start is
        // unknown, so none of it can be framed.
        if (!lastDropped_.hasExpired(resyncQuietMs)) {
            lastDropped_.start();
            return Added::discarded;
        }
        resyncing_ = false;
    }
    if (chunk.size() > capacity - bytes_.size()) {
        // Keeping the head and dropping only what does not fit would join two
        // distant parts of the stream into one seemingly valid frame.
        bytes_.clear();
        resyncing_ = true;
        lastDropped_.start();
        return Added::overflowed;
    }
    bytes_.append(chunk);
    return Added::queued;
}

int ReceiveQueue::read(char* dest, int count)
{
    const int n = std::clamp(count, 0, size());
    std::memcpy(dest, bytes_.constData(), static_cast<size_t>(n));
    bytes_.remove(0, n);
    return n;
}

QByteArray ReceiveQueue::takeAll()
{
    QByteArray all;
    all.swap(bytes_);
    return all;
}

void ReceiveQueue::reset()
{
    bytes_.clear();
    resyncing_ = false;
}

RxDelivery::RxDelivery(QObject* context, Port port) : context_(context), port_(std::move(port)) {}

void RxDelivery::deliver()
{
    if (inHandler_ || held_) {
        pending_ = true;
        return;
    }
    pending_ = false;
    if (!port_.live()) return;
    const int count = port_.waiting();
    if (count > 0 && *port_.handler) {
        inHandler_ = true;
        try {
            (*port_.handler)(count);
        } catch (...) {
            // The owner's handler reports its own errors; nothing may unwind into Qt.
            qCritical("serial receive handler threw: %s", currentExceptionMessage());
        }
        inHandler_ = false;
        // The system does not signal bytes that arrived inside the handler.
        if (port_.live() && port_.pull()) pending_ = true;
    }
    if (pending_)
        later();
    else if (port_.settled)
        port_.settled();
}

void RxDelivery::later()
{
    const quint64 session = session_;
    QMetaObject::invokeMethod(
        context_,
        [this, session] {
            if (session == session_ && pending_) deliver();
        },
        Qt::QueuedConnection);
}

void RxDelivery::restart()
{
    ++session_;
    pending_ = false;
}

void RxDelivery::hold(bool held)
{
    held_ = held;
    if (!held && pending_ && !inHandler_) later();
}

} // namespace ktrv2

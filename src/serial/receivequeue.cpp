// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/receivequeue.h"

#include <algorithm>
#include <cstring>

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

} // namespace ktrv2

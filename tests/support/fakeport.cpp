// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakeport.h"

#include <algorithm>
#include <cstring>

namespace ktrv2::test {

// Keeps a port's traffic in memory: writes append to a record, and deliver() fills a queue that
// the read methods drain. While the port is closed, writes, reads, purges and RTS changes do
// nothing; renaming or opening an open port throws SerialError. Closing leaves the queue and the
// record as they were.
void FakePort::setDeviceName(const QString& name)
{
    if (open_) throw SerialError("Can't perform this operation while port is open");
    name_ = name;
}

void FakePort::open()
{
    if (open_) throw SerialError("Can't perform this operation while port is open");
    ++openTries;
    if (missingDevices.contains(name_))
        throw SerialError("Specified device not found (" + name_.toStdString() + ").");
    open_ = true;
    rts = false;
    opened << name_;
}

void FakePort::close()
{
    if (!open_) return;
    open_ = false;
    ++closeCount;
}

bool FakePort::writeText(const QByteArray& text)
{
    if (!open_) return false;
    written += text;
    writes.push_back(text);
    return true;
}

int FakePort::writeBytes(const char* data, int count)
{
    if (!open_) return 0;
    return writeText(QByteArray(data, count)) ? count : 0;
}

int FakePort::readBytes(char* dest, int count)
{
    if (!open_) return 0;
    // With 4 bytes waiting, a request for 10 copies 4 and returns 4.
    const int n = std::min<int>(count, static_cast<int>(rxQueue.size()));
    std::memcpy(dest, rxQueue.constData(), static_cast<size_t>(n));
    rxQueue.remove(0, n);
    return n;
}

QByteArray FakePort::readWaitingText()
{
    if (!open_) return {};
    QByteArray all = rxQueue;
    rxQueue.clear();
    return all;
}

void FakePort::purgeRx()
{
    if (open_) rxQueue.clear();
}

void FakePort::setRts(bool raised)
{
    if (!open_) return;
    rts = raised;
    rtsChanges.push_back(raised);
}

// Queues even on a closed port. The count changes only what the callback is told: three bytes with
// count 1 are all queued.
void FakePort::deliver(const QByteArray& bytes, int count)
{
    rxQueue += bytes;
    if (onRxChar) onRxChar(count >= 0 ? count : static_cast<int>(rxQueue.size()));
}

void FakePort::clearRecord()
{
    // Waiting bytes, the RTS level and the open and close counts stay.
    written.clear();
    writes.clear();
    rtsChanges.clear();
}

} // namespace ktrv2::test

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/trace.h"

#include <QDateTime>

namespace ktrv2 {

namespace {

// The device's replies that start with "#" and a letter have fixed lengths; any
// other reply (the version text) ends at a CR or when the line falls silent.
qsizetype replyLength(const QByteArray& bytes)
{
    if (bytes.size() < 2 || bytes[0] != '#') return 0;
    switch (bytes[1]) {
    case 'C':
        return 50;
    case 'D':
        return 205;
    case 'N':
        return 343;
    default:
        return 0;
    }
}

} // namespace

Trace::Trace(const QString& path) : file_(path)
{
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        error_ = file_.errorString();
        return;
    }
    clock_.start();
    note(QStringLiteral("traffic trace started %1; columns: seconds, > sent / < received, "
                        "hex, text")
             .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)));
}

Trace::~Trace()
{
    flushReceived();
}

void Trace::note(const QString& text)
{
    if (!file_.isOpen()) return;
    flushReceived();
    file_.write("# " + text.toUtf8() + '\n');
    file_.flush();
}

void Trace::sent(const char* data, qsizetype count)
{
    if (!file_.isOpen() || count <= 0) return;
    flushReceived();
    writeLine(clock_.nsecsElapsed(), '>', QByteArray(data, count));
}

void Trace::received(const QByteArray& bytes)
{
    if (!file_.isOpen() || bytes.isEmpty()) return;
    const qint64 now = clock_.nsecsElapsed();
    if (!pending_.isEmpty() && now - lastRxNs_ >= silenceMs * 1'000'000) flushReceived();
    if (pending_.isEmpty()) pendingAtNs_ = now;
    pending_ += bytes;
    lastRxNs_ = now;
    // Cut off every complete reply at the front. A lone "#" may yet start a reply
    // of known length, which a CR inside its record must not cut.
    while (!(pending_.size() == 1 && pending_[0] == '#')) {
        qsizetype cut = replyLength(pending_);
        if (cut == 0) cut = pending_.indexOf('\r') + 1;
        if (cut <= 0 || cut > pending_.size()) break;
        writeLine(pendingAtNs_, '<', pending_.left(cut));
        pending_.remove(0, cut);
        pendingAtNs_ = now;
    }
}

void Trace::flushReceived()
{
    if (pending_.isEmpty()) return;
    writeLine(pendingAtNs_, '<', pending_);
    pending_.clear();
}

void Trace::writeLine(qint64 atNs, char direction, const QByteArray& bytes)
{
    QByteArray line = QByteArray::number(static_cast<double>(atNs) / 1e9, 'f', 6);
    line = line.rightJustified(11, ' ');
    line += ' ';
    line += direction;
    line += ' ';
    line += bytes.toHex(' ').toUpper();
    line += "  |";
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        line += (u >= 0x20 && u < 0x7F) ? c : '.';
    }
    line += "|\n";
    file_.write(line);
    file_.flush();
}

} // namespace ktrv2

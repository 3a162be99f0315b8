// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A record of the traffic on the serial line, for a user to send to support: every
// byte sent and received, with the time since the trace began, the direction, hex
// and printable text. Each write of the program is one line; received bytes are cut
// into the device's replies where their start tells their length, else at a CR or
// where the line fell silent.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

namespace ktrv2 {

class Trace {
public:
    // Opens (replaces) the file. On failure the trace stays closed and error() says why.
    explicit Trace(const QString& path);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    bool isOpen() const { return file_.isOpen(); }
    QString error() const { return error_; }

    void sent(const char* data, qsizetype count);
    void received(const QByteArray& bytes);
    // A line of its own that is no traffic (a port opened or closed).
    void note(const QString& text);

    // Received bytes separated by a pause at least this long belong to two lines.
    static constexpr qint64 silenceMs = 100;

private:
    void flushReceived();
    void writeLine(qint64 atNs, char direction, const QByteArray& bytes);

    QFile file_;
    QString error_;
    QElapsedTimer clock_;
    QByteArray pending_;     // received bytes not yet written as a line
    qint64 pendingAtNs_ = 0; // when the first of them arrived
    qint64 lastRxNs_ = 0;    // when the last of them arrived
};

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A TCP connection on the system's own sockets (BSD sockets, Winsock on Windows),
// watched by the Qt event loop through socket notifiers. It needs Qt Core only, so
// every build of the program reaches serial device servers, the Windows one (whose
// Qt has no network module) included.
//
// Connecting either blocks, with a time limit that covers the name lookup too, or
// goes on step by step without waiting; reading never waits and takes a bounded
// share at a time; writing queues what the socket does not take at once. The end of the connection
// is reported from the event loop, after the bytes that came before it.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace ktrv2 {

class TcpConnection {
public:
    enum class Failure { none, refused, unknownHost, timedOut, closed, other };
    struct Outcome {
        Failure failure = Failure::none;
        QString text; // the system's words, for `other` (and a reset for `closed`)
        bool ok() const { return failure == Failure::none; }
    };

    TcpConnection();
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Looks HOST up and connects to PORT, trying each of its addresses, for up to
    // timeoutMs in all. Whatever was connected before is dropped first.
    Outcome connectTo(const QString& host, quint16 port, int timeoutMs);

    // The same without waiting: progress() tells how far it has come, each call
    // moving it on; after `failed`, lastFailure() tells why.
    enum class Progress { idle, pending, connected, failed };
    void startConnect(const QString& host, quint16 port);
    Progress progress();
    Outcome lastFailure() const;

    bool isConnected() const;
    // The bytes that have arrived, at most readLimit, without waiting: a server that
    // sends without pause cannot hold the program in one call or fill its memory;
    // the rest is announced again by onReadable. An end of the connection found here
    // is reported through onLost from the event loop.
    static constexpr int readLimit = 16384;
    QByteArray read();
    // Waits up to ms for bytes to read or for the end of the connection.
    bool waitReadable(int ms);
    // Sends, queuing what the socket does not take at once. Nothing when not connected.
    void write(const QByteArray& bytes);
    // Bytes written but not yet taken by the system.
    qint64 bytesToWrite() const;
    // Sends what is queued, ends the connection and waits for the server to end its
    // side, for up to ms in all; then lets go of the socket.
    void close(int ms);
    // Lets go at once; nothing more is reported.
    void abort();

    // Raised from the event loop while connected: bytes can be read.
    std::function<void()> onReadable;
    // Raised once from the event loop when the connection ends by itself.
    std::function<void(const Outcome&)> onLost;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Serial device servers that misbehave, on 127.0.0.1, served by the test's own
// event loop: what a program on the other end must survive without stalling,
// growing or giving a wrong answer.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ktrv2::test {

enum class Misbehaviour {
    floods,       // sends 0xFF without pause (until told to be quiet), never reads
    neverAccepts, // its queue of connections is full: connecting never ends
    acceptsAndCloses,
    trickles,    // a byte a second, never anything whole
    telnetNoise, // option talk that leads nowhere and subnegotiations without end
};

class BadServer {
public:
    static constexpr int floodChunk = 65536;

    explicit BadServer(Misbehaviour kind) : kind_(kind)
    {
        if (kind == Misbehaviour::neverAccepts) {
            listenWithoutAccepting();
            return;
        }
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection())
                serve(client);
        });
    }
    ~BadServer()
    {
        for (int fd : fds_)
            ::close(fd);
    }
    BadServer(const BadServer&) = delete;
    BadServer& operator=(const BadServer&) = delete;

    quint16 port() const { return port_ ? port_ : server_.serverPort(); }
    QString url(const char* scheme = "rfc2217") const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port());
    }
    // Stops sending (floods, trickles, noise); the connection stays.
    void quiet() { quiet_ = true; }
    void sendToAll(const QByteArray& bytes)
    {
        for (const QPointer<QTcpSocket>& c : clients_)
            if (c) c->write(bytes);
    }

private:
    void listenWithoutAccepting()
    {
        // Linux completes handshakes for the listen queue by itself; with that queue
        // full, further connections stay half-open until the client gives up.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), size);
        ::listen(listener, 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        fds_ << listener;
        for (int k = 0; k < 3; ++k) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&a), size);
            fds_ << filler;
        }
    }

    void serve(QTcpSocket* client)
    {
        QPointer<QTcpSocket> c(client);
        switch (kind_) {
        case Misbehaviour::acceptsAndCloses:
            client->close();
            client->deleteLater();
            return;
        case Misbehaviour::floods: {
            const auto more = [this, c] {
                if (!c || c->bytesToWrite() > floodChunk) return;
                if (quiet_) return;
                c->write(QByteArray(floodChunk, '\xFF'));
            };
            QObject::connect(client, &QTcpSocket::bytesWritten, client, more);
            more();
            break;
        }
        case Misbehaviour::trickles:
        case Misbehaviour::telnetNoise: {
            auto* timer = new QTimer(client);
            QObject::connect(timer, &QTimer::timeout, client, [this, c] {
                if (!c || quiet_) return;
                if (kind_ == Misbehaviour::trickles) {
                    c->write("K");
                    return;
                }
                // WILL and WONT by turns for every option, and a subnegotiation that
                // is opened and never closed.
                QByteArray noise;
                for (int option = 0; option < 256; ++option)
                    noise += QByteArray("\xFF\xFB", 2) + char(option) + QByteArray("\xFF\xFC", 2) +
                             char(option);
                noise += QByteArray("\xFF\xFA\x2C\x65", 4) + QByteArray(4096, 'x');
                if (c->bytesToWrite() < floodChunk) c->write(noise);
            });
            timer->start(kind_ == Misbehaviour::trickles ? 1000 : 1);
            break;
        }
        case Misbehaviour::neverAccepts:
            break;
        }
        clients_ << c;
    }

    Misbehaviour kind_;
    QTcpServer server_;
    quint16 port_ = 0;
    QList<int> fds_;
    QList<QPointer<QTcpSocket>> clients_;
    bool quiet_ = false;
};

} // namespace ktrv2::test

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Winsock's headers must come before anything that may bring in windows.h.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "serial/tcpconnection.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QUrl>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "serial/systemerror.h"

namespace ktrv2 {

namespace {

// ---- What differs between the two socket interfaces ----

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket noSocket = INVALID_SOCKET;
constexpr int sendFlags = 0;

int socketError()
{
    return WSAGetLastError();
}
bool wouldBlock(int e)
{
    return e == WSAEWOULDBLOCK;
}
bool connectPending(int e)
{
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS;
}
bool interrupted(int e)
{
    return e == WSAEINTR;
}
bool refused(int e)
{
    return e == WSAECONNREFUSED;
}
bool resetByPeer(int e)
{
    return e == WSAECONNRESET || e == WSAECONNABORTED;
}
bool unknownHost(int e)
{
    return e == WSAHOST_NOT_FOUND || e == WSANO_DATA || e == WSANO_RECOVERY;
}
QString lookupErrorText(int e, int)
{
    return systemErrorText(e);
}
void closeSocket(Socket s)
{
    ::closesocket(s);
}
void shutdownSending(Socket s)
{
    ::shutdown(s, SD_SEND);
}
Socket newSocket(int family)
{
    return ::socket(family, SOCK_STREAM, IPPROTO_TCP);
}
bool setNonBlocking(Socket s)
{
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
int sendSome(Socket s, const char* data, qsizetype count)
{
    return ::send(s, data, static_cast<int>(std::min<qsizetype>(count, 1 << 20)), sendFlags);
}

void acknowledgeAtOnce(Socket) {}

// Winsock is started once, for the life of the program.
void startSockets()
{
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    Q_UNUSED(started);
}

// Waits for the socket to be readable (or writable), or to fail. select(), not
// WSAPoll(): Windows' WSAPoll does not report a connection that failed.
int waitSocket(Socket s, bool forWrite, int ms)
{
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &tv);
}
#else
using Socket = int;
constexpr Socket noSocket = -1;
// A server that has gone must not end the program with SIGPIPE.
constexpr int sendFlags = MSG_NOSIGNAL;

int socketError()
{
    return errno;
}
bool wouldBlock(int e)
{
    return e == EAGAIN || e == EWOULDBLOCK;
}
bool connectPending(int e)
{
    return e == EINPROGRESS;
}
bool interrupted(int e)
{
    return e == EINTR;
}
bool refused(int e)
{
    return e == ECONNREFUSED;
}
bool resetByPeer(int e)
{
    return e == ECONNRESET || e == EPIPE;
}
bool unknownHost(int e)
{
    return e == EAI_NONAME || e == EAI_FAIL
#ifdef EAI_NODATA
           || e == EAI_NODATA
#endif
        ;
}
QString lookupErrorText(int e, int systemError)
{
    return e == EAI_SYSTEM ? systemErrorText(systemError)
                           : stripSystemText(QString::fromLocal8Bit(::gai_strerror(e)));
}
void closeSocket(Socket s)
{
    ::close(s);
}
void shutdownSending(Socket s)
{
    ::shutdown(s, SHUT_WR);
}
Socket newSocket(int family)
{
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}
bool setNonBlocking(Socket s)
{
    const int flags = ::fcntl(s, F_GETFL);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
qsizetype sendSome(Socket s, const char* data, qsizetype count)
{
    return ::send(s, data, static_cast<size_t>(count), sendFlags);
}
void startSockets() {}

// A server that sends an answer in several small writes without TCP_NODELAY holds
// each one back until the one before is acknowledged; Linux acknowledges after up to
// 40 ms unless told otherwise, each time again.
void acknowledgeAtOnce(Socket s)
{
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

int waitSocket(Socket s, bool forWrite, int ms)
{
    pollfd p{s, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, ms);
}
#endif

// Waits as above for up to `ms`, through interruptions by signals.
bool waitReady(Socket s, bool forWrite, int ms)
{
    const QDeadlineTimer deadline(std::max(ms, 0));
    for (;;) {
        const int n = waitSocket(s, forWrite, static_cast<int>(deadline.remainingTime()));
        if (n > 0) return true;
        if (n == 0 || !interrupted(socketError())) return n < 0; // an error: let the call say it
    }
}

// The error a connection attempt ended with (0: connected).
int pendingError(Socket s)
{
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        return socketError();
    return error;
}

// A name lookup. Numeric addresses are taken at once; a host name is looked up on a
// thread of its own, as the system's lookup cannot be given a time limit. The
// thread keeps the lookup alive should nobody wait for it any more.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int error = 0;       // getaddrinfo()'s
    int systemError = 0; // the lookup thread's errno, for EAI_SYSTEM
    addrinfo* addresses = nullptr;
    ~Lookup()
    {
        if (addresses) ::freeaddrinfo(addresses);
    }
};

std::shared_ptr<Lookup> startLookup(const QString& host, quint16 port)
{
    startSockets();
    auto lookup = std::make_shared<Lookup>();
    const std::string name = host.toStdString();
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &lookup->addresses) == 0) {
        lookup->done = true;
        return lookup;
    }
    lookup->addresses = nullptr;
    hints.ai_flags = AI_NUMERICSERV;
    // A name with letters beyond ASCII is looked up in its ASCII form.
    const QByteArray ace = QUrl::toAce(host);
    const std::string asciiName = ace.isEmpty() ? name : ace.toStdString();
    std::thread([lookup, asciiName, service, hints] {
        addrinfo* found = nullptr;
        const int error = ::getaddrinfo(asciiName.c_str(), service.c_str(), &hints, &found);
        const int systemError = lastSystemError();
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->addresses = error == 0 ? found : nullptr;
        lookup->error = error;
        lookup->systemError = systemError;
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();
    return lookup;
}

// True once the lookup has ended, waiting up to ms for it.
bool lookupDone(Lookup& lookup, int ms)
{
    std::unique_lock<std::mutex> lock(lookup.mutex);
    return lookup.finished.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                                    [&lookup] { return lookup.done; });
}

TcpConnection::Outcome failure(TcpConnection::Failure kind, const QString& text = {})
{
    return {kind, text};
}

TcpConnection::Outcome socketFailure(int error)
{
    if (refused(error)) return failure(TcpConnection::Failure::refused);
    return failure(TcpConnection::Failure::other, systemErrorText(error));
}

} // namespace

struct TcpConnection::Impl {
    TcpConnection* owner = nullptr;
    Socket socket = noSocket;
    bool connected = false;
    QByteArray pending; // written, not yet taken by the system
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    QObject context; // receives the queued report of the end
    quint64 generation = 0;

    // startConnect()'s state
    std::shared_ptr<Lookup> lookup;
    const addrinfo* next = nullptr; // the address to try after the current one
    bool trying = false;
    Outcome lastFailure;

    void drop()
    {
        ++generation; // a queued report of this connection's end is dropped
        readable.reset();
        writable.reset();
        if (socket != noSocket) closeSocket(socket);
        socket = noSocket;
        connected = false;
        pending.clear();
        lookup.reset();
        next = nullptr;
        trying = false;
    }

    // Starts connecting to one address; false when that failed at once. The attempt
    // ends when the socket turns writable (finishAttempt), even if it connected at once.
    bool begin(const addrinfo* a)
    {
        socket = newSocket(a->ai_family);
        if (socket == noSocket) {
            lastFailure = socketFailure(socketError());
            return false;
        }
        // The device answers every request at once; a frame must not wait for more
        // bytes to fill a packet.
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on);
        if (!setNonBlocking(socket)) {
            lastFailure = socketFailure(socketError());
            closeSocket(socket);
            socket = noSocket;
            return false;
        }
        trying = true;
        if (::connect(socket, a->ai_addr, static_cast<socklen_t>(a->ai_addrlen)) == 0) return true;
        const int error = socketError();
        if (connectPending(error) || interrupted(error)) return true;
        lastFailure = socketFailure(error);
        abandon();
        return false;
    }

    // A connection attempt that is under way has ended: 0 connected, else its error.
    void finishAttempt(int error)
    {
        trying = false;
        if (error == 0) {
            established();
            return;
        }
        lastFailure = socketFailure(error);
        closeSocket(socket);
        socket = noSocket;
    }

    void abandon()
    {
        trying = false;
        if (socket != noSocket) closeSocket(socket);
        socket = noSocket;
    }

    void established()
    {
        connected = true;
        lookup.reset();
        next = nullptr;
        readable =
            std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), QSocketNotifier::Read);
        QObject::connect(readable.get(), &QSocketNotifier::activated, &context, [this] {
            if (connected && owner->onReadable) owner->onReadable();
        });
        writable =
            std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), QSocketNotifier::Write);
        writable->setEnabled(false);
        QObject::connect(writable.get(), &QSocketNotifier::activated, &context,
                         [this] { sendPending(); });
    }

    void sendPending()
    {
        while (connected && !pending.isEmpty()) {
            const auto n = sendSome(socket, pending.constData(), pending.size());
            if (n > 0) {
                pending.remove(0, n);
                continue;
            }
            const int error = socketError();
            if (n < 0 && interrupted(error)) continue;
            if (n < 0 && wouldBlock(error)) break;
            ended(error);
            return;
        }
        if (writable) writable->setEnabled(connected && !pending.isEmpty());
    }

    // The connection has ended (error 0: the server closed it). Reported once, from
    // the event loop, unless the connection is dropped before.
    void ended(int error)
    {
        if (!connected) return;
        connected = false;
        pending.clear();
        if (readable) readable->setEnabled(false);
        if (writable) writable->setEnabled(false);
        const Outcome why =
            error == 0 || resetByPeer(error)
                ? failure(Failure::closed, error ? systemErrorText(error) : QString())
                : failure(Failure::other, systemErrorText(error));
        const quint64 current = generation;
        QMetaObject::invokeMethod(
            &context,
            [this, current, why] {
                if (current == generation && owner->onLost) owner->onLost(why);
            },
            Qt::QueuedConnection);
    }
};

TcpConnection::TcpConnection() : d_(std::make_unique<Impl>())
{
    d_->owner = this;
}

TcpConnection::~TcpConnection()
{
    d_->drop();
}

TcpConnection::Outcome TcpConnection::connectTo(const QString& host, quint16 port, int timeoutMs)
{
    d_->drop();
    const QDeadlineTimer deadline(timeoutMs);
    const std::shared_ptr<Lookup> lookup = startLookup(host, port);
    if (!lookupDone(*lookup, static_cast<int>(deadline.remainingTime())))
        return failure(Failure::timedOut);
    if (lookup->error != 0)
        return unknownHost(lookup->error)
                   ? failure(Failure::unknownHost)
                   : failure(Failure::other, lookupErrorText(lookup->error, lookup->systemError));
    d_->lastFailure = failure(Failure::unknownHost);
    for (const addrinfo* a = lookup->addresses; a; a = a->ai_next) {
        if (!d_->begin(a)) continue;
        if (!waitReady(d_->socket, true, static_cast<int>(deadline.remainingTime()))) {
            d_->abandon();
            return failure(Failure::timedOut);
        }
        d_->finishAttempt(pendingError(d_->socket));
        if (d_->connected) break;
        if (deadline.hasExpired()) return failure(Failure::timedOut);
    }
    return d_->connected ? Outcome{} : d_->lastFailure;
}

void TcpConnection::startConnect(const QString& host, quint16 port)
{
    d_->drop();
    d_->lastFailure = failure(Failure::unknownHost);
    d_->lookup = startLookup(host, port);
}

TcpConnection::Progress TcpConnection::progress()
{
    Impl& d = *d_;
    if (d.connected) return Progress::connected;
    if (d.trying) {
        if (!waitReady(d.socket, true, 0)) return Progress::pending;
        d.finishAttempt(pendingError(d.socket));
        if (d.connected) return Progress::connected;
    } else if (!d.lookup) {
        return Progress::idle;
    } else if (!d.next) {
        // Still looking the name up, or just done.
        if (!lookupDone(*d.lookup, 0)) return Progress::pending;
        if (d.lookup->error != 0 || !d.lookup->addresses) {
            const int error = d.lookup->error;
            if (error != 0 && !unknownHost(error))
                d.lastFailure =
                    failure(Failure::other, lookupErrorText(error, d.lookup->systemError));
            d.lookup.reset();
            return Progress::failed;
        }
        d.next = d.lookup->addresses;
    }
    // The next address, if any is left.
    while (d.next) {
        const addrinfo* a = d.next;
        d.next = a->ai_next;
        if (d.begin(a)) return Progress::pending;
    }
    d.lookup.reset();
    return Progress::failed;
}

TcpConnection::Outcome TcpConnection::lastFailure() const
{
    return d_->lastFailure;
}

bool TcpConnection::isConnected() const
{
    return d_->connected;
}

QByteArray TcpConnection::read()
{
    QByteArray in;
    while (d_->connected && in.size() < readLimit) {
        char buffer[4096];
        const auto n = ::recv(d_->socket, buffer, sizeof buffer, 0);
        if (n > 0) {
            in.append(buffer, static_cast<qsizetype>(n));
            acknowledgeAtOnce(d_->socket);
            continue;
        }
        const int error = n == 0 ? 0 : socketError();
        if (n < 0 && interrupted(error)) continue;
        if (n < 0 && wouldBlock(error)) break;
        d_->ended(error);
    }
    return in;
}

bool TcpConnection::waitReadable(int ms)
{
    return d_->connected && waitReady(d_->socket, false, ms);
}

void TcpConnection::write(const QByteArray& bytes)
{
    if (!d_->connected || bytes.isEmpty()) return;
    d_->pending.append(bytes);
    d_->sendPending();
}

qint64 TcpConnection::bytesToWrite() const
{
    return d_->pending.size();
}

void TcpConnection::close(int ms)
{
    Impl& d = *d_;
    if (d.connected) {
        const QDeadlineTimer deadline(ms);
        while (d.connected && !d.pending.isEmpty() && !deadline.hasExpired()) {
            if (!waitReady(d.socket, true, static_cast<int>(deadline.remainingTime()))) break;
            d.sendPending();
        }
        // Our end first, then the server's: closing with its bytes unread would reset
        // the connection, and what we sent last could be lost on the way.
        shutdownSending(d.socket);
        while (d.connected && !deadline.hasExpired() &&
               waitReady(d.socket, false, static_cast<int>(deadline.remainingTime())))
            read();
    }
    d.drop();
}

void TcpConnection::abort()
{
    d_->drop();
}

} // namespace ktrv2

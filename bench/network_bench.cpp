// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Network port figures: `ktrv2 load FILE --verify` into 1 and 16 paced simulators
// (`ktrv2-sim --paced`) through Debian's ser2net on 127.0.0.1, by RFC 2217 and by raw
// TCP, next to the same through the simulators' own pseudo-terminals: the whole ktrv2
// process, start to exit. Then servers that misbehave: a production line over N
// servers that accept and stay silent plus one good device (the good unit's seconds
// against the good device alone, and the run's time against the open's 3 s), and the
// peak memory against a server that floods next to that against a good device.
// Needs ser2net (scripts/setup.sh installs it).
// Usage: ktrv2-bench-network [runs per figure]
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/cli_runs.h"

using namespace ktrv2;
using namespace ktrv2::bench;

namespace {
constexpr int deviceCount = 16;

// A listening socket on 127.0.0.1 that never accepts: the system completes each
// connection for its queue, and nothing is ever said on it.
struct SilentServer {
    int fd = -1;
    quint16 port = 0;
    SilentServer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), size);
        ::listen(fd, 64);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
};

// Accepts connections one after another and sends 0xFF to each without pause.
class FloodServer {
public:
    FloodServer() : thread_([this] { run(); }) {}
    ~FloodServer()
    {
        stop_ = true;
        ::shutdown(listener_.fd, SHUT_RDWR);
        thread_.join();
    }
    FloodServer(const FloodServer&) = delete;
    FloodServer& operator=(const FloodServer&) = delete;
    quint16 port() const { return listener_.port; }

private:
    void run()
    {
        const std::vector<char> chunk(65536, '\xFF');
        while (!stop_) {
            const int client = ::accept(listener_.fd, nullptr, nullptr);
            if (client < 0) return;
            while (!stop_ && ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            }
            ::close(client);
        }
    }
    SilentServer listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The seconds the report gives the unit on `port`.
double unitSeconds(const QString& report, const QString& port)
{
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QJsonValue& u : QJsonDocument::fromJson(f.readAll())["units"].toArray())
        if (u["port"].toString() == port) return u["seconds"].toDouble() * 1000.0;
    return -1;
}

// N silent servers and one good device in one run, against the good device alone.
int silentServersFigures(const QString& good, const QString& file, const QTemporaryDir& dir,
                         int runs)
{
    std::printf("\nktrv2 load FILE --verify on one paced device beside N servers that accept "
                "and stay silent, %d runs each\n\n",
                runs);
    std::printf("%8s %16s %16s %12s %14s\n", "silent", "good unit ms", "alone ms", "x alone",
                "whole run ms");
    const QString report = dir.filePath("silent.json");
    double alone = 0;
    for (const int n : {0, 4, 16}) {
        std::vector<std::unique_ptr<SilentServer>> servers;
        QStringList args{QStringLiteral(KTRV2_CLI)};
        for (int k = 0; k < n; ++k) {
            servers.push_back(std::make_unique<SilentServer>());
            args << QStringLiteral("-p")
                 << QStringLiteral("rfc2217://127.0.0.1:%1").arg(servers.back()->port);
        }
        args << QStringLiteral("-p") << good << QStringLiteral("load") << file
             << QStringLiteral("--verify") << QStringLiteral("--report") << report;
        std::vector<double> unit, whole;
        for (int r = 0; r < runs; ++r) {
            QFile::remove(report);
            const Run run = spawn(args);
            const double ms = unitSeconds(report, good);
            if (ms < 0) {
                std::fprintf(stderr, "%d silent servers: no report\n", n);
                return 1;
            }
            unit.push_back(ms);
            whole.push_back(run.ms);
        }
        if (n == 0) alone = median(unit);
        std::printf("%8d %16.1f %16.1f %11.3fx %14.1f\n", n, median(unit), alone,
                    median(unit) / alone, median(whole));
    }
    std::printf("\ngoal: the good unit within 1.1x of the device alone; the run ends once "
                "the silent ones fail at their 3 s\n");
    return 0;
}

// Peak memory of `ktrv2 version` against a flooding server and against a good device.
void floodFigures(const QString& good)
{
    FloodServer flood;
    const Run flooded = spawn({QStringLiteral(KTRV2_CLI), QStringLiteral("-p"),
                               QStringLiteral("rfc2217://127.0.0.1:%1").arg(flood.port()),
                               QStringLiteral("version")});
    const Run calm =
        spawn({QStringLiteral(KTRV2_CLI), QStringLiteral("-p"), good, QStringLiteral("version")});
    std::printf("\nktrv2 version, peak memory: against a server that floods %ld KB (%.0f ms, "
                "exit %d), against a good device %ld KB\n",
                flooded.peakKb, flooded.ms, flooded.code, calm.peakKb);
    std::printf("goal: within a few MB of each other; the flooded open ends at its 3 s\n");
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString ser2net =
        QStandardPaths::findExecutable("ser2net", {"/usr/sbin", "/usr/local/sbin", "/sbin"});
    if (ser2net.isEmpty()) {
        std::fprintf(stderr, "ser2net is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }

    PacedSimulators sims;
    if (!sims.start(deviceCount)) return 1;
    const QStringList& paths = sims.paths;

    // Free ports, all held until every one is chosen, for an RFC 2217 and a raw
    // accepter per device.
    QTemporaryDir dir;
    std::vector<quint16> telnetPorts, rawPorts;
    {
        std::vector<std::unique_ptr<QTcpServer>> held;
        for (int k = 0; k < 2 * deviceCount; ++k) {
            held.push_back(std::make_unique<QTcpServer>());
            held.back()->listen(QHostAddress::LocalHost, 0);
            (k < deviceCount ? telnetPorts : rawPorts).push_back(held.back()->serverPort());
        }
    }
    QFile config(dir.filePath("ser2net.yaml"));
    if (!config.open(QIODevice::WriteOnly)) return 1;
    for (int k = 0; k < deviceCount; ++k) {
        const auto entry = [&](const char* accepter, quint16 port, const char* tag) {
            config.write(QStringLiteral("connection: &%1%2\n  accepter: %3,127.0.0.1,%4\n"
                                        "  connector: serialdev,%5,9600n81,local\n")
                             .arg(tag)
                             .arg(k)
                             .arg(accepter)
                             .arg(port)
                             .arg(paths[k])
                             .toUtf8());
        };
        entry("telnet(rfc2217),tcp", telnetPorts[static_cast<std::size_t>(k)], "t");
        entry("tcp", rawPorts[static_cast<std::size_t>(k)], "r");
    }
    config.close();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(ser2net, {"-n", "-u", "-c", config.fileName(), "-P", dir.filePath("pid")});
    if (!server.waitForStarted(5000)) return 1;
    QThread::msleep(500); // listening by then

    const QString file = writeLoadFile(dir);

    std::printf("ktrv2 load FILE --verify, devices paced at 9600 baud, ser2net on 127.0.0.1, "
                "%d runs each\n\n",
                runs);
    std::printf("%8s %-10s %12s %12s %12s\n", "devices", "port", "median ms", "fastest ms",
                "x local");
    int status = 0;
    for (const int n : {1, deviceCount}) {
        double local = 0;
        for (const char* form : {"local", "rfc2217", "socket"}) {
            QStringList args{QStringLiteral(KTRV2_CLI)};
            for (int k = 0; k < n; ++k) {
                const auto i = static_cast<std::size_t>(k);
                const QString form_ = QString::fromLatin1(form);
                args << QStringLiteral("-p")
                     << (form_ == "local"
                             ? paths[k]
                             : QStringLiteral("%1://127.0.0.1:%2")
                                   .arg(form_)
                                   .arg(form_ == "rfc2217" ? telnetPorts[i] : rawPorts[i]));
            }
            args << QStringLiteral("load") << file << QStringLiteral("--verify");
            std::vector<double> times;
            for (int r = 0; r < runs; ++r) {
                // The server lets go of a device a moment after a connection ends.
                QThread::msleep(200);
                const Run run = spawn(args);
                if (run.code != 0) {
                    std::fprintf(stderr, "%d devices, %s: ktrv2 failed\n", n, form);
                    status = 1;
                    break;
                }
                times.push_back(run.ms);
            }
            if (times.empty()) continue;
            const double med = median(times);
            if (local == 0) local = med;
            std::printf("%8d %-10s %12.1f %12.1f %11.3fx\n", n, form, med,
                        *std::min_element(times.begin(), times.end()), med / local);
        }
    }
    std::printf("\ngoal: a network port within 1.05x of a local one\n");
    QThread::msleep(200);
    if (silentServersFigures(paths[0], file, dir, runs) != 0) status = 1;
    floodFigures(paths[0]);

    server.terminate();
    server.waitForFinished(5000);
    return status;
}

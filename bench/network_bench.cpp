// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Network port figures: `ktrv2 load FILE --verify` into 1 and 16 paced simulators
// (`ktrv2-sim --paced`) through Debian's ser2net on 127.0.0.1, by RFC 2217 and by raw
// TCP, next to the same through the simulators' own pseudo-terminals: the whole ktrv2
// process, start to exit. Needs ser2net (scripts/setup.sh installs it).
// Usage: ktrv2-bench-network [runs per figure]
#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/cli_runs.h"

using namespace ktrv2;
using namespace ktrv2::bench;

namespace {
constexpr int deviceCount = 16;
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

    server.terminate();
    server.waitForFinished(5000);
    return status;
}

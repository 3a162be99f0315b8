// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Network port figures: `ktrv2 load FILE --verify` into 1 and 16 paced simulators
// (`ktrv2-sim --paced`) through Debian's ser2net on 127.0.0.1, by RFC 2217 and by raw
// TCP, next to the same through the simulators' own pseudo-terminals: the whole ktrv2
// process, start to exit. Needs ser2net (scripts/setup.sh installs it).
// Usage: ktrv2-bench-network [runs per figure]
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "programs/settingsfile.h"
#include "simulator/simulateddevice.h"

using namespace ktrv2;

namespace {

constexpr int deviceCount = 16;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One ktrv2 run to its end, output thrown away: milliseconds, or -1 when it failed.
double timed(const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(KTRV2_CLI), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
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

    std::vector<std::unique_ptr<QProcess>> sims;
    QStringList paths;
    for (int k = 0; k < deviceCount; ++k) {
        auto sim = std::make_unique<QProcess>();
        sim->start(QStringLiteral(KTRV2_SIM), {QStringLiteral("--paced")});
        if (!sim->waitForStarted(5000) || !sim->waitForReadyRead(5000)) {
            std::fprintf(stderr, "ktrv2-sim did not start\n");
            return 1;
        }
        paths << QString::fromLocal8Bit(sim->readLine()).trimmed();
        sims.push_back(std::move(sim));
    }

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

    // A file that differs from what the devices hold, so each load changes them.
    const QString file = dir.filePath(QStringLiteral("bench.KTR"));
    TChData chdata{};
    for (int ch = 0; ch < channelCount; ++ch) {
        chdata[static_cast<std::size_t>(ch)] = sim::defaultRecord(ch);
        chdata[static_cast<std::size_t>(ch)].current = static_cast<std::uint16_t>(1000 + ch);
    }
    saveSettingsFile(file, makeSettingsRecord(chdata, "bench"));

    std::printf("ktrv2 load FILE --verify, devices paced at 9600 baud, ser2net on 127.0.0.1, "
                "%d runs each\n\n",
                runs);
    std::printf("%8s %-10s %12s %12s %12s\n", "devices", "port", "median ms", "fastest ms",
                "x local");
    int status = 0;
    for (const int n : {1, deviceCount}) {
        double local = 0;
        for (const char* form : {"local", "rfc2217", "socket"}) {
            QStringList args;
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
                const double ms = timed(args);
                if (ms < 0) {
                    std::fprintf(stderr, "%d devices, %s: ktrv2 failed\n", n, form);
                    status = 1;
                    break;
                }
                times.push_back(ms);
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
    for (auto& sim : sims) {
        sim->terminate();
        sim->waitForFinished(5000);
    }
    return status;
}

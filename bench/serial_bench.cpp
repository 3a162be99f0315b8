// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Serial-layer figures against the simulated device on a pseudo-terminal:
//  (a) "Read channel data" round trip with the device paced at 9600 baud,
//  (b) the receive path alone: last byte of a "#C" frame in the line until the
//      receiver has stored the record,
//  (c) CPU time with an open port and no traffic,
//  (d) an unsolicited "#C" that flips a 4-20mA switch until "!I" is on the line, the
//      set-up program next to a bare QSerialPort program (reply_latency.cpp).
// Usage: ktrv2-bench-serial [round trips] [idle seconds] [frames for (d)]
//        ktrv2-bench-serial --reply [frames]   (d) alone
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

#include "bench/reply_latency.h"
#include "boundary/boundary.h"
#include "protocol/protocol.h"
#include "serial/systemserialport.h"
#include "simulator/simulateddevice.h"
#include "tests/support/protocolhooks.h"

using namespace ktrv2;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const auto i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

double cpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs the event loop until done() or the time-out; false on time-out. The loop
// sleeps between events (a polling wait would compete with the device for CPU);
// `wake` is called by whatever may have made done() true.
std::function<void()> wake;

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done()) return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    wake = [&] {
        if (done()) loop.quit();
    };
    timeout.start(timeoutMs);
    loop.exec();
    wake = nullptr;
    return done();
}

struct Rig {
    sim::SimulatedDevice device;
    SystemSerialPort port;
    TChData chdata{};
    bool portopen = false;
    test::ListenerHooks hooks;
    Protocol proto{port, chdata, portopen, &hooks};
    int stored = 0;
    Clock::time_point storedAt;
    int timeouts = 0;

    bool open()
    {
        QString error;
        if (!device.start(&error)) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
            return false;
        }
        PortMap map;
        map.map(1, device.devicePath());
        port.setPortMap(map);
        port.setDeviceName(QStringLiteral("COM1"));
        port.onRxChar = [this](int count) { runUserAction([&] { proto.VaComm1RxChar(count); }); };
        hooks.onRecords = [this](int) {
            storedAt = Clock::now();
            ++stored;
            if (wake) wake();
        };
        hooks.onTimeout = [this] { ++timeouts; };
        try {
            port.open();
        } catch (const SerialError& e) {
            std::fprintf(stderr, "open: %s\n", e.what());
            return false;
        }
        portopen = true;
        return true;
    }
};

void report(const char* what, const std::vector<double>& v)
{
    std::printf("  %-28s median %8.3f ms   p99 %8.3f ms   (n = %zu)\n", what, percentile(v, 0.5),
                percentile(v, 0.99), v.size());
}

} // namespace

// (a) to (c): the serial layer alone, in this process.
int busFigures(int argc, char** argv)
{
    const int trips = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const double lineMs = 54 * 10 * 1000.0 / 9600; // "!R" 4 bytes + "#C" 50 bytes

    {
        Rig rig;
        if (!rig.open()) return 1;
        rig.device.setPaced(true);
        std::vector<double> trip;
        std::vector<double> over;
        std::vector<double> late;
        std::vector<double> receive;
        for (int i = 0; i < trips; ++i) {
            const int before = rig.stored;
            const Clock::time_point t0 = Clock::now();
            runUserAction([&] { rig.proto.sendchrq(i % channelCount); });
            if (!runUntil([&] { return rig.stored > before; }, 2000)) {
                std::fprintf(stderr, "round trip %d: no reply\n", i);
                return 1;
            }
            trip.push_back(ms(rig.storedAt - t0));
            over.push_back(trip.back() - lineMs);
            const Clock::time_point lastByte = rig.device.lastOutputAt();
            late.push_back(ms(lastByte - t0) - lineMs);
            receive.push_back(ms(rig.storedAt - lastByte));
        }
        std::printf("(a) Read channel data, device paced at 9600 baud (line alone %.2f ms)\n",
                    lineMs);
        report("round trip", trip);
        report("overhead above line time", over);
        std::printf("  of which:\n");
        report("  device's last byte late", late);
        report("  last byte to stored", receive);
        std::printf("  target: median overhead <= 1 ms\n");
    }

    {
        Rig rig;
        if (!rig.open()) return 1;
        // One request puts the receiver into channel reception; it stays there,
        // so every further whole frame is stored.
        runUserAction([&] { rig.proto.sendchrq(0); });
        if (!runUntil([&] { return rig.stored == 1; }, 2000)) return 1;
        QByteArray frame("#C2");
        frame.append(reinterpret_cast<const char*>(&rig.device.program.channels[2]),
                     sizeof(TChannelRecord));
        frame.append('\r');
        std::vector<double> lat;
        for (int i = 0; i < 2000; ++i) {
            const int before = rig.stored;
            rig.device.sendRaw(frame);
            const Clock::time_point t0 = Clock::now();
            if (!runUntil([&] { return rig.stored > before; }, 2000)) {
                std::fprintf(stderr, "frame %d not stored\n", i);
                return 1;
            }
            lat.push_back(ms(rig.storedAt - t0));
        }
        std::printf(
            "(b) Unpaced: last byte of a \"#C\" frame written until the record is stored\n");
        report("latency", lat);
        std::printf("  target: median <= 0.5 ms\n");
    }

    {
        Rig rig;
        if (!rig.open()) return 1;
        const double cpu0 = cpuMs();
        QTimer stop;
        stop.setSingleShot(true);
        QEventLoop loop;
        QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
        stop.start(idleSeconds * 1000);
        loop.exec();
        const double used = cpuMs() - cpu0;
        std::printf("(c) Open port, no traffic, %d s: CPU time %.1f ms (whole process, simulator "
                    "included)\n",
                    idleSeconds, used);
        std::printf("  target: <= %.0f ms\n", 20.0 * idleSeconds / 10);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (const int code = bench::replyLatencyChild(argc, argv); code >= 0) return code;
    const bool replyOnly = argc > 1 && std::strcmp(argv[1], "--reply") == 0;
    const int framesArg = replyOnly ? 2 : 3;
    const int replyFrames = argc > framesArg ? std::max(10, std::atoi(argv[framesArg])) : 100;
    if (!replyOnly) {
        QCoreApplication app(argc, argv);
        if (const int code = busFigures(argc, argv); code != 0) return code;
    }
    return bench::replyLatency(argv[0], replyFrames, 3) ? 0 : 1;
}

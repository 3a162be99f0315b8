// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The reply receiver fed any mix of requests, time-outs and arriving bytes: a record
// is stored only from a frame that passes its checks, as exactly the frame's bytes,
// and nothing else ever changes the four records; program names are handed on only
// from a names frame that passes its checks, as exactly what it holds.
#include <QCoreApplication>
#include <array>
#include <cstdint>
#include <cstring>

#include "check.h"
#include "protocol/protocol.h"
#include "serial/serialport.h"
#include "support/namesframe.h"
#include "support/protocolhooks.h"

using namespace ktrv2;

namespace {

// A port whose receive queue the input fills; what is sent goes nowhere. The queue
// keeps its buffer when emptied: allocations are most of the cost of an input here.
class QueuePort : public SerialPort {
public:
    explicit QueuePort(std::size_t capacity) { queue.reserve(static_cast<qsizetype>(capacity)); }
    QByteArray queue;
    void setDeviceName(const QString&) override {}
    QString deviceName() const override { return QStringLiteral("COM1"); }
    void open() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    bool writeText(const QByteArray&) override { return true; }
    int writeBytes(const char*, int count) override { return count; }
    int readBytes(char* dest, int count) override
    {
        const int n = std::min(count, static_cast<int>(queue.size()));
        std::memcpy(dest, queue.constData(), static_cast<std::size_t>(n));
        queue.remove(0, n);
        return n;
    }
    QByteArray readWaitingText() override
    {
        QByteArray all(queue.constData(), queue.size());
        queue.resize(0);
        return all;
    }
    void purgeRx() override { queue.resize(0); }
    void setRts(bool) override {}
};

QCoreApplication& app()
{
    // The reply time-out is a Qt timer, which needs an application object.
    static int argc = 1;
    static char name[] = "receiver_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    app();
    QueuePort port(size);
    TChData chdata{};
    const bool portopen = true;
    test::ListenerHooks hooks;
    Protocol proto(port, chdata, portopen, &hooks);
    int redraws = 0;
    hooks.onRecords = [&](int) { ++redraws; };
    hooks.onVersion = [](const QByteArray&) {};
    hooks.onTimeout = [] {};
    int namesShown = 0;
    ProgramNames names;
    hooks.onNames = [&](const ProgramNames& shown) {
        ++namesShown;
        names = shown;
    };

    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t op = data[i++];
        if (op % 4 == 0) {
            switch ((op >> 2) % 4) {
            case 0:
                proto.Timer2Timer();
                break;
            case 1: // the two reads of the program group
                if ((op >> 4) % 2)
                    proto.sendProgramNamesRequest();
                else
                    proto.sendProgramRead();
                break;
            case 2:
                proto.sendVersionRequest();
                break;
            default:
                proto.sendchrq((op >> 4) % 4);
            }
            continue;
        }
        // Some bytes arrive; the count may include bytes left unread before.
        const std::size_t want = i < size ? data[i++] : 0;
        const std::size_t n = std::min(want, size - i);
        port.queue.append(reinterpret_cast<const char*>(data + i), static_cast<qsizetype>(n));
        i += n;
        if (port.queue.isEmpty()) continue;

        const TChData before = chdata;
        const RxState state = proto.rxstate();
        const int redrawsBefore = redraws;
        const int namesBefore = namesShown;
        proto.VaComm1RxChar(static_cast<int>(port.queue.size()));

        FUZZ_CHECK(proto.rxstate() <= rxNames);
        if (namesShown != namesBefore) {
            FUZZ_CHECK(state == rxNames && namesShown == namesBefore + 1);
            const auto& f = proto.rxnamesbuf();
            FUZZ_CHECK(f[0] == '#' && f[1] == 'N' && f[f.size() - 1] == '\r');
            FUZZ_CHECK(test::namesAreThoseOfFrame(names, f.data()));
        }
        if (redraws == redrawsBefore) {
            FUZZ_CHECK(std::memcmp(&before, &chdata, sizeof chdata) == 0);
            continue;
        }
        FUZZ_CHECK(redraws == redrawsBefore + 1);
        if (state == rxChannel) {
            const auto& f = proto.rxchanbuf();
            FUZZ_CHECK(f[0] == '#' && f[1] == 'C' && f[49] == '\r');
            const std::size_t ch = f[2] & 3u;
            FUZZ_CHECK(std::memcmp(&chdata[ch], &f[3], sizeof(TChannelRecord)) == 0);
            for (std::size_t other = 0; other < 4; ++other)
                if (other != ch)
                    FUZZ_CHECK(
                        std::memcmp(&chdata[other], &before[other], sizeof(TChannelRecord)) == 0);
        } else {
            FUZZ_CHECK(state == rxProgram);
            const auto& f = proto.rxprogbuf();
            FUZZ_CHECK(f[0] == '#' && f[1] == 'D' && f[204] == '\r');
            FUZZ_CHECK(std::memcmp(chdata.data(), &f[2], sizeof chdata) == 0);
        }
    }
    return 0;
}

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Time of one redraw of the four channel panels (what the main window does after a
// reply), when every record differs from what the panels show, so that every write
// changes its control and runs its nested handler. Prints the median and spread.
#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "boundary/boundary.h"
#include "editor/channelpanel.h"
#include "protocol/protocol.h"

using namespace ktrv2;

namespace {

// An open port that accepts every byte and answers nothing.
class SinkPort : public SerialPort {
public:
    void setDeviceName(const QString& name) override { name_ = name; }
    QString deviceName() const override { return name_; }
    void open() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    bool writeText(const QByteArray& text) override
    {
        bytes += text.size();
        return true;
    }
    int writeBytes(const char*, int count) override
    {
        bytes += count;
        return count;
    }
    int readBytes(char*, int) override { return 0; }
    QByteArray readWaitingText() override { return {}; }
    void purgeRx() override {}
    void setRts(bool) override {}
    long long bytes = 0;

private:
    QString name_;
};

void setShort(ShortString8& s, const char* text)
{
    s = {};
    s[0] = static_cast<std::uint8_t>(std::strlen(text));
    std::memcpy(s.data() + 1, text, s[0]);
}

// Two sets of four records that differ in every shown field.
TChData records(int variant)
{
    TChData d{};
    for (int c = 0; c < channelCount; ++c) {
        TChannelRecord& r = d[static_cast<std::size_t>(c)];
        const int k = variant * 7 + c;
        r.current = static_cast<std::uint16_t>(400 + 111 * k);
        r.usr1 = static_cast<std::uint16_t>(10 + k);
        r.usr2 = static_cast<std::uint16_t>(20 + k);
        r.preset = static_cast<std::uint16_t>(30 + k);
        r.smax = static_cast<std::uint16_t>(3000 + k);
        r.smin = static_cast<std::uint16_t>(900 + k);
        r.maximum = static_cast<std::int64_t>(100 + k) << 32;
        r.stype = static_cast<std::uint8_t>(variant);
        r.swavef = static_cast<std::uint8_t>(k % 12);
        r.ulim = static_cast<std::uint8_t>(k % 51);
        r.flags = variant ? (flagOn | flag4to20 | flagSweep) : flagValueMode;
        setShort(r.name, variant ? "PUMP" : "VALVE");
        setShort(r.unit, variant ? "bar" : "m3/h");
    }
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    setMessageBox([](const std::string&, const std::string& text) {
        std::fprintf(stderr, "error box: %s\n", text.c_str());
    });

    SinkPort port;
    TChData chdata{};
    bool portopen = true;
    Protocol protocol(port, chdata, portopen);
    QWidget window;
    window.resize(986, 591);
    std::array<std::unique_ptr<ChannelPanel>, channelCount> panels;
    for (int c = 0; c < channelCount; ++c)
        panels[static_cast<std::size_t>(c)] =
            std::make_unique<ChannelPanel>(c, chdata, protocol, &window);
    window.show();
    QApplication::processEvents();

    const std::array<TChData, 2> sets{records(0), records(1)};
    constexpr int rounds = 400;
    std::vector<double> micros;
    micros.reserve(rounds);
    for (int i = 0; i < rounds + 20; ++i) {
        chdata = sets[static_cast<std::size_t>(i % 2)]; // a reply has just replaced them all
        const auto t0 = std::chrono::steady_clock::now();
        runUserAction([&] {
            for (auto& p : panels)
                p->display();
        });
        const auto t1 = std::chrono::steady_clock::now();
        if (i >= 20) // the first rounds warm caches and font lookups
            micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        QApplication::processEvents(); // let the redraws happen between replies
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[static_cast<std::size_t>(q * (micros.size() - 1))];
    };
    std::printf("filltable, four panels, every record changed (%d rounds):\n", rounds);
    std::printf("  median %.3f ms   p10 %.3f ms   p90 %.3f ms   max %.3f ms   (target <= 2 ms)\n",
                at(0.5) / 1000, at(0.1) / 1000, at(0.9) / 1000, micros.back() / 1000);
    std::printf("  %lld bytes of current commands sent\n", port.bytes);
    return 0;
}

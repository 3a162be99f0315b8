// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A protocol on a fake port, with the owner's callbacks counted and the port's
// onRxChar wired through the user-action boundary as the main window does.
#include <QByteArray>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "boundary/boundary.h"
#include "protocol/protocol.h"
#include "support/fakeport.h"
#include "support/protocolhooks.h"
#include "support/recorders.h"

namespace ktrv2::test {

// Also tells buffer writes from text writes, and notes what the protocol had
// prepared at each write and RTS change, so the order of the steps shows.
class RecordingPort : public FakePort {
public:
    std::vector<std::string> events;
    const Protocol* proto = nullptr;

    bool writeText(const QByteArray& text) override
    {
        note("text");
        return FakePort::writeText(text);
    }
    int writeBytes(const char* data, int count) override
    {
        note("bytes");
        return FakePort::writeText(QByteArray(data, count)) ? count : 0;
    }
    void purgeRx() override
    {
        note("purge");
        FakePort::purgeRx();
    }
    void setRts(bool raised) override
    {
        note(raised ? "rts1" : "rts0");
        FakePort::setRts(raised);
    }

private:
    void note(const char* what)
    {
        if (!proto) return;
        events.push_back(std::string(what) + " rx" + std::to_string(proto->rxstate()) +
                         (proto->Timer2.isActive() ? " t1" : " t0"));
    }
};

class ProtocolTest : public ::testing::Test {
protected:
    ProtocolTest()
    {
        port.open();
        port.proto = &proto;
        port.onRxChar = [this](int count) {
            runUserAction([this, count] { proto.VaComm1RxChar(count); });
        };
        hooks.onRecords = [this](int) { ++redraws; };
        hooks.onVersion = [this](const QByteArray& t) { versions.push_back(t); };
        hooks.onTimeout = [this] {
            timeoutAt.push_back(sinceRequest.isValid() ? sinceRequest.elapsed() : -1);
        };
    }

    // Waits up to ms for the time-out box; returns how long after the (first)
    // request it came, or -1.
    qint64 waitForTimeoutBox(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (timeoutAt.empty() && waited.elapsed() < ms)
            QTest::qWait(5);
        return timeoutAt.empty() ? -1 : timeoutAt.front();
    }

    MessageBoxRecorder errors;
    RecordingPort port;
    TChData chdata{};
    bool portopen = true;
    ListenerHooks hooks;
    Protocol proto{port, chdata, portopen, &hooks};

    int redraws = 0;
    std::vector<QByteArray> versions;
    std::vector<qint64> timeoutAt;
    QElapsedTimer sinceRequest;
};

} // namespace ktrv2::test

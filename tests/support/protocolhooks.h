// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A protocol listener that runs the functions a test sets (an event with none set is
// ignored), and a way to put the receiver in a chosen state without a request.
#include <functional>

#include "protocol/protocol.h"

namespace ktrv2 {

class ProtocolTestPeer {
public:
    static void setRxState(Protocol& protocol, RxState state) { protocol.rxstate_ = state; }
};

namespace test {

class ListenerHooks final : public ProtocolListener {
public:
    std::function<void(int first)> onRecords;
    std::function<void(const QByteArray& text)> onVersion;
    std::function<void()> onTimeout;
    std::function<void(const ProgramNames& names)> onNames;
    std::function<void(const RefusedReply& reply)> onRefused;

    void recordsChanged(int first) override
    {
        if (onRecords) onRecords(first);
    }
    void versionReceived(const QByteArray& text) override
    {
        if (onVersion) onVersion(text);
    }
    void replyTimedOut() override
    {
        if (onTimeout) onTimeout();
    }
    void programNamesReceived(const ProgramNames& names) override
    {
        if (onNames) onNames(names);
    }
    void replyRefused(const RefusedReply& reply) override
    {
        if (onRefused) onRefused(reply);
    }
};

} // namespace test
} // namespace ktrv2

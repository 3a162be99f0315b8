// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A one-shot delay. Starting it while it runs keeps the running count, so it still
// fires one interval after the first start. Its handler runs through the
// user-action boundary.
#include <QObject>
#include <QTimer>
#include <functional>

namespace ktrv2 {

class OneShotTimer : public QObject {
    Q_OBJECT
public:
    explicit OneShotTimer(int intervalMs, QObject* parent = nullptr);
    void start(); // no effect while running
    void stop();
    bool isActive() const { return timer_.isActive(); }
    int interval() const { return timer_.interval(); }

    std::function<void()> onTimer;

private:
    QTimer timer_;
};

} // namespace ktrv2

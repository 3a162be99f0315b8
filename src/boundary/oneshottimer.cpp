// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "boundary/oneshottimer.h"

#include "boundary/boundary.h"

namespace ktrv2 {

// Wraps a single-shot QTimer whose timeout runs whatever onTimer holds at that moment, or nothing
// when it is empty.
OneShotTimer::OneShotTimer(int intervalMs, QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (onTimer) runUserAction(onTimer);
    });
}

void OneShotTimer::start()
{
    // QTimer::start() restarts a running count: with a 1000 ms interval, a second start at 600
    // would fire at 1600 instead of 1000.
    if (!timer_.isActive()) timer_.start();
}

void OneShotTimer::stop()
{
    timer_.stop();
}

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Reply latency of the set-up program next to a bare QSerialPort program; see the .cpp.

namespace ktrv2::bench {

// The child side, when argv asks for one: runs it and returns its exit code; -1 when
// argv names no child.
int replyLatencyChild(int argc, char** argv);

// Runs both children `rounds` times each, alternating, `frames` frames a run, and
// prints the figures. False when a child failed.
bool replyLatency(const char* self, int frames, int rounds);

} // namespace ktrv2::bench

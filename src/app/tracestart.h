// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The traffic trace that --trace asks for. A file that cannot be written is no reason
// to refuse the window: the error box (and standard error) says which file and why,
// and the program runs without a trace.
#include <QString>
#include <memory>

#include "serial/trace.h"

namespace ktrv2 {

// Null for an empty path, and for a file that cannot be written once the error box
// has told so. Needs the application object for the box.
std::unique_ptr<Trace> startTrace(const QString& path);

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/tracestart.h"

#include <QCoreApplication>
#include <cstdio>

#include "boundary/boundary.h"

namespace ktrv2 {

// Opens the trace and hands it to the caller, or turns a failed open into one message for both
// standard error and the error box.
std::unique_ptr<Trace> startTrace(const QString& path)
{
    if (path.isEmpty()) return nullptr;
    auto trace = std::make_unique<Trace>(path);
    if (trace->isOpen()) return trace;
    const QString why =
        QStringLiteral("cannot write the trace file %1: %2; running without a trace")
            .arg(path, trace->error());
    std::fprintf(stderr, "%s: %s\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
                 why.toLocal8Bit().constData());
    std::fflush(stderr);
    // The message starts in lower case because it follows the program name on standard error;
    // alone in the box, "cannot" becomes "Cannot".
    showErrorBox((why.left(1).toUpper() + why.mid(1)).toLatin1().toStdString());
    return nullptr;
}

} // namespace ktrv2

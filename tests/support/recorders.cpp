// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recorders.h"

#include "boundary/boundary.h"

namespace ktrv2::test {

// Diverts message boxes into two lists, chosen by whether the caption is empty.
MessageBoxRecorder::MessageBoxRecorder()
{
    setMessageBox([this](const std::string& caption, const std::string& text) {
        if (caption.empty())
            shown.push_back(text);
        else
            captioned.push_back(QString::fromStdString(caption + "|" + text));
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    // The handler holds this object's address, so it must not stay installed after the object is
    // gone.
    setMessageBox({});
}

} // namespace ktrv2::test

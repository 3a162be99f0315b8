// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "boundary/boundary.h"

#include <QtGlobal>

#include "channel/errors.h"

namespace ktrv2 {
namespace {
MessageBox& testBox()
{
    static MessageBox box;
    return box;
}

MessageBox& modalBox()
{
    static MessageBox box;
    return box;
}
} // namespace

std::string errorBoxText(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

void setMessageBox(MessageBox box)
{
    testBox() = std::move(box);
}
void setModalMessageBox(MessageBox box)
{
    modalBox() = std::move(box);
}

void showMessageBox(const std::string& caption, const std::string& text)
{
    if (testBox())
        testBox()(caption, text);
    else if (modalBox())
        modalBox()(caption, text);
    else
        qCritical("%s", text.c_str());
}

void showErrorBox(const std::string& message)
{
    showMessageBox({}, errorBoxText(message));
}

void reportCurrentException() noexcept
{
    try {
        showErrorBox(currentExceptionMessage());
    } catch (...) {
    }
}

void runUserAction(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        reportCurrentException();
    }
}

} // namespace ktrv2

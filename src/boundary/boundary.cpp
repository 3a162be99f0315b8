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

// The closer of the box being opened, until the box takes it.
MessageBoxCloser*& pendingCloser()
{
    static MessageBoxCloser* closer = nullptr;
    return closer;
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

void MessageBoxCloser::close() const
{
    if (open_ && close_) close_();
}

void showErrorBox(const std::string& message, MessageBoxCloser& closer)
{
    // Restored however the box ends, so that no later box takes this closer.
    struct Showing {
        MessageBoxCloser& closer;
        MessageBoxCloser* outer = pendingCloser();
        explicit Showing(MessageBoxCloser& c) : closer(c)
        {
            closer.open_ = true;
            pendingCloser() = &closer;
        }
        ~Showing()
        {
            pendingCloser() = outer;
            closer.open_ = false;
            closer.close_ = nullptr;
        }
        Showing(const Showing&) = delete;
        Showing& operator=(const Showing&) = delete;
    } showing(closer);
    showErrorBox(message);
}

void onMessageBoxShown(std::function<void()> close)
{
    if (MessageBoxCloser* closer = pendingCloser()) {
        closer->close_ = std::move(close);
        pendingCloser() = nullptr; // a box opened over this one is not taken down by it
    }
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

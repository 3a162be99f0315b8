// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The one door through which user actions (clicks, keys, timers, arriving bytes)
// enter the program's own code. Errors are caught only here: the action ends at the
// point of the error, what it changed before stays changed, and the error box shows
// the message. No exception may travel through a Qt signal or widget frame.
//
// It is also the one seam for modal message boxes: the error box and the reply
// time-out box both go through showMessageBox, so a test replaces both at once.
#include <functional>
#include <string>

namespace ktrv2 {

// The text the error box shows for a message: a full stop is added when the last
// character sorts after '.'.
std::string errorBoxText(const std::string& message);

// A modal message box: the error icon, one OK button, the caption (empty: the
// application's title) and the text, each one byte per character.
using MessageBox = std::function<void(const std::string& caption, const std::string& text)>;
// Tests install a recorder here; empty: the real modal box.
void setMessageBox(MessageBox box);
// The real modal box. The application object installs it, so that this door and the
// timers need no widget library; without one (a program with no windows) the text
// goes to the log.
void setModalMessageBox(MessageBox box);
void showMessageBox(const std::string& caption, const std::string& text);

// The application's error box: its title as caption; applies errorBoxText.
void showErrorBox(const std::string& message);

// A box that the program takes down itself once what it reports is over (a lost line
// whose device is back). It is open while showErrorBox(message, closer) runs; close()
// then ends it as its OK button would.
class MessageBoxCloser {
public:
    bool isOpen() const { return open_; }
    void close() const;

private:
    friend void showErrorBox(const std::string& message, MessageBoxCloser& closer);
    friend void onMessageBoxShown(std::function<void()> close);
    bool open_ = false;
    std::function<void()> close_;
};
void showErrorBox(const std::string& message, MessageBoxCloser& closer);
// Called by the real modal box as it opens, with what ends it: handed to the closer of
// the box being shown, when it has one.
void onMessageBoxShown(std::function<void()> close);
// Inside a catch block: shows the exception being handled in the error box. Never
// throws.
void reportCurrentException() noexcept;

// Runs a user-level handler; catches and reports whatever it throws.
void runUserAction(const std::function<void()>& handler) noexcept;

} // namespace ktrv2

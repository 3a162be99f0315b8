#pragma once
// The one door through which user actions (clicks, keys, timers, arriving bytes)
// enter the program's own code. Errors are caught only here: the action ends at the
// point of the error, what it changed before stays changed, and the error box shows
// the message. No exception may travel through a Qt signal or widget frame.
#include <functional>
#include <string>

namespace ktrv2 {

// The text the error box shows for a message: a full stop is added when the last
// character sorts after '.'.
std::string errorBoxText(const std::string& message);

// Shows a text in the application's error box (title as caption, error icon, OK).
// Tests install a recorder instead of the modal box.
using ErrorBox = std::function<void(const std::string& shownText)>;
void setErrorBox(ErrorBox box); // empty: the real modal box
// The real modal box. The application object installs it, so that this door and the
// timers need no widget library; without one (a program with no windows) the text
// goes to the log.
void setModalErrorBox(ErrorBox box);
void showErrorBox(const std::string& message); // applies errorBoxText

// Runs a user-level handler; catches and reports whatever it throws.
void runUserAction(const std::function<void()>& handler) noexcept;

} // namespace ktrv2

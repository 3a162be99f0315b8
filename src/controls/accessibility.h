// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What a screen reader hears of a control: a name that says which field it is and,
// where the window shows a field once per channel, which channel; the caption beside
// a field is tied to it as its label. None of this changes how anything is drawn.
#include <QString>

class QLabel;
class QWidget;

namespace ktrv2 {

// "CURRENT, channel 2" from the caption "CURRENT:" (a closing colon is left out).
// Channels are numbered from 0, as the command-line program numbers them.
QString channelControlName(const QString& caption, int channel);
// "Channel 2": the name of a channel's panel.
QString channelGroupName(int channel);

// Names a control; an editable combo box's text field gets the same name, as it is
// what the focus lands on while the user types.
void setControlName(QWidget& control, const QString& name);
// The caption beside a control becomes its label (its buddy), and the control is
// named from the caption and the channel.
void labelControl(QLabel& caption, QWidget& control, int channel);

// Has screen readers speak the text now: news that a sighted user sees without the
// focus moving (a state that comes or goes, a reply, the port). Qt tells no
// announcements, and a changed name or description reaches screen readers without its
// text; what they do speak is a notification that shows, with its name. So the text
// becomes the name of a notification in the active window, which is shown anew; it
// draws nothing. Without an active window nothing is said.
void announce(const QString& text);
// At once, with anything announced before it: news that comes before a redraw of
// many controls, whose flood of changes a screen reader would drop it in.
void announceNow(const QString& text);

// What became of the user's action on a control ("Sent", "Reply read"): it becomes the
// control's description, read with the control from then on, and is announced while
// the control has the focus (at once with `now`, as announceNow).
void tellOutcome(QWidget& control, const QString& text, bool now = false);

// While one lives, the changes of the text, caret, selection and value of the fields
// (edits, combo boxes) that neither hold nor contain the focus are not passed on to
// screen readers. A redraw of every panel sends some 250 of them at once; Orca, whose
// queue then holds more than 50 events, skips what is not about the focus, the
// notification of the reply among it. The field with the focus still tells its
// changes; the others are read afresh when the focus comes to them. Nests.
class QuietFieldChanges {
public:
    QuietFieldChanges();
    ~QuietFieldChanges();
    QuietFieldChanges(const QuietFieldChanges&) = delete;
    QuietFieldChanges& operator=(const QuietFieldChanges&) = delete;
};

// Puts the program's own accessibility interfaces in place (a combo box named as
// other controls are, the groupings below); before the first such widget is made.
void installAccessibility();

// Screen readers present a widget of this class (a frame that holds one group of
// controls) as a named panel, a grouping, rather than as a bare drawing area.
void presentAsGrouping(const char* className);

// A top-level window of this class is a desktop window (a frame) to screen readers,
// rather than a bare drawing area: its title is then read as a window's, and a change
// of the title is spoken while the window is the active one.
void presentAsFrame(const char* className);

} // namespace ktrv2

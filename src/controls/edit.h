// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A one-line edit box with the program's event rules:
//  - setText from code changes the box only when the text differs from what it shows;
//    then onChange runs at once, as a plain nested call (Qt's signals stay blocked);
//    the box then shows the text from its first character;
//  - the user's typing runs onChange through the user-action boundary;
//  - releasing a key runs onKeyUp through the boundary, but only when this edit also
//    received that key's press (auto-repeat ignored): the Return that closes a message
//    box is released over the edit behind it, and that is no confirmation of the edit.
// Texts are one byte per character in the ANSI code page (channel/codepage.h); a NUL
// ends the text, as an edit box can hold none.
#include <QColor>
#include <QLineEdit>
#include <QSet>
#include <functional>
#include <string>

#include "channel/convert.h"

namespace ktrv2 {

class Edit : public QLineEdit, public NumEdit {
    Q_OBJECT
public:
    Edit(QWidget* parent, const QString& objectName);

    // NumEdit
    std::string text() const override;
    void setText(const std::string& text) override;
    void setColor(EditColor color) override;

    EditColor color() const { return color_; }

    // A record text (a name or a unit): the user can enter only characters that the
    // code page holds and no control characters, typed or pasted, so the box shows
    // exactly what is stored and sent. Texts written by the program are kept whole.
    void setRecordText();

    // An entry that counts once Enter confirms it: a typed text that differs from the
    // one the program last wrote or a handler last confirmed (confirmText) shows in
    // italics inside a frame of unconfirmedFrameColor, with the tool tip
    // unconfirmedToolTip. The mark changes nothing else. Writes by this edit's own
    // typing and key-up handlers do not set the text to compare with: they tidy what
    // the user is typing, and what they store, they confirm.
    void setConfirmedByEnter();
    // The shown text is what the program now holds: the mark goes.
    void confirmText();
    bool unconfirmed() const { return unconfirmed_; }
    static const QString unconfirmedToolTip;
    static const QColor unconfirmedFrameColor;
    // How far inside the edit's edge the mark is drawn while the edit has the focus,
    // clear of the style's focus frame along the edge.
    static constexpr int focusedMarkInset = 3;
    // The accessible description tells what the colours show: invalidDescription for
    // a red (invalid) entry, unconfirmedToolTip for a marked one.
    static const QString invalidDescription;
    static const QString validDescription; // spoken when an invalid entry is mended
    // What became of the user's last entry ("Sent", "Entry refused, kept 12.500"),
    // in the description after the states above until the user types again, and
    // announced each time, also when it is the same as before.
    void tellOutcome(const QString& outcome);
    // A standing note at the end of the description: a value that another field
    // shows greyed and that follows from this one.
    void setNote(const QString& note);

    std::function<void()> onChange;
    std::function<void(int qtKey, Qt::KeyboardModifiers modifiers)> onKeyUp;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void pasteRecordText();
    void runOwnHandler(const std::function<void()>& handler);
    void programWrote();
    void showUnconfirmed();
    void describeState(bool anew = false);

    friend class RecordTextValidator;

    EditColor color_ = EditColor::White;
    QSet<int> pressedKeys_; // keys pressed here and not yet released
    bool programWrite_ = false;
    QString lastText_; // the text before the user's current change
    bool recordText_ = false;
    bool confirmedByEnter_ = false;
    bool inOwnHandler_ = false; // running this edit's onChange or onKeyUp for the user
    QString confirmedText_;     // last written by the program or confirmed
    bool unconfirmed_ = false;  // the mark is shown
    QString toolTipBefore_;     // the tool tip to give back when the mark goes
    bool typing_ = false;       // handling a change the user made
    bool toldInvalid_ = false;  // the states screen readers last heard of
    bool toldUnconfirmed_ = false;
    QString outcome_; // of the last entry, until the user types again
    QString note_;
};

} // namespace ktrv2

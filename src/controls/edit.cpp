// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/edit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QValidator>
#include <algorithm>

#include "boundary/boundary.h"
#include "channel/codepage.h"
#include "controls/accessibility.h"

namespace ktrv2 {
namespace {
QColor baseColor(EditColor color)
{
    return color == EditColor::Red ? QColor(Qt::red) : QColor(Qt::white);
}

bool refusedInRecordText(QChar c)
{
    return c.category() == QChar::Other_Control || !ansiEncodable(c);
}
} // namespace

// Takes out of each user change the characters a record text cannot hold, the way a
// full edit refuses more: only what was just typed, pasted or dropped is looked at, so
// a text from the device keeps every byte it came with.
class RecordTextValidator : public QValidator {
public:
    explicit RecordTextValidator(Edit& edit) : QValidator(&edit), edit_(edit) {}

    State validate(QString& input, int& pos) const override
    {
        if (!edit_.programWrite_) dropRefused(input, pos);
        edit_.lastText_ = input;
        return Acceptable;
    }

private:
    void dropRefused(QString& input, int& pos) const
    {
        const QString& before = edit_.lastText_;
        qsizetype head = 0;
        while (head < before.size() && head < input.size() && before[head] == input[head])
            ++head;
        qsizetype tail = 0;
        while (tail < before.size() - head && tail < input.size() - head &&
               before[before.size() - 1 - tail] == input[input.size() - 1 - tail])
            ++tail;
        QString kept = input.left(head);
        int newPos = pos;
        for (qsizetype k = head; k < input.size() - tail; ++k) {
            if (!refusedInRecordText(input[k]))
                kept += input[k];
            else if (k < pos)
                --newPos;
        }
        kept += input.right(tail);
        input = kept;
        pos = newPos;
    }

    Edit& edit_;
};

Edit::Edit(QWidget* parent, const QString& objectName) : QLineEdit(parent)
{
    setObjectName(objectName);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, baseColor(color_));
    setPalette(pal);
    // textEdited comes from the user only; program writes run onChange themselves.
    connect(this, &QLineEdit::textEdited, this, [this] {
        const QScopedValueRollback<bool> typing(typing_, true);
        if (!outcome_.isEmpty()) {
            outcome_.clear();
            describeState();
        }
        if (onChange) runUserAction([this] { runOwnHandler(onChange); });
    });
    // Every change by the user (typing, pasting, undoing); program writes, which
    // block the signal, update the mark themselves.
    connect(this, &QLineEdit::textChanged, this, [this] {
        const QScopedValueRollback<bool> typing(typing_, true);
        showUnconfirmed();
    });
}

const QString Edit::unconfirmedToolTip = QStringLiteral("Not sent: press Enter to confirm");
const QString Edit::invalidDescription = QStringLiteral("Invalid entry");
const QString Edit::validDescription = QStringLiteral("Valid entry");
// Dark enough for 3:1 against the red of an invalid entry, and so against white and
// the window grey too.
const QColor Edit::unconfirmedFrameColor(0x4B, 0x00, 0x82);

void Edit::setConfirmedByEnter()
{
    confirmedByEnter_ = true;
    confirmText();
}

void Edit::confirmText()
{
    confirmedText_ = QLineEdit::text();
    showUnconfirmed();
}

// Only while the handler runs: the error box that an error in it brings up, and the
// replies that may arrive while that box is open, come after it.
void Edit::runOwnHandler(const std::function<void()>& handler)
{
    const QScopedValueRollback<bool> own(inOwnHandler_, true);
    handler();
}

void Edit::programWrote()
{
    if (!inOwnHandler_) confirmedText_ = QLineEdit::text();
    showUnconfirmed();
}

// The mark: the text in italics inside a violet frame. Neither touches the red or
// white of the validity check; taking the mark off again gives the same pixels as
// before it.
void Edit::showUnconfirmed()
{
    const bool unconfirmed = confirmedByEnter_ && QLineEdit::text() != confirmedText_;
    if (unconfirmed == unconfirmed_) return;
    unconfirmed_ = unconfirmed;
    QFont f = font();
    f.setItalic(unconfirmed);
    setFont(f);
    update();
    if (unconfirmed) {
        toolTipBefore_ = toolTip();
        setToolTip(unconfirmedToolTip);
    } else {
        setToolTip(toolTipBefore_);
    }
    describeState();
}

// A screen reader sees neither the red nor the violet frame: both states are in the
// description, with the outcome of the last Enter and the note, and are announced.
void Edit::describeState(bool anew)
{
    QStringList parts;
    if (color_ == EditColor::Red) parts << invalidDescription;
    if (unconfirmed_) parts << unconfirmedToolTip;
    if (!outcome_.isEmpty()) parts << outcome_;
    if (!note_.isEmpty()) parts << note_;
    const QString description = parts.join(QStringLiteral(". "));
    if (description != accessibleDescription()) setAccessibleDescription(description);

    // Spoken as they come and go while the user types here; after Enter, what the
    // handler made of the entry is the news, each time anew, and not the states its
    // rewrite of the text takes away.
    QStringList news;
    const bool invalid = color_ == EditColor::Red;
    if (typing_) {
        if (invalid != toldInvalid_) news << (invalid ? invalidDescription : validDescription);
        if (unconfirmed_ && !toldUnconfirmed_) news << unconfirmedToolTip;
    }
    if (anew && !outcome_.isEmpty()) news << outcome_;
    toldInvalid_ = invalid;
    toldUnconfirmed_ = unconfirmed_;
    if (hasFocus() && !news.isEmpty()) announce(news.join(QStringLiteral(". ")));
}

void Edit::tellOutcome(const QString& outcome)
{
    outcome_ = outcome;
    describeState(true);
}

void Edit::setNote(const QString& note)
{
    if (note == note_) return;
    note_ = note;
    describeState();
}

void Edit::setRecordText()
{
    recordText_ = true;
    lastText_ = QLineEdit::text();
    setValidator(new RecordTextValidator(*this));
}

std::string Edit::text() const
{
    // A numeric edit takes any character; one that the code page lacks spoils the
    // number as any other stray character does. A record text holds none.
    return toAnsiLossy(QLineEdit::text());
}

void Edit::setText(const std::string& text)
{
    // QLineEdit cuts a text to its maximum length and can hold no NUL. A text that
    // differs from the shown one only behind a NUL still counts as a change: the
    // change handler then stores what the edit really holds (a record field with
    // NUL bytes comes back as the characters before the first one).
    QString full = fromAnsi(text);
    if (full.size() > maxLength()) full.truncate(maxLength());
    if (full == QLineEdit::text()) {
        programWrote();
        return;
    }
    QString shown = full;
    if (const qsizetype nul = shown.indexOf(QChar(u'\0')); nul >= 0) shown.truncate(nul);
    if (shown != QLineEdit::text()) {
        const QString before = QLineEdit::text();
        const int cursorBefore = cursorPosition();
        const QSignalBlocker blocker(this);
        programWrite_ = true;
        QLineEdit::setText(shown);
        programWrite_ = false;
        lastText_ = shown;
        // Qt leaves the cursor at the end, which scrolls a text wider than the box to
        // its tail; a number must be read from its first digit. Only where the text was
        // trimmed while the user types in it (blanks taken off the ends) does the
        // cursor stay on its character, so that the next key goes where the user meant.
        const qsizetype cut =
            hasFocus() && shown.size() < before.size() ? before.indexOf(shown) : -1;
        const qsizetype cursor =
            cut >= 0 ? std::clamp<qsizetype>(cursorBefore - cut, 0, shown.size()) : 0;
        setCursorPosition(static_cast<int>(cursor));
    }
    programWrote();
    if (onChange) onChange();
}

void Edit::setColor(EditColor color)
{
    if (color == color_) return;
    color_ = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, baseColor(color));
    setPalette(pal);
    describeState();
}

void Edit::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat()) pressedKeys_.insert(event->key());
    if (recordText_ && event->matches(QKeySequence::Paste) && !isReadOnly()) {
        pasteRecordText();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void Edit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    if (recordText_) {
        // The menu's Paste is the action that Qt connects to its own paste().
        for (QAction* action : menu->actions())
            if (disconnect(action, &QAction::triggered, this, &QLineEdit::paste) ||
                disconnect(action, SIGNAL(triggered()), this, SLOT(paste())))
                connect(action, &QAction::triggered, this, [this] { pasteRecordText(); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void Edit::pasteRecordText()
{
    // Refused characters leave the pasted text before it is cut to the space left,
    // so that they take no room from the characters behind them.
    QString text = QGuiApplication::clipboard()->text();
    text.removeIf([](QChar c) { return refusedInRecordText(c); });
    insert(text);
}

void Edit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    if (event->isAutoRepeat()) return;
    const int key = event->key();
    // A release whose press went to another window or control confirms nothing here.
    if (!pressedKeys_.remove(key) || !onKeyUp) return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    runUserAction([&] { runOwnHandler([&] { onKeyUp(key, modifiers); }); });
}

void Edit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (!unconfirmed_) return;
    // Over the panel, not through the style: the copied panels and the validity
    // colour stay as they are. Violet stands out from white and red alike, and from
    // the focus frame's blue; with the focus here, it goes inside that frame so that
    // both show.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(unconfirmedFrameColor, 2));
    p.setBrush(Qt::NoBrush);
    const qreal inset = hasFocus() ? focusedMarkInset : 1;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 2, 2);
}

void Edit::focusOutEvent(QFocusEvent* event)
{
    // Keys held while the focus leaves are released elsewhere or, after a box has
    // closed, here again: neither counts as pressed here.
    pressedKeys_.clear();
    QLineEdit::focusOutEvent(event);
}

} // namespace ktrv2

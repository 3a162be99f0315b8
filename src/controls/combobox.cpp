// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/combobox.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>

#include "boundary/boundary.h"
#include "channel/codepage.h"
#include "controls/accessibility.h"
#include "controls/keys.h"

namespace ktrv2 {
namespace {
bool isListStepKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

// An editable QComboBox builds a completer for its text field (a proxy model and a
// dozen connections, a good part of the window's start-up) unless the field has one.
// This shared one stands in while the field is fitted and is taken off again at once.
QCompleter* standInCompleter()
{
    static QPointer<QCompleter> shared;
    if (!shared) shared = new QCompleter(QCoreApplication::instance());
    return shared;
}
} // namespace

ComboBox::ComboBox(QWidget* parent, const QString& objectName, const QString& startText)
    : QComboBox(parent)
{
    installAccessibility(); // before anything asks how to present this box
    setObjectName(objectName);
    // What setEditable(true) does, with the stand-in completer on the new field.
    auto* field = new QLineEdit(this);
    field->setPalette(palette());
    field->setCompleter(standInCompleter());
    setLineEdit(field);
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    // Qt's own slots on these signals look up an item whose text equals the typed text
    // and select it, as if the user had picked it, when Return is pressed or the field
    // loses the focus. Typed text here stays typed, with no item selected.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    setEditText(startText);
    connect(this, &QComboBox::activated, this, [this](int index) { userPicked(index); });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { userTyped(); });
}

void ComboBox::setItems(const std::vector<std::string>& items)
{
    const QSignalBlocker blocker(this);
    const QString shown = lineEdit()->text();
    clear();
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& item : items)
        texts.append(fromAnsi(item));
    addItems(texts); // in one go: the model announces one insertion, not one per item
    // Filling an empty list makes Qt select the first item; keep our own selection.
    if (itemIndex_ >= 0 && itemIndex_ < count()) {
        setCurrentIndex(itemIndex_);
    } else {
        itemIndex_ = -1;
        setCurrentIndex(-1);
        showText(shown);
    }
}

std::string ComboBox::itemBytes(int index) const
{
    // Items are set from bytes, so each of their characters has one.
    return toAnsi(itemText(index)).value_or(std::string());
}

void ComboBox::setItemBytes(int index, const std::string& text)
{
    setItemText(index, fromAnsi(text));
}

void ComboBox::setItemIndex(int index)
{
    // A redraw writes every list each time a record arrives; Qt's own setters redo
    // their work even for the same item, on the path to the device's answer.
    const bool valid = index >= 0 && index < count();
    if ((valid ? index : -1) == itemIndex_ && currentIndex() == itemIndex_ &&
        lineEdit()->text() == (valid ? itemText(index) : QString()))
        return;
    const QSignalBlocker blocker(this);
    if (valid) {
        itemIndex_ = index;
        setCurrentIndex(index);
        showText(itemText(index));
    } else {
        itemIndex_ = -1;
        setCurrentIndex(-1);
        showText(QString());
    }
}

void ComboBox::setTextMaxLength(int length)
{
    lineEdit()->setMaxLength(length);
}

std::string ComboBox::text() const
{
    return toAnsiLossy(lineEdit()->text());
}

void ComboBox::showPopup()
{
    // The list is made when it is first opened: a list view with its frame and scroll
    // bars for each of the window's boxes is a large part of its start-up.
    if (!list_) {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        if (style()->styleHint(QStyle::SH_ComboBox_Popup, &option, this))
            view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        list_ = view();
        list_->installEventFilter(this);
    }
    QComboBox::showPopup();
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // While the list is open it holds the keyboard, and its keys reach its view.
    const bool keyEvent =
        event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    // dynamic_cast: a shortcut-override event is not always a key event object.
    auto* key = keyEvent ? dynamic_cast<QKeyEvent*>(event) : nullptr;
    if (key && list_ && watched == list_ && !passingKeyToList_) {
        if (event->type() == QEvent::KeyPress && isListStepKey(key->key()))
            return listKeyPress(key);
        if (event->type() == QEvent::ShortcutOverride && isEnterKey(key->key())) return listEnter();
    }
    return QComboBox::eventFilter(watched, event);
}

bool ComboBox::listKeyPress(QKeyEvent* event)
{
    // Qt's open list only moves its highlight on these keys; here every row they reach
    // is selected at once, as Up and Down do with the list closed. Hovering the mouse
    // also moves the highlight, so only the rows that keys reach are taken.
    passingKeyToList_ = true;
    QCoreApplication::sendEvent(view(), event);
    passingKeyToList_ = false;
    event->accept(); // delivered once, parents included; not a second time
    const int row = view()->currentIndex().row();
    if (row >= 0 && row != itemIndex_) {
        {
            const QSignalBlocker blocker(this);
            setCurrentIndex(row);
        }
        userPicked(row);
    }
    return true;
}

bool ComboBox::listEnter()
{
    // Enter picks the highlighted row; when the keys have selected it already, it only
    // closes the list, so that the change handler does not run twice for one change.
    if (itemIndex_ < 0 || view()->currentIndex().row() != itemIndex_) return false;
    hidePopup();
    return true;
}

void ComboBox::userPicked(int index)
{
    itemIndex_ = index;
    if (index >= 0 && index < count() && lineEdit()->text() != itemText(index)) {
        const QSignalBlocker blocker(this);
        showText(itemText(index));
    }
    if (onChange) runUserAction(onChange);
}

void ComboBox::showText(const QString& text)
{
    setEditText(text);
    lineEdit()->setCursorPosition(0); // a long text shows from its first character
}

void ComboBox::userTyped()
{
    itemIndex_ = -1;
    if (onChange) runUserAction(onChange);
}

} // namespace ktrv2

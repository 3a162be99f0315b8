// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/radiogroup.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>

#include "boundary/boundary.h"

namespace ktrv2 {

// Keeps a set of exclusive radio buttons and the index of the selected one, itemIndex_, in step.
// The constructor ties each button to its index, so a toggle reaches userToggled with that index,
// while eventFilter finds the index by looking the button up in buttons_. Both hand the owner's
// callbacks to runUserAction. setItemIndex changes the buttons with their signals blocked, so a
// selection made there does not come back through userToggled.
RadioGroup::RadioGroup(QWidget* parent, const QString& objectName, const QString& caption,
                       const QStringList& items, int columns)
    : QGroupBox(caption, parent)
{
    setObjectName(objectName);
    group_.setExclusive(true);
    auto* layout = new QGridLayout(this);
    const int n = static_cast<int>(items.size());
    const int cols = columns > 0 ? columns : 1;
    // Rounded up: 5 items in 2 columns give 3 rows, so item 3 starts the second column. Without
    // items this is 0, but then the loop that divides by it does not run.
    const int rows = (n + cols - 1) / cols;
    for (int i = 0; i < n; ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setObjectName(objectName + QStringLiteral("_") + QString::number(i));
        group_.addButton(button, i);
        layout->addWidget(button, i % rows, i / rows); // column by column
        buttons_.push_back(button);
        connect(button, &QAbstractButton::toggled, this,
                [this, i](bool checked) { userToggled(i, checked); });
        button->installEventFilter(this);
    }
}

bool RadioGroup::eventFilter(QObject* watched, QEvent* event)
{
    const auto found = std::find(buttons_.begin(), buttons_.end(), watched);
    if (found == buttons_.end() || !onItemMenu) return QGroupBox::eventFilter(watched, event);
    const int index = static_cast<int>(found - buttons_.begin());
    QPoint at;
    if (event->type() == QEvent::ContextMenu) {
        // A right-click, or the menu key, which the window system turns into this.
        at = static_cast<QContextMenuEvent*>(event)->globalPos();
#ifndef Q_OS_WIN
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_F10 &&
               static_cast<QKeyEvent*>(event)->modifiers() == Qt::ShiftModifier) {
        // Windows makes a context-menu event of Shift+F10 itself; elsewhere it is a key.
        QRadioButton* button = *found;
        at = button->mapToGlobal(button->rect().center());
#endif
    } else {
        return QGroupBox::eventFilter(watched, event);
    }
    runUserAction([&] { onItemMenu(index, at); });
    // Consumes the event, so the button and its parents do not handle the same request again.
    return true;
}

QRadioButton* RadioGroup::item(int index) const
{
    if (index < 0 || index >= count()) return nullptr;
    return buttons_[static_cast<std::size_t>(index)];
}

void RadioGroup::setItemIndex(int index)
{
    if (index < 0 || index >= count()) index = -1;
    itemIndex_ = index;
    group_.setExclusive(false); // an exclusive group cannot be emptied
    for (int i = 0; i < count(); ++i) {
        const QSignalBlocker blocker(buttons_[static_cast<std::size_t>(i)]);
        buttons_[static_cast<std::size_t>(i)]->setChecked(i == index);
    }
    group_.setExclusive(true);
}

void RadioGroup::userToggled(int index, bool checked)
{
    // A change of selection toggles two buttons, the old one off and the new one on; only the
    // second counts.
    if (!checked || index == itemIndex_) return;
    // Stored before onClick runs, so that the handler reads the new selection from itemIndex().
    itemIndex_ = index;
    if (onClick) runUserAction(onClick);
}

} // namespace ktrv2

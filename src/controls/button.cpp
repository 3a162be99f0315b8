// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/button.h"

#include <QKeyEvent>

#include "boundary/boundary.h"
#include "controls/keys.h"

namespace ktrv2 {

Button::Button(QWidget* parent, const QString& objectName, const QString& caption)
    : QPushButton(caption, parent)
{
    setObjectName(objectName);
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick) runUserAction(onClick);
    });
}

void Button::keyPressEvent(QKeyEvent* event)
{
    // A push button outside a dialog lets Return pass to its parent. The keypad's
    // Enter carries the keypad flag, which is no modifier held by the user.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    if (isEnterKey(event->key()) && held == Qt::NoModifier) {
        event->accept();
        click(); // the same clicked signal as a mouse click
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace ktrv2

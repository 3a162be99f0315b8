// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/checkbox.h"

#include <QSignalBlocker>

#include "boundary/boundary.h"

namespace ktrv2 {

CheckBox::CheckBox(QWidget* parent, const QString& objectName, const QString& caption)
    : QCheckBox(caption, parent)
{
    setObjectName(objectName);
    // clicked is the user's action only (mouse or space bar); setChecked never emits it.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick) runUserAction(onClick);
    });
}

void CheckBox::setChecked(bool checked)
{
    if (checked == isChecked()) return;
    {
        const QSignalBlocker blocker(this);
        QCheckBox::setChecked(checked);
    }
    if (onClick) onClick();
}

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/label.h"

#include "channel/codepage.h"

namespace ktrv2 {

Label::Label(QWidget* parent, const QString& objectName, const QString& caption)
    : QLabel(caption, parent)
{
    setObjectName(objectName);
    setTextFormat(Qt::PlainText);
}

void Label::setBytes(const std::string& text)
{
    setText(fromAnsi(text));
}

} // namespace ktrv2

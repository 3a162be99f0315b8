// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A check box with the program's event rules: setChecked from code changes the box
// only when the state differs; then onClick runs at once, nested in the writer. A
// click by the user (mouse or space bar) runs onClick through the boundary.
#include <QCheckBox>
#include <functional>

namespace ktrv2 {

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    CheckBox(QWidget* parent, const QString& objectName, const QString& caption);

    void setChecked(bool checked); // program write; hides QAbstractButton::setChecked

    std::function<void()> onClick;
};

} // namespace ktrv2

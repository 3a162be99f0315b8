// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A push button whose click runs onClick through the user-action boundary. Besides
// the mouse and Space, Return or keypad Enter clicks it while it has the focus and no
// modifier key is held (on the key press, as a dialog key acts).
#include <QPushButton>
#include <functional>

namespace ktrv2 {

class Button : public QPushButton {
    Q_OBJECT
public:
    Button(QWidget* parent, const QString& objectName, const QString& caption);

    std::function<void()> onClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace ktrv2

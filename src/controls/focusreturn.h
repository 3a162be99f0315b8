// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Gives the focus back to the control that had it when a dialog, a box or a menu
// opened, once that has closed. A window system does not always do so by itself: a
// dialog closed while a popup of its own was open (a file name's completion list)
// can leave the window behind with no focus at all, and the keyboard then reaches
// nothing. A control gone, hidden or disabled in the meantime is left alone.
#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace ktrv2 {

class FocusReturn {
public:
    // A box that comes up right after a dialog, while the window system has not yet
    // made the window behind active again, finds no focus anywhere: its opener is the
    // control that the dialog gave the focus back to.
    FocusReturn() : opener_(QApplication::focusWidget())
    {
        if (!opener_) opener_ = given();
    }
    ~FocusReturn()
    {
        if (!opener_ || !opener_->isVisible() || !opener_->isEnabled()) return;
        QWidget* window = opener_->window();
        if (!window->isActiveWindow()) window->activateWindow();
        opener_->setFocus(Qt::OtherFocusReason);
        given() = opener_;
    }
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

private:
    static QPointer<QWidget>& given()
    {
        static QPointer<QWidget> last;
        return last;
    }

    QPointer<QWidget> opener_;
};

} // namespace ktrv2

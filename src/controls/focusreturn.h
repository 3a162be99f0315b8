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
#include <QTimer>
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
        if (!giveBack(opener_)) return;
        given() = opener_;
        // A dialog closed while its completion list was open leaves the window system
        // counting the window as active, so it tells nothing more, while Qt and with
        // it the screen readers count no window as active: looked at once more when
        // the dialog's last events are in, unless a box or menu has come up since.
        QTimer::singleShot(settleMs, opener_, [opener = opener_] {
            if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
            if (opener->window()->isActiveWindow() && QApplication::focusWidget()) return;
            giveBack(opener);
        });
    }
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

    static constexpr int settleMs = 100;

private:
    static bool giveBack(QWidget* opener)
    {
        if (!opener || !opener->isVisible() || !opener->isEnabled()) return false;
        QWidget* window = opener->window();
        if (!window->isActiveWindow()) {
            window->activateWindow();
            // Where the window system counts the window as active already, it tells
            // Qt nothing: Qt is told here.
            if (!window->isActiveWindow()) QApplication::setActiveWindow(window);
        }
        opener->setFocus(Qt::OtherFocusReason);
        return true;
    }

    static QPointer<QWidget>& given()
    {
        static QPointer<QWidget> last;
        return last;
    }

    QPointer<QWidget> opener_;
};

} // namespace ktrv2

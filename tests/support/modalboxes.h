// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Real modal boxes in tests, answered with real keys from inside the exec() that
// shows them. A box closes on the press of its key; the release then comes after the
// box is gone, to the focus widget of the window behind it, as a window system
// delivers it.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>

namespace ktrv2::test {

// Presses `key` on the active modal box, through its window as the keyboard would.
inline void pressOnModal(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (QWidget* box = QApplication::activeModalWidget())
        QTest::keyPress(box->windowHandle(), key, modifiers);
}

// Runs `act` on the first widget of type T that `find` returns, polled from the event
// loop (so from inside the exec() that shows it); `close` ends whatever `act` leaves
// open, so that no test waits for ever.
template <class T>
void whenFound(QObject& owner, QWidget* (*find)(), void (*close)(T*), std::function<void(T*)> act)
{
    auto* poll = new QTimer(&owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, find, close, act] {
        T* shown = qobject_cast<T*>(find());
        if (!shown) return;
        poll->stop();
        poll->deleteLater();
        QPointer<T> open(shown);
        act(shown);
        if (open && open->isVisible()) close(open);
    });
    poll->start(5);
}

// Runs `act` on the next modal widget of type T once it shows, from inside its exec().
// Whatever `act` leaves open is rejected.
template <class T> void whenShown(QObject& owner, std::function<void(T*)> act)
{
    whenFound<T>(
        owner, [] { return QApplication::activeModalWidget(); },
        [](T* open) { QMetaObject::invokeMethod(open, "reject"); }, std::move(act));
}

// The same for a popup (a menu): runs `act` on it once it shows; closes it after.
template <class T> void whenPopupShown(QObject& owner, std::function<void(T*)> act)
{
    whenFound<T>(
        owner, [] { return QApplication::activePopupWidget(); }, [](T* open) { open->close(); },
        std::move(act));
}

// Closes every message box that comes up while it lives with a press of Return and
// records its text. The release of each Return is sent by release(), after the box
// has gone, to `behind`'s window. From the `limit`-th box on Escape closes it instead,
// so that a handler that brings up box after box cannot hold a test for ever.
class ReturnCloser {
public:
    explicit ReturnCloser(QWidget& behind, int limit = 3) : behind_(behind), limit_(limit)
    {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] { closeShown(); });
        poll_.start(5);
    }

    // Sends the releases of the Returns that closed boxes, one at a time; a release
    // that brings up another box has it closed too.
    void release()
    {
        while (pendingRelease_) {
            pendingRelease_ = false;
            // The keyboard goes to the modal window still open, else to the one behind.
            QWidget* modal = QApplication::activeModalWidget();
            QTest::keyRelease((modal ? modal : behind_.window())->windowHandle(), Qt::Key_Return);
        }
    }

    QStringList texts; // the text of each box, in order

private:
    void closeShown()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == shownLast_) return;
        shownLast_ = box;
        texts << box->text();
        if (texts.size() < limit_) {
            pressOnModal(Qt::Key_Return);
            pendingRelease_ = true;
        } else {
            pressOnModal(Qt::Key_Escape);
            QTest::keyRelease(box->windowHandle(), Qt::Key_Escape);
        }
    }

    QWidget& behind_;
    int limit_;
    QTimer poll_;
    QPointer<QWidget> shownLast_;
    bool pendingRelease_ = false;
};

} // namespace ktrv2::test

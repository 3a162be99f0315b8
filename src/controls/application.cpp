// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/application.h"

#include <QMessageBox>

#include "boundary/boundary.h"
#include "controls/focusreturn.h"
#include "controls/fonts.h"
#include "controls/panelstyle.h"

namespace ktrv2 {

void showModalMessageBox(const std::string& caption, const std::string& text)
{
    const FocusReturn focusBack;
    const QString shownCaption =
        caption.empty()
            ? QApplication::applicationName()
            : QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
    QMessageBox box(QMessageBox::Critical, shownCaption,
                    QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok, QApplication::activeWindow());
    onMessageBoxShown([&box] { box.done(QMessageBox::Ok); });
    box.exec();
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    awaitFontConfig();        // the fonts below need it
    setStyle(new PanelStyle); // the platform's style, its line edit panels copied
    // The window's face for the boxes and dialogs too: a line edit lays out its first
    // text in the application's font before it takes its own, and with one face for
    // both the system's default face is never loaded.
    setFont(windowFont());
    setModalMessageBox(showModalMessageBox);
}

GuardedApplication::~GuardedApplication()
{
    setModalMessageBox({});
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException();
    }
    return false;
}

} // namespace ktrv2

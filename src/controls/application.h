// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The application object. Every user action already goes through runUserAction;
// notify() is the last guard for anything that escapes anyway, so that no exception
// ever leaves the event loop.
#include <QApplication>
#include <string>

#include "controls/fonts.h"

namespace ktrv2 {

// The real modal message box: the caption (empty: the application's title), the
// text, the error icon and one OK button.
void showModalMessageBox(const std::string& caption, const std::string& text);

// The warm-up is the first base: it starts before the application object connects to
// the display.
class GuardedApplication : private FontConfigWarmup, public QApplication {
public:
    // Installs the modal message box for its lifetime.
    GuardedApplication(int& argc, char** argv);
    ~GuardedApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace ktrv2

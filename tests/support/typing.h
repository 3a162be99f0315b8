// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Typing any text as a keyboard sends it, one key event per character. QTest's own
// keyClicks passes only Latin-1 and turns every other character into '?'.
#include <QString>
#include <QTest>

namespace ktrv2::test {

inline void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace ktrv2::test

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A static text. Texts from the device are one byte per character in the ANSI code
// page (channel/codepage.h).
#include <QLabel>
#include <string>

namespace ktrv2 {

class Label : public QLabel {
    Q_OBJECT
public:
    Label(QWidget* parent, const QString& objectName, const QString& caption = {});

    void setBytes(const std::string& text); // ANSI code page, shown as plain text
};

} // namespace ktrv2

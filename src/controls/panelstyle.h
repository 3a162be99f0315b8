// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The application's style: the platform's own, with the panel of a line edit drawn
// once per look and size and then copied. The window has some sixty edits of a few
// sizes, and their antialiased rounded frames were a fifth of its first paint. Only
// over the Fusion style, which draws a panel from its size, state and colours alone;
// a native style may animate a panel between states, which a copy would freeze.
#include <QColor>
#include <QProxyStyle>

namespace ktrv2 {

// Over Fusion it also draws the focus plainly: a ring of focusColor round a focused
// button or edit and a solid frame round a focused check box's or radio item's
// caption, each at least 3:1 against the window grey, white and the unfocused border.
// Nothing changes for a control without the focus.
class PanelStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    static const QColor focusColor;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;

private:
    bool copiesPanels() const;
    void drawPanelLineEdit(const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const;

    mutable int copiesPanels_ = -1; // decided on first use, once the base style exists
};

} // namespace ktrv2

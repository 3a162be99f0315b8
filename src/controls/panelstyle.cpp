// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/panelstyle.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleOptionFrame>

namespace ktrv2 {

namespace {

// What a line edit's panel looks like: its size, its state and the colours the
// style draws it with. Two edits with equal keys get the same pixels.
QString panelKey(const QStyleOptionFrame& frame, qreal ratio)
{
    const QPalette& pal = frame.palette;
    constexpr QStyle::State drawnState = QStyle::State_Enabled | QStyle::State_HasFocus |
                                         QStyle::State_ReadOnly | QStyle::State_MouseOver |
                                         QStyle::State_Sunken;
    return QStringLiteral("ktrv2-lineedit-%1x%2-%3-%4-%5-%6-%7-%8-%9-%10-%11")
        .arg(frame.rect.width())
        .arg(frame.rect.height())
        .arg(static_cast<int>(frame.state & drawnState))
        .arg(frame.lineWidth)
        .arg(frame.midLineWidth)
        .arg(static_cast<int>(frame.features))
        .arg(pal.base().color().rgba())
        .arg(pal.window().color().rgba())
        .arg(pal.highlight().color().rgba())
        .arg(pal.shadow().color().rgba())
        .arg(ratio);
}

bool cacheable(const QStyleOption* option, const QPainter* painter)
{
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (!frame || !painter) return false;
    const QSize size = frame->rect.size();
    // Solid colours only (a textured base depends on where it is drawn), a painter
    // that only moves (a scaled one would scale the copy), and no large areas.
    return frame->palette.base().style() == Qt::SolidPattern &&
           frame->palette.window().style() == Qt::SolidPattern &&
           painter->transform().type() <= QTransform::TxTranslate && size.width() > 0 &&
           size.height() > 0 && size.width() * size.height() <= 256 * 64;
}

} // namespace

bool PanelStyle::copiesPanels() const
{
    if (copiesPanels_ < 0)
        copiesPanels_ =
            baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
    return copiesPanels_ == 1;
}

const QColor PanelStyle::focusColor(0x00, 0x50, 0x8C);

namespace {

// A ring of `width` pixels along the inside of `rect`, with the corners of Fusion's
// frames.
void drawFocusRing(QPainter* painter, const QRect& rect, qreal width)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(PanelStyle::focusColor, width));
    painter->setBrush(Qt::NoBrush);
    const qreal half = width / 2;
    painter->drawRoundedRect(QRectF(rect).adjusted(half, half, -half, -half), 2, 2);
    painter->restore();
}

bool hasFrame(const QStyleOption* option)
{
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    return frame && frame->lineWidth > 0;
}

bool keyboardFocus(const QStyleOption* option)
{
    return (option->state & QStyle::State_HasFocus) &&
           (option->state & QStyle::State_KeyboardFocusChange);
}

} // namespace

void PanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const
{
    if (!copiesPanels() || !option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    switch (element) {
    case PE_PanelLineEdit:
        drawPanelLineEdit(option, painter, widget);
        // The edge of a focused edit, where Fusion draws a light blue line; not in a
        // combo box, whose text field has no frame of its own.
        if (keyboardFocus(option) && hasFrame(option)) drawFocusRing(painter, option->rect, 1);
        return;
    case PE_PanelButtonCommand:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (keyboardFocus(option)) drawFocusRing(painter, option->rect, 2);
        return;
    case PE_FrameFocusRect:
        // Fusion's own is a faint tint, all but invisible round a caption.
        if (option->state & State_KeyboardFocusChange) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->setPen(focusColor);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
}

void PanelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox && copiesPanels() && option && painter && keyboardFocus(option))
        drawFocusRing(painter, option->rect, 1);
}

void PanelStyle::drawPanelLineEdit(const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    const PrimitiveElement element = PE_PanelLineEdit;
    if (!cacheable(option, painter)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const auto& frame = *qstyleoption_cast<const QStyleOptionFrame*>(option);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QString key = panelKey(frame, ratio);
    QPixmap panel;
    if (!QPixmapCache::find(key, &panel)) {
        panel = QPixmap(frame.rect.size() * ratio);
        panel.setDevicePixelRatio(ratio);
        panel.fill(Qt::transparent);
        QStyleOptionFrame atOrigin = frame;
        atOrigin.rect.moveTo(0, 0);
        QPainter p(&panel);
        QProxyStyle::drawPrimitive(element, &atOrigin, &p, widget);
        p.end();
        QPixmapCache::insert(key, panel);
    }
    painter->drawPixmap(frame.rect.topLeft(), panel);
}

} // namespace ktrv2

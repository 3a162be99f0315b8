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

void PanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const
{
    if (element != PE_PanelLineEdit || !copiesPanels() || !cacheable(option, painter)) {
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

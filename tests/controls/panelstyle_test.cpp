// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Copied line edit panels must look exactly like drawn ones, whatever the edit's state
// and colours, and wherever it stands.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <memory>

#include "controls/panelstyle.h"

using namespace ktrv2;

namespace {

QImage paintPanel(const QStyle& style, const QStyleOptionFrame& option)
{
    QImage image(140, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xf0, 0xf0, 0xf0));
    QPainter p(&image);
    style.drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, nullptr);
    return image;
}

} // namespace

TEST(PanelStyle, CopiedPanelsMatchDrawnOnesInEveryState)
{
    QPixmapCache::clear();
    const std::unique_ptr<QStyle> drawn(QStyleFactory::create("Fusion"));
    ASSERT_NE(drawn, nullptr);
    PanelStyle copied(QStyleFactory::create("Fusion"));

    struct Case {
        const char* what;
        QRect rect;
        QStyle::State state;
        QColor base;
        int lineWidth;
    };
    const QStyle::State on = QStyle::State_Enabled;
    // Cases of one size follow each other: a panel copied for the wrong state or
    // colour would show up in the next one.
    const Case cases[] = {
        {"plain", {3, 5, 104, 24}, on, Qt::white, 1},
        {"elsewhere", {20, 9, 104, 24}, on, Qt::white, 1},
        {"focused", {3, 5, 104, 24}, on | QStyle::State_HasFocus, Qt::white, 1},
        {"red", {3, 5, 104, 24}, on, Qt::red, 1},
        {"disabled", {3, 5, 104, 24}, QStyle::State_None, Qt::white, 1},
        {"frameless", {3, 5, 104, 24}, on, Qt::white, 0},
        {"wider", {3, 5, 105, 24}, on, Qt::white, 1},
    };
    for (const Case& c : cases) {
        QStyleOptionFrame option;
        option.rect = c.rect;
        option.state = c.state;
        option.lineWidth = c.lineWidth;
        option.palette.setColor(QPalette::Base, c.base);
        if (!(c.state & QStyle::State_Enabled))
            option.palette.setCurrentColorGroup(QPalette::Disabled);
        const QImage expected = paintPanel(*drawn, option);
        EXPECT_EQ(paintPanel(copied, option), expected) << c.what << ", first copy";
        EXPECT_EQ(paintPanel(copied, option), expected) << c.what << ", from the cache";
    }
}

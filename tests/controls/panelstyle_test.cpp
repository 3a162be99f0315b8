// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Copied line edit panels must look exactly like drawn ones, whatever the edit's state
// and colours, and wherever it stands; keyboard focus shows plainly.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QTest>
#include <memory>

#include "controls/button.h"
#include "controls/checkbox.h"
#include "controls/combobox.h"
#include "controls/edit.h"
#include "controls/panelstyle.h"
#include "support/contrast.h"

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

// Keyboard focus shows on every kind of control in pixels that stand out at least 3:1
// from what was there before and from the window grey around.
TEST(PanelStyle, KeyboardFocusShowsAtThreeToOneOnEveryKindOfControl)
{
    QApplication::setStyle(new PanelStyle(QStyleFactory::create("Fusion")));
    {
        QWidget window;
        window.setBackgroundRole(QPalette::Button);
        window.setAutoFillBackground(true);
        window.resize(200, 260);
        auto* start = new Button(&window, "start", "start");
        start->setGeometry(10, 5, 161, 25);
        struct Case {
            const char* what;
            QWidget* control;
        };
        const Case cases[] = {
            {"button", new Button(&window, "button", "Set channel data")},
            {"check box", new CheckBox(&window, "check", "Value mode")},
            {"radio item", new QRadioButton("COM1", &window)},
            {"edit", new Edit(&window, "edit")},
            {"combo box", new ComboBox(&window, "combo", "No Selection")},
        };
        int top = 40;
        for (const Case& c : cases) {
            c.control->setGeometry(10, top, 161, 25);
            top += 40;
        }
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        start->setFocus();
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        QTest::keyClick(window.windowHandle(), Qt::Key_Backtab); // focus shown from now on
        ASSERT_TRUE(start->hasFocus());
        const QColor grey = window.palette().color(QPalette::Button);
        const QImage before = window.grab().toImage();
        for (const Case& c : cases) {
            QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
            ASSERT_TRUE(c.control->hasFocus()) << c.what;
            const QImage after = window.grab().toImage();
            const QRect r = c.control->geometry();
            int strong = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor now(after.pixel(x, y));
                    if (test::contrastRatio(now, QColor(before.pixel(x, y))) >= 3 &&
                        test::contrastRatio(now, grey) >= 3)
                        ++strong;
                }
            // At least a line round the control or round its caption.
            EXPECT_GE(strong, 2 * (r.height() - 8)) << c.what;
        }
    }
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

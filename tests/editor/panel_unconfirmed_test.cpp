// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A panel on screen, driven with real keys and clicks: an entry typed and not confirmed
// with Enter is marked until Enter stores it, the program writes the edit, or the user
// types the stored text back. The mark sends nothing and holds nothing back.
#include <QImage>

#include "boundary/boundary.h"

#include "channel/texts.h"
#include "panelfixture.h"
#include "support/contrast.h"

using namespace ktrv2;
using namespace ktrv2::test;

class PanelUnconfirmed : public PanelFixture {
protected:
    PanelUnconfirmed()
    {
        rec().usr1 = 800; // 4.000 mA
        rec().current = 1234;
        rec().maximum = maximumOf(100);
        storeShortString(rec().name, "CH 0");
        redraw();
        panel.setButton()->setEnabled(true);
        panel.show();
        panel.activateWindow();
        windowActive = QTest::qWaitForWindowActive(&panel);
    }

    // As a user does: click into the edit, select its text, type, leave with Tab.
    static void typeAndTab(Edit* e, const char* text)
    {
        QTest::mouseClick(e, Qt::LeftButton);
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Tab);
    }
    static void clickAndEnter(Edit* e)
    {
        QTest::mouseClick(e, Qt::LeftButton);
        QTest::keyClick(e, Qt::Key_Return);
    }
    // What the mark looks like, and its tool tip.
    static void expectMarked(Edit* e, bool marked)
    {
        EXPECT_EQ(e->unconfirmed(), marked) << e->objectName().toStdString();
        EXPECT_EQ(e->font().italic(), marked);
        EXPECT_EQ(e->toolTip(), marked ? Edit::unconfirmedToolTip : QString());
    }
    // The panel as drawn, with the focus on a button so that no cursor blinks in it.
    QImage shot()
    {
        panel.setButton()->setFocus();
        return panel.grab().toImage();
    }

    bool windowActive = false;
};

TEST_F(PanelUnconfirmed, TypedAndLeftWithTabIsMarkedUntilEnterConfirmsIt)
{
    ASSERT_TRUE(windowActive);
    struct Case {
        const char* edit;
        const char* typed;
        const char* confirmed; // as the edit shows it after Enter
    };
    const Case cases[] = {
        {"Edit1", "12.5", "12.500"},    // USR-1
        {"Edit2", "3", " 3.000"},       // USR-2
        {"Edit3", "7.25", " 7.250"},    // PRESET
        {"Edit4", "9", " 9.000"},       // SMAX
        {"Edit5", "1", " 1.000"},       // SMIN
        {"Edit8", "10", "10.000"},      // CURRENT: Enter sends "!I"
        {"Edit10", "50", "50"},         // MAXIMUM
        {"Edit8", "abc", "10.000"},     // not a number: Enter shows the stored one
        {"Edit9", "25", "25.00000000"}, // VALUE, in Value mode: Enter sends "!I"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
        if (std::string(c.edit) == "Edit9") click(box("CheckBox1")); // Value mode
        Edit* e = edit(c.edit);
        port.clearRecord();
        typeAndTab(e, c.typed);
        EXPECT_FALSE(e->hasFocus());
        EXPECT_EQ(e->text(), c.typed);
        expectMarked(e, true);
        EXPECT_TRUE(port.writes.empty()); // Tab sends nothing

        clickAndEnter(e);
        EXPECT_EQ(e->text(), c.confirmed);
        expectMarked(e, false);
    }
    EXPECT_TRUE(errors.shown.empty());
    // What STIME takes is stored by no Enter, and NAME and UNIT store every keystroke:
    // they are never marked.
    for (const char* name : {"Edit6", "Edit7", "Edit11"}) {
        SCOPED_TRACE(name);
        typeAndTab(edit(name), "5");
        expectMarked(edit(name), false);
    }
}

// The mark says the truth and changes nothing: "Set channel data" sends what is stored,
// as before.
TEST_F(PanelUnconfirmed, SetChannelDataSendsTheStoredValueWhileTheMarkShows)
{
    ASSERT_TRUE(windowActive);
    typeAndTab(edit("Edit1"), "12.5");
    expectMarked(edit("Edit1"), true);
    click(panel.setButton());
    ASSERT_EQ(port.written.size(), 50);
    EXPECT_EQ(wordAt(*reinterpret_cast<const TChannelRecord*>(port.written.constData() + 3),
                     offsetof(TChannelRecord, usr1)),
              800);
    expectMarked(edit("Edit1"), true);
}

// An Enter that stores nothing confirms nothing: the typed text stays marked (and red).
TEST_F(PanelUnconfirmed, EnterThatStoresNothingLeavesTheMark)
{
    ASSERT_TRUE(windowActive);
    struct Case {
        const char* edit;
        const char* typed;
        std::size_t errors;
    };
    for (const Case& c : {Case{"Edit10", "abc", 0}, Case{"Edit8", "-1", 1}}) {
        SCOPED_TRACE(c.edit);
        errors.shown.clear();
        typeAndTab(edit(c.edit), c.typed);
        clickAndEnter(edit(c.edit));
        EXPECT_EQ(errors.shown.size(), c.errors);
        EXPECT_EQ(edit(c.edit)->text(), c.typed);
        EXPECT_EQ(edit(c.edit)->color(), EditColor::Red);
        expectMarked(edit(c.edit), true);
    }
    EXPECT_EQ(+rec().current, 1234);
    EXPECT_EQ(+rec().maximum, maximumOf(100));
}

// The error box of a refused Enter runs a loop of its own, in which replies arrive:
// one that shows the record there is a program write like any other.
TEST_F(PanelUnconfirmed, ReplyShownWhileTheErrorBoxIsOpenTakesTheMarkAway)
{
    ASSERT_TRUE(windowActive);
    int boxes = 0;
    setMessageBox([this, &boxes](const std::string&, const std::string&) {
        ++boxes;
        rec().current = 2000;
        panel.display();
    });
    typeAndTab(edit("Edit8"), "-1");
    clickAndEnter(edit("Edit8")); // Range check error
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(edit("Edit8")->text(), "10.000");
    expectMarked(edit("Edit8"), false);
    setMessageBox({});
}

TEST_F(PanelUnconfirmed, ProgramWriteOrTheStoredTextTypedBackTakesTheMarkAway)
{
    ASSERT_TRUE(windowActive);
    // A reply shows the record: a new text replaces the typed one.
    typeAndTab(edit("Edit1"), "12.5");
    rec().usr1 = 1000;
    redraw();
    EXPECT_EQ(edit("Edit1")->text(), " 5.000");
    expectMarked(edit("Edit1"), false);

    // ... and a reply with just the typed text leaves it, now written by the program.
    typeAndTab(edit("Edit1"), "12.500");
    rec().usr1 = 2500;
    redraw();
    EXPECT_EQ(edit("Edit1")->text(), "12.500");
    expectMarked(edit("Edit1"), false);

    // Enter on CURRENT writes VALUE, which was typed in before.
    click(box("CheckBox1"));
    typeAndTab(edit("Edit9"), "40");
    click(box("CheckBox1"));
    typeAndTab(edit("Edit8"), "10");
    clickAndEnter(edit("Edit8"));
    EXPECT_EQ(edit("Edit9")->text(), "50.00000000");
    expectMarked(edit("Edit9"), false);

    // Typed back to what is stored, also with MAXIMUM's trimming of each key.
    typeAndTab(edit("Edit10"), " 7");
    expectMarked(edit("Edit10"), true);
    typeAndTab(edit("Edit10"), "100.00000000 ");
    EXPECT_EQ(edit("Edit10")->text(), "100.00000000");
    expectMarked(edit("Edit10"), false);
    EXPECT_TRUE(errors.shown.empty());
}

// The mark draws over the edit alone, keeps its validity colour, and leaves no trace:
// the panel typed back to its stored texts is the panel as it was, pixel for pixel.
TEST_F(PanelUnconfirmed, MarkChangesOnlyTheMarkedEditsPixelsAndLeavesNoTrace)
{
#ifdef Q_OS_WIN
    // The native style fades a frame from one state to the next, so two pictures of
    // the same state taken at different times differ there.
    GTEST_SKIP() << "the native style animates edit frames";
#endif
    ASSERT_TRUE(windowActive);
    typeAndTab(edit("Edit1"), " 4.000"); // the keyboard has been used: focus frames show
    const QImage before = shot();

    typeAndTab(edit("Edit1"), "12.5");
    const QImage one = shot();
    ASSERT_EQ(one.size(), before.size());
    const QRect usr1 = edit("Edit1")->geometry();
    QRect changed;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            if (one.pixel(x, y) != before.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(usr1.contains(changed)) << "changed pixels reach beyond the edit";
    const auto at = [&](const QImage& image, const QRect& r, int x) {
        return QColor(image.pixel(r.left() + x, r.center().y()));
    };
    EXPECT_EQ(at(one, usr1, 1), Edit::unconfirmedFrameColor);
    EXPECT_EQ(at(one, usr1, usr1.width() - 6), QColor(Qt::white));

    // A marked edit that fails the validity check stays red inside the frame.
    typeAndTab(edit("Edit10"), "abc");
    const QRect maximum = edit("Edit10")->geometry();
    const QImage two = shot();
    EXPECT_EQ(at(two, maximum, 1), Edit::unconfirmedFrameColor);
    EXPECT_EQ(at(two, maximum, maximum.width() - 6), QColor(Qt::red));

    typeAndTab(edit("Edit1"), " 4.000");
    typeAndTab(edit("Edit10"), "100.00000000");
    EXPECT_TRUE(shot() == before);
}

// The mark's violet stands out 3:1 from everything it is drawn beside, and with the
// focus in a marked edit both the focus frame and the mark show.
TEST_F(PanelUnconfirmed, MarkStandsOutAndLeavesTheFocusFrameInView)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the native style animates edit frames";
#endif
    ASSERT_TRUE(windowActive);
    const QColor grey = panel.palette().color(QPalette::Button);
    for (const QColor& beside : {QColor(Qt::white), QColor(Qt::red), grey})
        EXPECT_GE(test::contrastRatio(Edit::unconfirmedFrameColor, beside), 3.0)
            << beside.name().toStdString();

    Edit* usr1 = edit("Edit1");
    const QRect r = usr1->geometry();
    const auto at = [&](const QImage& image, int x) {
        return QColor(image.pixel(r.left() + x, r.center().y()));
    };
    typeAndTab(usr1, " 4.000"); // the keyboard has been used: focus frames show
    QTest::mouseClick(usr1, Qt::LeftButton);
    const QImage focusedPlain = panel.grab().toImage();
    QTest::keyClick(usr1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(usr1, "12.5");
    ASSERT_TRUE(usr1->hasFocus());
    expectMarked(usr1, true);
    const QImage focusedMarked = panel.grab().toImage();
    // The focus frame along the edge as without the mark; the mark inside it.
    for (int x = 0; x < Edit::focusedMarkInset - 1; ++x)
        EXPECT_EQ(at(focusedMarked, x), at(focusedPlain, x)) << x;
    EXPECT_EQ(at(focusedMarked, Edit::focusedMarkInset), Edit::unconfirmedFrameColor);
    EXPECT_NE(at(focusedPlain, 0), Edit::unconfirmedFrameColor);
}

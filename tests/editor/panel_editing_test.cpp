// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Editing in a channel panel through the keyboard and the mouse: what reaches the
// record, what is sent, and how the edits look afterwards.
#include <functional>

#include "panelfixture.h"
#include "support/typing.h"

using namespace ktrv2;
using namespace ktrv2::test;

namespace {
using Enter = std::function<void(QWidget*)>;
// Each way of pressing Enter is wrapped as a function so that a table row can name the one it
// uses. Qt reports the main key as Key_Return and the keypad key as Key_Enter, so an edit that
// handles only one of them fails here.
const Enter returnKey = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); };
const Enter shiftReturn = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return, Qt::ShiftModifier); };
const Enter keypadEnter = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier); };
} // namespace

// Channel 0 starts with a current and a maximum whose results can be worked out by hand. The
// current word counts 200 steps per mA, so 1234 is 6.170 mA, and 20 mA stands for the full
// maximum: 6.170 / 20 * 100 = 30.85. The redraw puts this into the edits and clears the port's
// record, so a test sees only what its own actions send.
class PanelEditing : public PanelFixture {
protected:
    PanelEditing()
    {
        rec().maximum = maximumOf(100);
        rec().current = 1234; // 6.170 mA, value 30.85
        redraw();
    }
};

TEST_F(PanelEditing, StartsAsLaidOut)
{
    // This panel is built but display() is not called, so the texts checked below are those the
    // constructor gives.
    ChannelPanel p1(1, chdata, protocol);
    EXPECT_EQ(p1.objectName(), "Panel3");
    EXPECT_EQ(p1.geometry(), QRect(208, 8, 193, 577));
    EXPECT_EQ(p1.setButton()->objectName(), "Button4");
    EXPECT_EQ(p1.readButton()->objectName(), "Button5");
    EXPECT_EQ(p1.setButton()->text(), "Set channel data");
    EXPECT_FALSE(p1.setButton()->isEnabled());
    EXPECT_FALSE(p1.readButton()->isEnabled());

    struct Row {
        const char* name;
        const char* text;
        int maxLength;
        bool enabled;
    };
    // Edit21 is the one disabled edit here: it is this channel's VALUE, which takes input only in
    // Value mode, and that starts off.
    for (const Row& r : {Row{"Edit13", "0", 32767, true}, Row{"Edit20", "0", 32767, true},
                         Row{"Edit21", "0", 32767, false}, Row{"Edit23", "0", 32767, true},
                         Row{"Edit18", "0", 8, true}, Row{"Edit19", "........", 8, true},
                         Row{"Edit22", "........", 8, true}}) {
        Edit* e = find<Edit>(p1, r.name);
        // find() has already reported a missing control; the assert ends the test before the null
        // pointer is used.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text(), r.text) << r.name;
        EXPECT_EQ(e->maxLength(), r.maxLength) << r.name;
        EXPECT_EQ(e->isEnabled(), r.enabled) << r.name;
        // "Courier New" 13 px, or its metric twin where only that is installed.
        const QFont face = e->font();
        EXPECT_TRUE(face.family() == "Courier New" || face.family() == "Liberation Mono")
            << r.name << ": " << face.family().toStdString();
        EXPECT_EQ(face.pixelSize(), 13) << r.name;
    }
    for (const char* name : {"ComboBox4", "ComboBox5", "ComboBox6"}) {
        ComboBox* c = find<ComboBox>(p1, name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->text(), "No Selection") << name;
        EXPECT_EQ(c->itemIndex(), -1) << name;
    }
    EXPECT_EQ(find<ComboBox>(p1, "ComboBox4")->count(), 0);  // STYPE
    EXPECT_EQ(find<ComboBox>(p1, "ComboBox6")->count(), 12); // SWAVEF
    EXPECT_EQ(find<ComboBox>(p1, "ComboBox5")->count(), 51); // ULIM
    EXPECT_EQ(find<CheckBox>(p1, "CheckBox5")->text(), "Value mode");

    // Tab order: Set, the boxes, the rows top to bottom, Read.
    QStringList order;
    QWidget* w = p1.setButton();
    // The focus chain is a ring. With fewer than 20 named controls the walk comes round to Button4
    // again, so the comparison fails and the loop still ends.
    for (; order.size() < 20; w = w->nextInFocusChain())
        if (!w->objectName().isEmpty()) order << w->objectName(); // skips the combos' inner edits
    EXPECT_EQ(order, QStringList({"Button4",   "CheckBox5", "CheckBox6", "CheckBox7", "CheckBox8",
                                  "Edit13",    "Edit14",    "Edit15",    "Edit16",    "Edit17",
                                  "ComboBox4", "ComboBox6", "Edit18",    "Edit19",    "Edit20",
                                  "Edit21",    "Edit23",    "Edit22",    "ComboBox5", "Button5"}));
}

// Enter always ends in one "!I" frame here, even when the entry is refused; the frame then carries
// the old word. The limit applies to the typed number before rounding: 20.48 is refused, while
// 20.4799 * 200 = 4095.98 passes and rounds to 4096. In the same way -0.001 * 200 = -0.2 rounds to
// 0 and is stored.
TEST_F(PanelEditing, EnterOnCurrentStoresRewritesAndSends)
{
    struct Case {
        const char* text;
        const Enter& enterKey;
        std::uint16_t word;
        const char* shown;
        const char* value;
        const char* hex;
    };
    const Case cases[] = {
        {"10", returnKey, 2000, "10.000", "50.00000000", "07D0"},
        {"10", shiftReturn, 2000, "10.000", "50.00000000", "07D0"},
        {"10", keypadEnter, 2000, "10.000", "50.00000000", "07D0"},
        {"25", returnKey, 1234, " 6.170", "30.85000000", "04D2"}, // too large: kept
        {"20.48", returnKey, 1234, " 6.170", "30.85000000", "04D2"},
        {"abc", returnKey, 1234, " 6.170", "30.85000000", "04D2"}, // not a number: kept
        {"20.4799", returnKey, 4096, "20.480", "102.40000000", "1000"},
        {"-0.001", returnKey, 0, " 0.000", "0.00000000", "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rec().current = 1234;
        // Besides showing 1234 again, this empties the port's record, so the check at the end of
        // the round sees one frame and not those of earlier rows.
        redraw();
        type(edit("Edit8"), c.text);
        EXPECT_TRUE(port.writes.empty()); // typing sends nothing
        c.enterKey(edit("Edit8"));
        // The plus makes a copy of the word. The record is packed, and the macro takes its
        // arguments by reference, which cannot be bound to a packed field.
        EXPECT_EQ(+rec().current, c.word);
        EXPECT_EQ(edit("Edit8")->text(), c.shown);
        EXPECT_EQ(edit("Edit8")->color(), EditColor::White);
        EXPECT_EQ(edit("Edit9")->text(), c.value);
        EXPECT_EQ(port.writes, std::vector<QByteArray>{currentFrame(0, 0, c.hex)});
    }
    EXPECT_TRUE(errors.shown.empty());
}

// Unlike a number that is too large or a text that is no number, -1 raises an error. This happens
// before the record, the edits or the port are touched, so the typed text stays, still red, and
// VALUE keeps showing the old current.
TEST_F(PanelEditing, NegativeCurrentIsRefusedAndTheEditStaysRed)
{
    type(edit("Edit8"), "-1");
    EXPECT_EQ(edit("Edit8")->color(), EditColor::Red);
    enter(edit("Edit8"));
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Range check error."});
    EXPECT_EQ(+rec().current, 1234);
    EXPECT_EQ(edit("Edit8")->text(), "-1");
    EXPECT_EQ(edit("Edit8")->color(), EditColor::Red);
    EXPECT_EQ(edit("Edit9")->text(), "30.85000000");
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(PanelEditing, LeavingWithTabOrOtherKeysStoresNothing)
{
    type(edit("Edit8"), "10");
    // The key goes straight to the widget named, focused or not, so Escape below still reaches
    // Edit8 after Tab.
    QTest::keyClick(edit("Edit8"), Qt::Key_Tab);
    QTest::keyClick(edit("Edit8"), Qt::Key_Escape);
    type(edit("Edit1"), "3");
    QTest::keyClick(edit("Edit1"), Qt::Key_Tab);
    EXPECT_EQ(+rec().current, 1234);
    EXPECT_EQ(+rec().usr1, 0);
    EXPECT_EQ(edit("Edit8")->text(), "10");
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(PanelEditing, EnterWhilePortClosedStoresButSendsNothing)
{
    // The fake port itself stays open; this flag, given to the protocol when it was built, is what
    // holds the frame back.
    portopen = false;
    type(edit("Edit8"), "10");
    enter(edit("Edit8"));
    EXPECT_EQ(+rec().current, 2000);
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(PanelEditing, SettingsInMilliampereAreStoredPerRowAndChannel)
{
    ChannelPanel p2(2, chdata, protocol);
    struct Row {
        const char* name;
        std::size_t offset;
    };
    // The rows give offsets because the words lie in a packed record and are read and written
    // bytewise.
    const Row rows[] = {{"Edit24", offsetof(TChannelRecord, usr1)},
                        {"Edit25", offsetof(TChannelRecord, usr2)},
                        {"Edit26", offsetof(TChannelRecord, preset)},
                        {"Edit27", offsetof(TChannelRecord, smax)},
                        {"Edit28", offsetof(TChannelRecord, smin)}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Edit* e = find<Edit>(p2, r.name);
        ASSERT_NE(e, nullptr);
        // The word is changed without a redraw, so the panel cannot know it yet. That 0.500
        // appears after the refused "abc" shows that Enter rewrites the edit from the record: 100
        // / 200 = 0.500.
        setWordAt(rec(2), r.offset, 100);
        type(e, "abc");
        EXPECT_EQ(e->color(), EditColor::Red);
        enter(e);
        EXPECT_EQ(wordAt(rec(2), r.offset), 100);
        EXPECT_EQ(e->text(), " 0.500");
        EXPECT_EQ(e->color(), EditColor::White);

        type(e, "2.5");
        enter(e);
        EXPECT_EQ(wordAt(rec(2), r.offset), 500);
        EXPECT_EQ(e->text(), " 2.500");
    }
    EXPECT_EQ(+rec(0).usr1, 0); // other channels untouched
    EXPECT_TRUE(port.writes.empty());
    EXPECT_TRUE(errors.shown.empty());
}

// These two edits store on every keystroke, so the record follows without Enter. Enter only fills
// the stored string with spaces up to 8 characters, while the edit goes on showing it without
// them.
TEST_F(PanelEditing, NameAndUnitFollowTypingAndArePaddedOnEnter)
{
    struct Row {
        const char* name;
        ShortString8 TChannelRecord::*field;
    };
    for (const Row& r :
         {Row{"Edit7", &TChannelRecord::name}, Row{"Edit11", &TChannelRecord::unit}}) {
        SCOPED_TRACE(r.name);
        Edit* e = edit(r.name);
        e->selectAll();
        QTest::keyClicks(e, "A");
        EXPECT_EQ(shortText(rec().*r.field), "A");
        QTest::keyClicks(e, "B");
        EXPECT_EQ(shortText(rec().*r.field), "AB");
        enter(e, Qt::ShiftModifier);
        EXPECT_EQ(shortText(rec().*r.field), "AB      ");
        EXPECT_EQ(e->text(), "AB");
        QTest::keyClicks(e, "CDEFGHIJ"); // the edit takes 8 characters
        EXPECT_EQ(e->text(), "ABCDEFGH");
        EXPECT_EQ(shortText(rec().*r.field), "ABCDEFGH");

        // One byte per character of the code page; what it cannot hold is not taken.
        e->selectAll();
        // The euro sign is the single byte 0x80 in the code page, and the letter before it has no
        // byte there, so only "T" and the euro sign remain.
        test::typeText(e, QStringLiteral(u"T\u010D\u20AC"));
        // The base class is asked for the text because it gives Unicode, in which the euro sign
        // can be compared directly.
        EXPECT_EQ(e->QLineEdit::text(), QStringLiteral(u"T\u20AC"));
        EXPECT_EQ(shortText(rec().*r.field), "T\x80");
    }
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(PanelEditing, ValueModeSwapsTheEnabledEditsAndKeepsTheOtherBits)
{
    rec().flags = flagOn | 0x0A; // dotpos 10
    // The last round leaves the box ticked, which the entry through VALUE below depends on.
    for (bool ticked : {true, false, true}) {
        click(box("CheckBox1"));
        EXPECT_EQ(+rec().flags, flagOn | 0x0A | (ticked ? flagValueMode : 0));
        EXPECT_EQ(edit("Edit8")->isEnabled(), !ticked);
        EXPECT_EQ(edit("Edit9")->isEnabled(), ticked);
    }
    // In Value mode the current is entered through VALUE.
    type(edit("Edit9"), "50");
    enter(edit("Edit9"));
    EXPECT_EQ(+rec().current, 2000);
    EXPECT_EQ(edit("Edit8")->text(), "10.000");
    EXPECT_EQ(edit("Edit9")->text(), "50.00000000");
    // A single frame in the list also shows that the three clicks on the box sent nothing. Its
    // flag byte carries the on bit and dotpos unchanged.
    EXPECT_EQ(port.writes,
              std::vector<QByteArray>{currentFrame(0, flagOn | flagValueMode | 0x0A, "07D0")});
}

// Outside Value mode the current is the fixed quantity and VALUE is worked out again. On the 4 to
// 20 mA scale 10 mA gives (10 - 4) / 16 * 100 = 37.5, on the plain one 50. Each click sends the
// same word with the new flags.
TEST_F(PanelEditing, FourToTwentyOutsideValueModeKeepsTheCurrent)
{
    rec().current = 2000;
    redraw();
    click(box("CheckBox2"));
    EXPECT_EQ(+rec().current, 2000);
    EXPECT_EQ(edit("Edit9")->text(), "37.50000000");
    click(box("CheckBox2"));
    EXPECT_EQ(edit("Edit9")->text(), "50.00000000");
    EXPECT_EQ(port.writes, (std::vector<QByteArray>{currentFrame(0, flag4to20, "07D0"),
                                                    currentFrame(0, 0, "07D0")}));
}

// In Value mode the roles are reversed: VALUE stays and the current moves. 50 of 100 is 4 + 16 *
// 0.5 = 12 mA, word 2400 or hex 0960, and 10 mA again once the box is cleared.
TEST_F(PanelEditing, FourToTwentyInValueModeKeepsTheValue)
{
    rec().current = 2000;
    redraw();
    click(box("CheckBox1"));
    click(box("CheckBox2"));
    EXPECT_EQ(+rec().current, 2400);
    EXPECT_EQ(edit("Edit8")->text(), "12.000");
    EXPECT_EQ(edit("Edit9")->text(), "50.00000000");
    click(box("CheckBox2"));
    EXPECT_EQ(+rec().current, 2000);
    EXPECT_EQ(edit("Edit8")->text(), "10.000");
    EXPECT_EQ(port.writes,
              (std::vector<QByteArray>{currentFrame(0, flag4to20 | flagValueMode, "0960"),
                                       currentFrame(0, flagValueMode, "07D0")}));
}

// The conversion takes the text in the edit, confirmed or not. -30 of 100 lies 4.8 mA below the 4
// mA start, so the current would be negative and the range check fails. The flag was set before
// that, so it stays set, while the old current is kept and no frame goes out.
TEST_F(PanelEditing, FourToTwentyInValueModeWithAValueOutOfRangeEndsAfterTheFlag)
{
    rec().current = 2000;
    redraw();
    click(box("CheckBox1"));
    type(edit("Edit9"), "-30"); // typed, not confirmed; -4.8 mA on the new scale
    click(box("CheckBox2"));
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Range check error."});
    EXPECT_EQ(+rec().flags, flag4to20 | flagValueMode);
    EXPECT_EQ(+rec().current, 2000);
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(PanelEditing, MaximumIsTrimmedOnKeyReleaseAndStoredOnEnter)
{
    rec().current = 2000;
    redraw();
    Edit* e = edit("Edit10");
    type(e, "12.5 ");
    EXPECT_EQ(e->text(), "12.5");
    EXPECT_EQ(+rec().maximum, maximumOf(100)); // not yet confirmed
    QTest::keyClick(e, Qt::Key_Home);
    QTest::keyClick(e, Qt::Key_Space);
    EXPECT_EQ(e->text(), "12.5");
    enter(e);
    // maximumOf() takes whole numbers only and the maximum has 32 fraction bits, so 12.5 is
    // written as half of 25.
    EXPECT_EQ(+rec().maximum, maximumOf(25) / 2);
    EXPECT_EQ(+rec().flags & dotpos, 3);
    // The new maximum rescales VALUE at once: 10 mA is half of 20, and half of 12.5 is 6.25.
    EXPECT_EQ(edit("Edit9")->text(), "6.25000000");
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(PanelEditing, ListsStoreThePickedItemAndRefuseTypedText)
{
    rec().swavef = 5;
    rec().ulim = 3;
    redraw();
    QTest::keyClick(combo("ComboBox2"), Qt::Key_Down);
    EXPECT_EQ(+rec().ulim, 4);
    EXPECT_EQ(combo("ComboBox2")->text(), " 2.5V");

    for (const char* name : {"ComboBox3", "ComboBox1"}) { // SWAVEF, STYPE
        // Cleared for each list, so that each one has to report its own single error.
        errors.shown.clear();
        // The key goes to the combo's inner line edit. "X" matches no item, so no index can be
        // stored and the record keeps its old one.
        QTest::keyClicks(combo(name)->lineEdit(), "X");
        EXPECT_EQ(errors.shown, std::vector<std::string>{"Range check error."}) << name;
    }
    EXPECT_EQ(+rec().swavef, 5);
    EXPECT_EQ(+rec().stype, 0);
    EXPECT_TRUE(port.writes.empty());
}

// Unlike the 4 to 20 mA box, these two change only their own bit in the record and send no frame.
TEST_F(PanelEditing, SweepAndOnSetTheirBitsAndSendNothing)
{
    click(box("CheckBox3"));
    EXPECT_EQ(+rec().flags, flagSweep);
    click(box("CheckBox4"));
    EXPECT_EQ(+rec().flags, flagSweep | flagOn);
    click(box("CheckBox3"));
    EXPECT_EQ(+rec().flags, flagOn);
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(PanelEditing, ButtonsSendTheRecordAndRequestIt)
{
    ChannelPanel p3(3, chdata, protocol);
    // Both buttons start disabled, and a disabled button ignores clicks.
    p3.setButton()->setEnabled(true);
    p3.readButton()->setEnabled(true);
    rec(3).current = 0x1234;
    click(p3.setButton());
    ASSERT_EQ(port.written.size(), 50);
    // The record follows the three header characters directly. Its current comes first, low byte
    // first, so 0x1234 arrives as 34 12.
    EXPECT_TRUE(port.written.startsWith("!C3\x34\x12"));
    // Without this the request would be appended to the 50 bytes already recorded.
    port.clearRecord();
    click(p3.readButton());
    EXPECT_EQ(port.written, QByteArray("!R3\r"));
    // The request also sets the protocol to expect a channel record as the next reply.
    EXPECT_EQ(protocol.rxstate(), rxChannel);
}

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The event rules of the control layer: program writes run handlers only when they
// change what is shown, nested and unguarded; user actions go through the boundary.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <string>
#include <utility>

#include "channel/errors.h"
#include "controls/button.h"
#include "controls/checkbox.h"
#include "controls/combobox.h"
#include "controls/edit.h"
#include "controls/keys.h"
#include "controls/radiogroup.h"
#include "support/recorders.h"
#include "support/typing.h"

using namespace ktrv2;

TEST(IsEnterKey, ReturnAndKeypadEnterOnly)
{
    EXPECT_TRUE(isEnterKey(Qt::Key_Return));
    EXPECT_TRUE(isEnterKey(Qt::Key_Enter));
    for (int key : std::initializer_list<int>{Qt::Key_Tab, Qt::Key_Space, Qt::Key_Escape,
                                              Qt::Key_Shift, 13, 0})
        EXPECT_FALSE(isEnterKey(key)) << key;
}

TEST(EditWrite, RunsChangeOnlyWhenTheShownTextChangesAndNestedInTheWriter)
{
    Edit edit(nullptr, "Edit8");
    int runs = 0;
    bool insideWrite = false;
    edit.onChange = [&] {
        ++runs;
        EXPECT_TRUE(insideWrite);
        EXPECT_EQ(edit.text(), "12.5"); // the new text is already shown
    };
    insideWrite = true;
    edit.setText("12.5");
    edit.setText("12.5");
    insideWrite = false;
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(edit.objectName(), "Edit8");
}

TEST(EditWrite, ErrorOfTheNestedHandlerReachesTheWriter)
{
    Edit edit(nullptr, "Edit1");
    edit.onChange = [] { throw RangeCheckError(); };
    EXPECT_THROW(edit.setText("x"), RangeCheckError);
    EXPECT_EQ(edit.text(), "x");
}

TEST(EditWrite, EveryByteSurvivesAndNulEndsTheText)
{
    Edit edit(nullptr, "Edit7");
    std::string all;
    for (int b = 1; b <= 255; ++b)
        all += static_cast<char>(b);
    edit.setText(all);
    EXPECT_EQ(edit.text(), all);

    edit.setText(std::string("AB\0CD", 5));
    EXPECT_EQ(edit.text(), "AB");
}

TEST(EditWrite, TextCutToMaximumLengthIsNotRewrittenAgain)
{
    Edit edit(nullptr, "Edit7");
    edit.setMaxLength(8);
    int runs = 0;
    edit.onChange = [&] { ++runs; };
    edit.setText("ABCDEFGHIJ");
    edit.setText("ABCDEFGHIJ");
    EXPECT_EQ(edit.text(), "ABCDEFGH");
    EXPECT_EQ(runs, 1);
}

TEST(EditUser, TypingRunsChangeThroughTheBoundary)
{
    test::MessageBoxRecorder box;
    Edit edit(nullptr, "Edit1");
    std::string seen;
    edit.onChange = [&] {
        seen += edit.text() + "|";
        if (edit.text() == "ab") throw RangeCheckError();
    };
    QTest::keyClicks(&edit, "abc");
    EXPECT_EQ(seen, "a|ab|abc|");
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0], "Range check error.");
}

TEST(EditUser, KeyUpActsOnReleaseWithKeyAndModifiersAndSkipsAutoRepeat)
{
    test::MessageBoxRecorder box;
    Edit edit(nullptr, "Edit8");
    std::vector<std::pair<int, Qt::KeyboardModifiers>> ups;
    edit.onKeyUp = [&](int key, Qt::KeyboardModifiers mods) { ups.emplace_back(key, mods); };

    QTest::keyPress(&edit, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(ups.empty());
    QTest::keyRelease(&edit, Qt::Key_Return, Qt::ShiftModifier); // then Shift is released
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[0].first, Qt::Key_Return);
    EXPECT_EQ(ups[0].second, Qt::ShiftModifier);
    EXPECT_EQ(ups[1].first, Qt::Key_Shift);

    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", /*autorep=*/true);
    QApplication::sendEvent(&edit, &repeat);
    EXPECT_EQ(ups.size(), 2u);

    edit.onKeyUp = [](int, Qt::KeyboardModifiers) { throw InvalidFloatOperation(); };
    QTest::keyClick(&edit, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0], "Invalid floating point operation.");
}

TEST(EditUser, DisabledEditTakesNoKeys)
{
    Edit edit(nullptr, "Edit9");
    edit.setEnabled(false);
    int runs = 0;
    edit.onChange = [&] { ++runs; };
    edit.onKeyUp = [&](int, Qt::KeyboardModifiers) { ++runs; };
    QTest::keyClicks(&edit, "12");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(edit.text(), "");
}

// A box that closes on the press of Return leaves its release to the edit behind it;
// only a key whose press this edit received is acted on when it is released.
TEST(EditUser, KeyUpOnlyForAKeyPressedInTheSameEdit)
{
    Edit edit(nullptr, "Edit1");
    Edit other(nullptr, "Edit2");
    int ups = 0;
    edit.onKeyUp = [&](int, Qt::KeyboardModifiers) { ++ups; };

    QTest::keyRelease(&edit, Qt::Key_Return);
    QTest::keyPress(&other, Qt::Key_Return);
    QTest::keyRelease(&edit, Qt::Key_Return);
    EXPECT_EQ(ups, 0);

    // Pressed here, but the focus left before the release: released elsewhere.
    QTest::keyPress(&edit, Qt::Key_Return);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&edit, &out);
    QTest::keyRelease(&edit, Qt::Key_Return);
    EXPECT_EQ(ups, 0);

    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyRelease(&edit, Qt::Key_Return); // its press was used up
    EXPECT_EQ(ups, 1);
}

// Qt leaves the cursor at the end of a text set by code, and a text wider than the box
// then shows only its tail. Typing keeps the cursor where the user puts it.
TEST(EditWrite, ProgramTextShowsFromItsFirstCharacter)
{
    Edit edit(nullptr, "Edit10");
    edit.resize(105, 24);
    edit.setText("123456.00000000");
    EXPECT_EQ(edit.cursorPosition(), 0);
    edit.setCursorPosition(3);
    edit.setText("123456.00000000"); // the same text: not written again
    EXPECT_EQ(edit.cursorPosition(), 3);
    edit.end(false);
    QTest::keyClicks(&edit, "78");
    EXPECT_EQ(edit.cursorPosition(), 17);

    // Blanks trimmed off the ends while the user types (MAXIMUM does so on each key)
    // leave the cursor on its character: the next digit follows the last one typed.
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    edit.setFocus();
    edit.setText("");
    edit.onKeyUp = [&](int, Qt::KeyboardModifiers) {
        edit.setText(edit.QLineEdit::text().trimmed().toStdString());
    };
    QTest::keyClicks(&edit, "12 ");
    QTest::keyClicks(&edit, "3");
    EXPECT_EQ(edit.text(), "123");

    ComboBox combo(nullptr, "ComboBox13");
    combo.setItems({"a text longer than its box is wide"});
    combo.resize(60, 21);
    combo.setItemIndex(0);
    EXPECT_EQ(combo.lineEdit()->cursorPosition(), 0);
}

// A record text (NAME, UNIT, the program name) is stored one byte per character: what
// the code page cannot hold, and control characters, are not taken from the user, so
// the edit shows exactly what is stored. Texts from the device keep every byte.
TEST(EditRecordText, TakesOnlyCharactersTheCodePageHolds)
{
    Edit edit(nullptr, "Edit7");
    edit.setMaxLength(8);
    edit.setRecordText();
    edit.setText("");
    test::typeText(&edit, QStringLiteral(u"T\u010D\u20AC\u0161\u4E2D"));
    EXPECT_EQ(edit.QLineEdit::text(), QStringLiteral(u"T\u20AC\u0161"));
    EXPECT_EQ(edit.text(), "T\x80\x9A");

    // Pasted: the refused characters drop out, the rest goes in where the cursor is.
    edit.setText("AB");
    edit.setCursorPosition(1);
    QGuiApplication::clipboard()->setText(
        QStringLiteral(u"\tP\n\u0161\u001B\u20AC\u007F\u0081\u010D5"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.QLineEdit::text(), QStringLiteral(u"AP\u0161\u20AC5B"));
    EXPECT_EQ(edit.cursorPosition(), 5);

    // The same through the context menu's Paste.
    edit.setText("");
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                edit.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&edit, &menuEvent);
    auto* menu = edit.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* a : menu->actions())
        if (a->text().contains(QStringLiteral("Paste"))) paste = a;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    menu->close();
    EXPECT_EQ(edit.QLineEdit::text(), QStringLiteral(u"P\u0161\u20AC5"));

    // A name from the device with control characters keeps them while the user edits.
    const std::string device("\x01N\x1B\x81", 4);
    edit.setText(device);
    EXPECT_EQ(edit.text(), device);
    edit.end(false);
    QTest::keyClicks(&edit, "x");
    EXPECT_EQ(edit.text(), device + "x");
}

// The mark compares the shown text with the one the program last wrote or a handler
// confirmed; writes by the edit's own handlers, which tidy what the user is typing, do
// not count as stored.
TEST(EditUnconfirmed, ComparesWithTheTextLastWrittenOrConfirmed)
{
    Edit edit(nullptr, "Edit10");
    edit.setToolTip("Hint");
    edit.setConfirmedByEnter();
    edit.setText("4");
    edit.onKeyUp = [&](int key, Qt::KeyboardModifiers) {
        edit.setText(edit.QLineEdit::text().trimmed().toStdString());
        if (isEnterKey(key)) edit.confirmText();
    };
    const auto marked = [&](bool on) {
        EXPECT_EQ(edit.unconfirmed(), on) << edit.text();
        EXPECT_EQ(edit.font().italic(), on);
        EXPECT_EQ(edit.toolTip(), on ? Edit::unconfirmedToolTip : QString("Hint"));
    };
    marked(false);
    edit.end(false);
    QTest::keyClicks(&edit, "5");
    marked(true);
    QTest::keyClick(&edit, Qt::Key_Backspace); // typed back
    marked(false);
    QTest::keyClicks(&edit, " ");
    EXPECT_EQ(edit.text(), "4"); // trimmed by its own handler: typed back again
    marked(false);
    edit.setText(" 4");
    marked(false);
    edit.end(false);
    QTest::keyClick(&edit, Qt::Key_Backspace); // " " then trimmed: not what was written
    EXPECT_EQ(edit.text(), "");
    marked(true);
    edit.end(false);
    QTest::keyClicks(&edit, "6");
    QTest::keyClick(&edit, Qt::Key_Return);
    marked(false);
    edit.end(false);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    marked(true);
    edit.setText("7"); // a write from elsewhere
    marked(false);

    Edit plain(nullptr, "Edit6"); // no Enter stores it: never marked
    QTest::keyClicks(&plain, "5");
    EXPECT_FALSE(plain.unconfirmed());
}

TEST(EditColor, PaletteFollowsTheColour)
{
    Edit edit(nullptr, "Edit1");
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::white));
    edit.setColor(EditColor::Red);
    EXPECT_EQ(edit.color(), EditColor::Red);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::red));
    edit.setColor(EditColor::White);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::white));
}

TEST(CheckBoxWrite, RunsClickOnlyOnAChangeOfState)
{
    CheckBox box(nullptr, "CheckBox2", "4-20mA");
    std::vector<bool> seen;
    box.onClick = [&] { seen.push_back(box.isChecked()); };
    box.setChecked(false);
    box.setChecked(true);
    box.setChecked(true);
    box.setChecked(false);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(box.text(), "4-20mA");
}

TEST(CheckBoxUser, ClickGoesThroughTheBoundaryAndTheBoxKeepsWorking)
{
    test::MessageBoxRecorder errors;
    CheckBox box(nullptr, "CheckBox1", "Value mode");
    box.resize(100, 20);
    int runs = 0;
    box.onClick = [&] {
        ++runs;
        throw RangeCheckError();
    };
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_TRUE(box.isChecked());
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(errors.shown, (std::vector<std::string>{"Range check error.", "Range check error."}));
}

class ComboBoxTest : public ::testing::Test {
protected:
    ComboBoxTest()
    {
        combo.setItems({"LINEAR", "SQUARE", "TRIANGLE"});
        combo.onChange = [this] { changes.push_back(combo.itemIndex()); };
    }
    ComboBox combo{nullptr, "ComboBox3", "No Selection"};
    std::vector<int> changes;
};

TEST_F(ComboBoxTest, StartsWithoutSelectionShowingTheStartText)
{
    EXPECT_EQ(combo.itemIndex(), -1);
    EXPECT_EQ(combo.text(), "No Selection");
    EXPECT_EQ(combo.completer(), nullptr);
    EXPECT_EQ(combo.insertPolicy(), QComboBox::NoInsert);
    // Fitted as Qt fits an editable box: a list that scrolls when it must, made when
    // it is first opened.
    EXPECT_TRUE(combo.isEditable());
    EXPECT_EQ(combo.lineEdit()->parent(), &combo);
    combo.showPopup();
    EXPECT_EQ(combo.view()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    combo.hidePopup();
}

TEST_F(ComboBoxTest, ProgramSelectionRunsNothingAndOutOfRangeSelectsNothing)
{
    combo.setItemIndex(1);
    EXPECT_EQ(combo.itemIndex(), 1);
    EXPECT_EQ(combo.text(), "SQUARE");
    for (int bad : {3, 200, -1}) {
        combo.setItemIndex(1);
        combo.setItemIndex(bad);
        EXPECT_EQ(combo.itemIndex(), -1) << bad;
        EXPECT_EQ(combo.text(), "") << bad;
    }
    EXPECT_TRUE(changes.empty());
}

TEST_F(ComboBoxTest, ProgramSelectionReplacesTypedTextEvenWithTheItemSelectedBefore)
{
    // A redraw writes the same index over and over; one after the user's typing must
    // still bring back the item's text, or the empty field.
    const std::pair<int, std::string> cases[] = {{0, "LINEAR"}, {2, "TRIANGLE"}, {-1, ""}};
    for (const auto& [index, shown] : cases) {
        combo.setItemIndex(0);
        QTest::keyClicks(combo.lineEdit(), "x");
        combo.setItemIndex(index);
        EXPECT_EQ(combo.itemIndex(), index);
        EXPECT_EQ(combo.text(), shown) << index;
        EXPECT_EQ(combo.currentIndex(), index);
        combo.setItemIndex(index); // once more: nothing changes
        EXPECT_EQ(combo.text(), shown) << index;
    }
    EXPECT_EQ(changes, std::vector<int>(3, -1)); // the typing only
}

TEST_F(ComboBoxTest, TypedTextHasNoSelectionEvenWhenItMatchesAnItem)
{
    combo.setItemIndex(0);
    combo.lineEdit()->selectAll();
    QTest::keyClicks(combo.lineEdit(), "SQUARE");
    QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo.itemIndex(), -1);
    EXPECT_EQ(combo.text(), "SQUARE");
    EXPECT_EQ(changes, std::vector<int>(6, -1)); // one change per typed character
    EXPECT_EQ(combo.count(), 3);                 // nothing inserted
}

TEST_F(ComboBoxTest, PickingAnItemSelectsItAndShowsItsText)
{
    combo.setItemIndex(0);
    QTest::keyClicks(combo.lineEdit(), "x");
    changes.clear();
    QTest::keyClick(&combo, Qt::Key_Down); // the keyboard's way of picking
    EXPECT_EQ(combo.itemIndex(), 1);
    EXPECT_EQ(combo.text(), "SQUARE");
    EXPECT_EQ(changes, std::vector<int>{1});
}

TEST_F(ComboBoxTest, TextMaximumLengthLimitsTyping)
{
    combo.setTextMaxLength(4);
    combo.lineEdit()->clear();
    QTest::keyClicks(combo.lineEdit(), "ABCDEF");
    EXPECT_EQ(combo.text(), "ABCD");
}

// On screen, as the user meets the box: keys go to the focused box of the active
// window, or to the open list, which then holds the keyboard; leaving the field is a
// real change of focus.
class ComboBoxOnScreenTest : public ::testing::Test {
protected:
    ComboBoxOnScreenTest()
    {
        combo->setItems({"LINEAR", "SQUARE", "TRIANGLE", "LOG", "LN", "1/X"});
        combo->onChange = [this] { changes.push_back(combo->itemIndex()); };
        combo->setGeometry(8, 8, 105, 21);
        other->setGeometry(8, 40, 105, 21);
        window.resize(200, 80);
        window.show();
        window.activateWindow();
        windowActive = QTest::qWaitForWindowActive(&window);
        combo->setFocus(Qt::OtherFocusReason);
    }
    void openList()
    {
        combo->showPopup();
        ASSERT_TRUE(combo->view()->isVisible());
    }
    void keyToList(Qt::Key key) { QTest::keyClick(combo->view()->window()->windowHandle(), key); }
    void hoverRow(int row)
    {
        // Qt drops a move to where the mouse already is: two points inside the row.
        QAbstractItemView* view = combo->view();
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseMove(view->viewport(), rect.topLeft() + QPoint(1, 1));
        QTest::mouseMove(view->viewport(), rect.center());
    }

    QWidget window;
    ComboBox* combo = new ComboBox(&window, "ComboBox3", "No Selection");
    QLineEdit* other = new QLineEdit(&window);
    bool windowActive = false;
    std::vector<int> changes;
};

TEST_F(ComboBoxOnScreenTest, TextTypedToMatchAnItemStaysTypedWhenConfirmedOrLeft)
{
    ASSERT_TRUE(windowActive);
    QWidget errorBox; // another window taking the focus, as the error box does
    struct Case {
        const char* how;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"Return", [&] { QTest::keyClick(combo, Qt::Key_Return); }},
        {"keypad Enter", [&] { QTest::keyClick(combo, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"Tab", [&] { QTest::keyClick(combo, Qt::Key_Tab); }},
        {"click elsewhere", [&] { QTest::mouseClick(other, Qt::LeftButton); }},
        {"another window",
         [&] {
             errorBox.show();
             errorBox.activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(&errorBox));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        combo->setItemIndex(-1);
        combo->setFocus(Qt::OtherFocusReason);
        changes.clear();
        QTest::keyClicks(combo, "LN");
        c.leave();
        EXPECT_EQ(combo->itemIndex(), -1);
        EXPECT_EQ(combo->text(), "LN");
        EXPECT_EQ(changes, (std::vector<int>{-1, -1}));
        errorBox.hide();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    EXPECT_EQ(combo->count(), 6);
}

TEST_F(ComboBoxOnScreenTest, StepKeysInTheOpenListSelectEveryRowTheyReach)
{
    ASSERT_TRUE(windowActive);
    combo->setItemIndex(1);
    openList();
    const std::pair<Qt::Key, int> steps[] = {
        {Qt::Key_Down, 2}, {Qt::Key_Down, 3},     {Qt::Key_Up, 2},
        {Qt::Key_End, 5},  {Qt::Key_End, 5},      {Qt::Key_Home, 0},
        {Qt::Key_Up, 0},   {Qt::Key_PageDown, 5}, {Qt::Key_PageUp, 0},
    };
    for (auto [key, row] : steps) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        keyToList(key);
        EXPECT_EQ(combo->itemIndex(), row);
        EXPECT_EQ(combo->text(), combo->itemText(row).toStdString());
    }
    // A key that reaches no other row changes nothing and runs nothing.
    EXPECT_EQ(changes, (std::vector<int>{2, 3, 2, 5, 0, 5, 0}));
    EXPECT_TRUE(combo->view()->isVisible());
}

TEST_F(ComboBoxOnScreenTest, HoverOnlyHighlightsAndReturnPicksOnlyWhatIsNotSelectedYet)
{
    ASSERT_TRUE(windowActive);
    combo->setItemIndex(1);
    openList();
    keyToList(Qt::Key_Down);
    hoverRow(4);
    ASSERT_EQ(combo->view()->currentIndex().row(), 4);
    EXPECT_EQ(combo->itemIndex(), 2);
    EXPECT_EQ(combo->text(), "TRIANGLE");
    keyToList(Qt::Key_Return); // picks the highlighted row
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_EQ(combo->itemIndex(), 4);
    EXPECT_EQ(changes, (std::vector<int>{2, 4}));

    openList();
    keyToList(Qt::Key_Down);
    keyToList(Qt::Key_Return); // the row is selected already: Return only closes the list
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_EQ(combo->itemIndex(), 5);
    EXPECT_EQ(changes, (std::vector<int>{2, 4, 5}));
}

TEST(ButtonUser, ClickRunsThroughTheBoundary)
{
    test::MessageBoxRecorder errors;
    Button button(nullptr, "Button1", "Set channel data");
    button.resize(100, 25);
    button.onClick = [] { throw FloatOverflow(); };
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Floating point overflow."});
}

TEST(ButtonUser, ReturnOrKeypadEnterClicksTheFocusedButtonOnPressUnlessAModifierIsHeld)
{
    test::MessageBoxRecorder errors;
    QWidget window;
    Button* button = new Button(&window, "Button1", "Set channel data");
    button->setGeometry(8, 8, 161, 25);
    int clicks = 0;
    button->onClick = [&] {
        ++clicks;
        throw FloatOverflow(); // the click goes through the boundary, as a mouse click does
    };
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus(Qt::OtherFocusReason);

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int clicksOnPress;
        int clicksOnRelease;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, 1, 1},
        {Qt::Key_Enter, Qt::KeypadModifier, 1, 1},
        {Qt::Key_Space, Qt::NoModifier, 0, 1},
        {Qt::Key_Return, Qt::ShiftModifier, 0, 0},
        {Qt::Key_Return, Qt::ControlModifier, 0, 0},
        {Qt::Key_Enter, Qt::KeypadModifier | Qt::AltModifier, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        clicks = 0;
        errors.shown.clear();
        QTest::keyPress(button, c.key, c.modifiers);
        EXPECT_EQ(clicks, c.clicksOnPress);
        QTest::keyRelease(button, c.key, c.modifiers);
        EXPECT_EQ(clicks, c.clicksOnRelease);
        EXPECT_EQ(errors.shown.size(), static_cast<std::size_t>(clicks));
    }
}

class RadioGroupTest : public ::testing::Test {
protected:
    RadioGroupTest()
    {
        group.onClick = [this] { clicks.push_back(group.itemIndex()); };
        group.resize(169, 158);
        group.show();
        QApplication::processEvents();
    }
    RadioGroup group{nullptr,
                     "RadioGroup1",
                     "COM-PORT Selection",
                     {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"},
                     2};
    std::vector<int> clicks;
};

TEST_F(RadioGroupTest, FillsColumnByColumn)
{
    EXPECT_EQ(group.item(3)->x(), group.item(0)->x());
    EXPECT_GT(group.item(3)->y(), group.item(0)->y());
    EXPECT_GT(group.item(4)->x(), group.item(0)->x());
    EXPECT_EQ(group.item(4)->y(), group.item(0)->y());
    EXPECT_EQ(group.item(4)->text(), "COM5");
}

TEST_F(RadioGroupTest, ClickRunsOnlyWhenTheSelectionChanges)
{
    EXPECT_EQ(group.itemIndex(), -1);
    QTest::mouseClick(group.item(2), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(group.item(2), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(group.item(5), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, (std::vector<int>{2, 5}));
    EXPECT_TRUE(group.item(5)->isChecked());
    EXPECT_FALSE(group.item(2)->isChecked());
}

TEST_F(RadioGroupTest, ProgramSelectionRunsNothingAndCanClearIt)
{
    group.setItemIndex(3);
    EXPECT_TRUE(group.item(3)->isChecked());
    group.setItemIndex(-1);
    EXPECT_EQ(group.itemIndex(), -1);
    for (int i = 0; i < group.count(); ++i)
        EXPECT_FALSE(group.item(i)->isChecked());
    EXPECT_TRUE(clicks.empty());
    // The user can still pick after a program change.
    QTest::mouseClick(group.item(3), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, std::vector<int>{3});
}

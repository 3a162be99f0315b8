// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The program group on real widgets: what each control does on screen and which
// frame it sends, with the port open and closed, and the two file buttons.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

#include "controls/button.h"
#include "controls/combobox.h"
#include "controls/edit.h"
#include "programs/programgroup.h"
#include "programs/settingsfile.h"
#include "protocol/protocol.h"
#include "support/dialogstub.h"
#include "support/fakeport.h"
#include "support/protocolhooks.h"
#include "support/recorders.h"
#include "support/typing.h"

namespace ktrv2 {
namespace {

using test::FakePort;
using test::FileDialogStub;
using test::MessageBoxRecorder;

// Each value becomes one byte, so a frame may hold 0x00, as the one for slot 0 does. A QByteArray
// made from a bare string literal would end at that byte.
QByteArray frame(std::initializer_list<int> bytes)
{
    QByteArray f;
    for (int b : bytes)
        f += static_cast<char>(b);
    return f;
}

class ProgramGroupTest : public ::testing::Test {
protected:
    ProgramGroupTest()
    {
        group.selectFirstSlot();
        group.show();
    }
    ~ProgramGroupTest() override { QDir::setCurrent(startFolder); }

    // FakePort knows nothing of portopen, so opening the port and setting the flag are separate
    // steps. The device buttons are enabled by hand too, since a click on a disabled button would
    // do nothing.
    void connectPort()
    {
        port.setDeviceName("COM1");
        port.open();
        portopen = true;
        for (Button* b : group.deviceButtons())
            b->setEnabled(true);
    }
    Button* button(const char* name) const
    {
        // The lookup goes by object name, so the tests depend on the names the group gives its
        // buttons. An unknown name yields nullptr.
        return group.findChild<Button*>(QString::fromLatin1(name));
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Picking an entry from the drop-down list.
    void pick(int slot)
    {
        ComboBox* box = group.selector();
        box->setCurrentIndex(slot);
        // Qt emits activated only for a choice by the user, not for setCurrentIndex, so it is
        // emitted here. The index is set first, so that a handler already finds the new slot
        // selected.
        emit box->activated(slot);
    }
    void typeName(const QString& name)
    {
        Edit* edit = group.nameEdit();
        edit->clear();
        // Real key events make the text count as typed: the length limit applies, and the edit
        // becomes unconfirmed, which setting the text from code would not show.
        QTest::keyClicks(edit, name);
    }
    void pressInName(Qt::Key key) { QTest::keyClick(group.nameEdit(), key); }
    QString entry(int slot) const { return group.selector()->itemText(slot); }
    // The qualified call reads the text as QLineEdit holds it, whatever Edit itself declares under
    // that name.
    QString nameText() const { return group.nameEdit()->QLineEdit::text(); }

    // Taken before a test can change the folder: choosing a file moves the whole process to that
    // file's folder, and the destructor moves it back for the next test.
    const QString startFolder = QDir::currentPath();
    TChData chdata{};
    bool portopen = false;
    FakePort port;
    Protocol protocol{port, chdata, portopen};
    FileDialogStub dialogs;
    int filltableCalls = 0;
    ProgramGroup group{chdata, protocol, dialogs, [this] { ++filltableCalls; }};
    MessageBoxRecorder errors;
};

TEST_F(ProgramGroupTest, StartState)
{
    ComboBox* box = group.selector();
    ASSERT_EQ(box->count(), 20);
    for (int i = 0; i < 20; ++i) {
        // The number counts from 1 and is padded to two digits, so index 0 reads "Pr. 01. <Empty>
        // ". With its trailing blank that is 16 characters, exactly the length both edits allow.
        EXPECT_EQ(entry(i), QString("Pr. %1. <Empty> ").arg(i + 1, 2, 10, QChar('0')));
        EXPECT_EQ(entry(i).size(), 16);
    }
    EXPECT_EQ(box->itemIndex(), 0);
    EXPECT_EQ(box->currentText(), "Pr. 01. <Empty> ");
    EXPECT_EQ(box->lineEdit()->maxLength(), 16);
    EXPECT_EQ(nameText(), "0") << "selecting entry 0 at start runs no change handler";
    EXPECT_EQ(group.nameEdit()->maxLength(), 16);

    for (const char* name : {"Button15", "Button9", "Button3", "Button12"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    for (const char* name : {"Button16", "Button19", "Button10", "Button13", "Button14"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    EXPECT_TRUE(port.written.isEmpty());
}

TEST_F(ProgramGroupTest, ChoosingASlotFillsTheNameAndSelectsItOnlyWhenConnected)
{
    // Closed comes first because nothing here closes the port again. In the second pass entry 4 is
    // already current, so its frame must come from activated and not from a change of index.
    for (bool open : {false, true}) {
        SCOPED_TRACE(open);
        if (open) connectPort();
        port.clearRecord();
        pick(4);
        EXPECT_EQ(nameText(), "Pr. 05. <Empty> ");
        // A select frame is '!', 'P', the slot counted from 0 and a carriage return, so the entry
        // shown as 05 is sent as 0x04.
        EXPECT_EQ(port.written, open ? frame({0x21, 0x50, 0x04, 0x0D}) : QByteArray());
    }
}

TEST_F(ProgramGroupTest, ArrowKeysInTheSelectorSelectToo)
{
    connectPort();
    QTest::keyClick(group.selector(), Qt::Key_Down);
    QTest::keyClick(group.selector(), Qt::Key_Down);
    EXPECT_EQ(group.selector()->itemIndex(), 2);
    EXPECT_EQ(nameText(), "Pr. 03. <Empty> ");
    // Each key press sends its own frame, so slot 1, which is only passed on the way to slot 2, is
    // selected as well.
    EXPECT_EQ(port.written, frame({0x21, 0x50, 0x01, 0x0D, 0x21, 0x50, 0x02, 0x0D}));
}

TEST_F(ProgramGroupTest, ReturnInTheNameEditRenamesTheEntryAndSendsTheUnpaddedName)
{
    struct Case {
        QString typed;
        QString entryText;
        QByteArray sent;
    };
    // The frame is '!', 'S', a length byte, the name and a carriage return. Only the entry is
    // padded to 16: "Pump" gets 12 blanks in the list but goes out with length 4, while the two
    // blanks typed after "tail" count, giving length 6. The literal is split after \x10 because
    // the letters A to F would be read as more hex digits.
    const Case cases[] = {
        {"", QString(16, ' '), frame({0x21, 0x53, 0x00, 0x0D})},
        {"Pump", "Pump            ", QByteArray("!S\x04Pump\r", 8)},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP",
         QByteArray("!S\x10"
                    "ABCDEFGHIJKLMNOP\r")},
        {"tail  ", "tail            ", QByteArray("!S\x06tail  \r", 10)},
    };
    connectPort();
    pick(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        typeName(c.typed);
        port.clearRecord();
        pressInName(Qt::Key_Return);
        EXPECT_EQ(entry(2), c.entryText);
        // Rewriting the text of the current entry must not lose the selection, as the next case
        // and later commands go to the same slot.
        EXPECT_EQ(group.selector()->itemIndex(), 2);
        EXPECT_EQ(group.selector()->currentText(), c.entryText);
        EXPECT_EQ(port.written, c.sent);
    }
}

// Names from the device show as a name given with the edit does; unnamed slots,
// the selection and the edit stay as they are, and nothing is sent.
TEST_F(ProgramGroupTest, DeviceNamesReplaceTheEntriesTheyName)
{
    connectPort();
    pick(2);
    typeName("typed");
    port.clearRecord();
    // Names are indexed by slot from 0. Those left empty here stand for unnamed slots, whose
    // entries must keep their text.
    ProgramNames names;
    names[2] = "Ramp";
    // Byte 0x80 is the euro sign in Windows-1252. The name fills all 16 places, so its entry gets
    // no padding.
    names[7] = QByteArray("SIXTEEN \x80 CHARS.");
    group.showProgramNames(names);

    EXPECT_EQ(entry(2), "Ramp            ");
    EXPECT_EQ(group.selector()->currentText(), "Ramp            ");
    EXPECT_EQ(group.selector()->itemIndex(), 2);
    EXPECT_EQ(entry(7), QStringLiteral(u"SIXTEEN \u20AC CHARS."));
    EXPECT_EQ(entry(0), "Pr. 01. <Empty> ");
    EXPECT_EQ(nameText(), "typed");
    EXPECT_TRUE(port.written.isEmpty());
}

// The name goes to the device one byte per character in the code page: what the
// edit shows is what is sent. Characters it cannot send are not taken, typed or pasted.
TEST_F(ProgramGroupTest, NameIsSentAsTheEditShowsIt)
{
    connectPort();
    pick(2);
    group.nameEdit()->clear();
    // The letter U+010D has no place in the code page, so this key is dropped while its neighbours
    // stay. Of the five characters pasted next, only U+0152 is kept, the others being control
    // characters.
    test::typeText(group.nameEdit(), QStringLiteral(u"Pr\u0161 \u20AC\u010D5"));
    QGuiApplication::clipboard()->setText(QStringLiteral(u"\t\u0152\n\u001B\u007F"));
    QTest::keyClick(group.nameEdit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(nameText(), QStringLiteral(u"Pr\u0161 \u20AC5\u0152"));
    port.clearRecord();
    pressInName(Qt::Key_Return);
    // Seven characters are left, hence length 7 and nine blanks in the entry. The "5" stands in a
    // literal of its own because it would otherwise be read as part of \x80.
    EXPECT_EQ(port.written, QByteArray("!S\x07Pr\x9A \x80") + "5\x8C\r");
    EXPECT_EQ(entry(2), QStringLiteral(u"Pr\u0161 \u20AC5\u0152         "));
}

TEST_F(ProgramGroupTest, OnlyEnterConfirmsTheName)
{
    connectPort();
    typeName("Heater");
    port.clearRecord();
    // This key types a letter like any other, which is why the name confirmed below is "Heatera".
    // Tab adds nothing and must not confirm either.
    pressInName(Qt::Key_A);
    pressInName(Qt::Key_Tab);
    EXPECT_EQ(entry(0), "Pr. 01. <Empty> ");
    EXPECT_TRUE(port.written.isEmpty());

    // Enter on the keypad is a key code of its own, and modifiers come with it; both must still
    // confirm.
    QTest::keyClick(group.nameEdit(), Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier);
    EXPECT_EQ(entry(0), "Heatera         ");
    EXPECT_EQ(port.written, QByteArray("!S\x07Heatera\r"));
}

// The program name is marked while it holds a typed name that no Enter gave a slot.
TEST_F(ProgramGroupTest, TypedNameIsMarkedUntilEnterNamesTheSlotOrASlotIsChosen)
{
    connectPort();
    Edit* name = group.nameEdit();
    typeName("Heater");
    // Leaving the edit is no confirmation, so the mark has to survive Tab.
    pressInName(Qt::Key_Tab);
    EXPECT_TRUE(name->unconfirmed());
    EXPECT_EQ(name->toolTip(), Edit::unconfirmedToolTip);
    pressInName(Qt::Key_Return);
    EXPECT_FALSE(name->unconfirmed());
    EXPECT_EQ(entry(0), "Heater          ");

    typeName("Cooler");
    EXPECT_TRUE(name->unconfirmed());
    pick(4); // the entry's text replaces the typed one
    EXPECT_EQ(nameText(), "Pr. 05. <Empty> ");
    EXPECT_FALSE(name->unconfirmed());

    // With typed selector text no slot is named: Enter confirms nothing.
    group.selector()->lineEdit()->selectAll();
    // Typing over the selector's text leaves it at index -1, so the name typed next has no slot to
    // go to and keeps its mark.
    QTest::keyClicks(group.selector()->lineEdit(), "x");
    typeName("Orphan");
    pressInName(Qt::Key_Return);
    EXPECT_TRUE(name->unconfirmed());
    // The record was not cleared since connecting, so this is all that was sent: one name and one
    // selection, with nothing for "Cooler" or "Orphan".
    EXPECT_EQ(port.written, QByteArray("!S\x06Heater\r") + frame({0x21, 0x50, 0x04, 0x0D}));
}

TEST_F(ProgramGroupTest, NamingWithThePortClosedRenamesAndSendsNothing)
{
    typeName("Offline");
    pressInName(Qt::Key_Return);
    EXPECT_EQ(entry(0), "Offline         ");
    EXPECT_TRUE(port.written.isEmpty());
}

TEST_F(ProgramGroupTest, ReturnRightAfterChoosingSendsTheEntryWithItsTrailingBlank)
{
    connectPort();
    pick(7);
    port.clearRecord();
    pressInName(Qt::Key_Return);
    // Choosing copied the entry into the edit unchanged, so the default text goes out as a name of
    // 16 characters. Trimming it would change both the length byte and the name.
    EXPECT_EQ(port.written, QByteArray("!S\x10Pr. 08. <Empty> \r"));
    EXPECT_EQ(entry(7), "Pr. 08. <Empty> ");
}

TEST_F(ProgramGroupTest, RenamingKeepsTheSlotThatIsStored)
{
    connectPort();
    pick(3);
    typeName("Renamed");
    pressInName(Qt::Key_Return);
    port.clearRecord();
    click("Button9");
    // The frame carries the index of the selected entry, here 3. Had renaming reset the selection,
    // another slot would be stored over.
    EXPECT_EQ(port.written, frame({0x21, 0x57, 0x03, 0x0D}));
}

TEST_F(ProgramGroupTest, NamingRightAfterConnectingSendsOnlyTheName)
{
    connectPort();
    pressInName(Qt::Key_Return);
    // The edit still holds its initial "0", which Return takes as a name of length 1. No select
    // frame goes ahead of it, although slot 0 was selected before the port opened.
    EXPECT_EQ(port.written, QByteArray("!S\x01"
                                       "0\r"));
    EXPECT_EQ(group.selector()->itemIndex(), 0);
    EXPECT_EQ(entry(0), "0               ");
}

TEST_F(ProgramGroupTest, TypedSelectorTextLeavesNoSlotSoNothingIsSentOrRenamed)
{
    connectPort();
    group.selector()->lineEdit()->selectAll();
    QTest::keyClicks(group.selector()->lineEdit(), "x");
    EXPECT_EQ(group.selector()->itemIndex(), -1);
    typeName("Typed");
    pressInName(Qt::Key_Return);
    click("Button9");
    EXPECT_TRUE(port.written.isEmpty());
    EXPECT_EQ(nameText(), "Typed");
    // The first eight characters, such as "Pr. 01. ", differ from entry to entry. The rest shows
    // that none was renamed.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(entry(i).mid(8), "<Empty> ");
    EXPECT_TRUE(errors.shown.empty());

    pick(19); // picking an entry again brings everything back
    click("Button9");
    EXPECT_EQ(port.written, frame({0x21, 0x50, 0x13, 0x0D, 0x21, 0x57, 0x13, 0x0D}));
}

TEST_F(ProgramGroupTest, SelectorTextTypedLikeAnEntryChoosesNoSlotOnReturnOrLeaving)
{
    connectPort();
    group.activateWindow();
    // Keyboard focus moves only within an active window. Without this wait the cases would not
    // really enter and leave the selector.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&group));
    ComboBox* box = group.selector();
    struct Case {
        const char* how;
        std::function<void()> leave;
    };
    // An editable QComboBox normally selects the entry whose text matches what was typed, on
    // Return or on losing focus. Both ways are tried because here neither may do so.
    const Case cases[] = {
        {"Return", [&] { QTest::keyClick(box, Qt::Key_Return); }},
        {"click into the name edit", [&] { QTest::mouseClick(group.nameEdit(), Qt::LeftButton); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        box->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, "Pr. 03. <Empty> ");
        c.leave();
        EXPECT_EQ(box->itemIndex(), -1);
        EXPECT_EQ(box->text(), "Pr. 03. <Empty> ");
        // Choosing slot 2 would have copied its text into the name edit, so the initial "0" shows
        // that the handler did not run.
        EXPECT_EQ(nameText(), "0");
        EXPECT_TRUE(port.written.isEmpty());
    }
}

TEST_F(ProgramGroupTest, DeviceButtonsSendTheirFrameOnlyWhenConnected)
{
    struct Case {
        const char* button;
        QByteArray sent;
        RxState awaited;
    };
    const Case cases[] = {
        {"Button9", frame({0x21, 0x57, 0x00, 0x0D}), rxIdle},
        {"Button3", "!D\r", rxProgram},
        {"Button12", "!N\r", rxNames},
        {"Button16", "!O\r", rxIdle},
        {"Button19", "!V\r", rxVersion},
        {"Button15", "", rxIdle},
        {"Button10", "", rxIdle},
    };
    for (bool open : {false, true}) {
        if (open) connectPort();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.button) + (open ? " open" : " closed"));
            // FakePort gives no answer here, so a request leaves the protocol waiting. Going back
            // to idle lets each case show only the state its own button leads to.
            ProtocolTestPeer::setRxState(protocol, rxIdle);
            port.clearRecord();
            // Some of these buttons start disabled. Enabling them even with the port closed shows
            // that the click itself sends nothing, not merely that it was blocked.
            button(c.button)->setEnabled(true);
            click(c.button);
            EXPECT_EQ(port.written, open ? c.sent : QByteArray());
            EXPECT_EQ(protocol.rxstate(), open ? c.awaited : rxIdle);
        }
    }
    EXPECT_TRUE(errors.shown.empty());
}

// Adds a temporary folder and raw access to files and chdata. A settings file is 201 bytes: the
// 184 of chdata, then a length byte and 16 bytes of program name.
class ProgramFileTest : public ProgramGroupTest {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    static QByteArray readFile(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString& p, const QByteArray& bytes)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray chdataBytes() const
    {
        return QByteArray(reinterpret_cast<const char*>(chdata.data()), sizeof chdata);
    }
    QTemporaryDir dir;
};

TEST_F(ProgramFileTest, SaveWritesChdataAndTheNameEditPortClosed)
{
    chdata[1].current = 0x1234; // an edit never sent to a device
    chdata[3].name = {3, 'a', 'b', 'c'};
    dialogs.saveChoice = path("start.KTR");
    click("Button14");
    // The edit's "0" is stored as length 1, the character and 15 zero bytes, 17 in all. Unused
    // places are filled with zeros, not with blanks as in the list.
    EXPECT_EQ(readFile(path("start.KTR")), chdataBytes() +
                                               QByteArray("\x01"
                                                          "0",
                                                          2) +
                                               QByteArray(15, '\0'));

    pick(0);
    dialogs.saveChoice = path("entry.KTR");
    click("Button14");
    EXPECT_EQ(readFile(path("entry.KTR")).mid(184), QByteArray("\x10Pr. 01. <Empty> "));
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_TRUE(port.written.isEmpty());
}

TEST_F(ProgramFileTest, ChosenNameGetsTheExtensionAndItsFolderBecomesCurrent)
{
    QDir(dir.path()).mkdir("sub");
    dialogs.saveChoice = path("sub/plain");
    click("Button14");
    EXPECT_EQ(readFile(path("sub/plain.KTR")).size(), 201);
    // The system reports the current folder with symbolic links resolved, and the temporary folder
    // may lie behind one, so the expected path is resolved too.
    EXPECT_EQ(QDir::currentPath(), QDir(path("sub")).canonicalPath());

    dialogs.openChoice = "plain"; // now relative to the new current folder
    click("Button13");
    EXPECT_EQ(filltableCalls, 1);
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(ProgramFileTest, ARelativeNameIsTakenFromTheFolderItWasChosenIn)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    QDir::setCurrent(dir.path());
    // The save also moves the current folder to "sub". If the name were resolved only after that,
    // it would point to "sub/sub/rel".
    dialogs.saveChoice = "sub/rel";
    click("Button14");
    EXPECT_EQ(readFile(path("sub/rel.KTR")).size(), 201);
    EXPECT_EQ(QDir::currentPath(), QDir(path("sub")).canonicalPath());

    QDir::setCurrent(dir.path());
    dialogs.openChoice = "sub/rel.KTR";
    click("Button13");
    EXPECT_EQ(filltableCalls, 1);
    EXPECT_TRUE(errors.shown.empty()) << errors.shown.front();
}

TEST_F(ProgramFileTest, CancellingEitherDialogChangesAndWritesNothing)
{
    chdata[0].usr1 = 7;
    const QByteArray before = chdataBytes();
    // With no choice set, the stub answers as a cancelled dialog does.
    click("Button14");
    click("Button13");
    EXPECT_EQ(dialogs.saveShown, 1);
    EXPECT_EQ(dialogs.openShown, 1);
    EXPECT_EQ(chdataBytes(), before);
    EXPECT_EQ(filltableCalls, 0);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(ProgramFileTest, LoadReplacesChdataAndRedrawsButKeepsTheProgramArea)
{
    QByteArray file(201, '\0');
    // The bytes run from 255 down to 72 without a repeat, so a record loaded at a wrong offset or
    // in a wrong order cannot compare equal.
    for (int i = 0; i < 184; ++i)
        file[i] = static_cast<char>(255 - i);
    file[184] = 5;
    file.replace(185, 5, "OTHER");
    writeFile(path("in.KTR"), file + "trailing bytes are ignored");
    pick(6);
    typeName("Mine");

    dialogs.openChoice = path("in.KTR");
    click("Button13");
    EXPECT_EQ(chdataBytes(), file.left(184));
    EXPECT_EQ(filltableCalls, 1);
    // The file's own name "OTHER" is left out of the edit, the selection and the list: loading
    // brings in channel data only.
    EXPECT_EQ(nameText(), "Mine");
    EXPECT_EQ(group.selector()->itemIndex(), 6);
    EXPECT_EQ(entry(6), "Pr. 07. <Empty> ");
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(ProgramFileTest, FailedLoadShowsTheErrorAndChangesNothing)
{
    // One byte short of a full record: all 184 bytes of chdata are there and only the name is cut.
    // The load must still fail as a whole, so chdata may not be touched until everything has been
    // read.
    writeFile(path("short.KTR"), QByteArray(200, '\x42'));
    chdata[2].preset = 99;
    const QByteArray before = chdataBytes();
    const std::pair<const char*, const char*> cases[] = {
        {"short.KTR", "Read beyond end of file."},
        {"missing.KTR", "File not found."},
    };
    for (const auto& [name, message] : cases) {
        errors.shown.clear();
        dialogs.openChoice = path(name);
        click("Button13");
        // Comparing the whole list also shows that a failure brings up one box and not several.
        EXPECT_EQ(errors.shown, std::vector<std::string>{message});
    }
    EXPECT_EQ(chdataBytes(), before);
    EXPECT_EQ(filltableCalls, 0);
}

} // namespace
} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saving and loading through the main window: what the panels show after a load,
// which current commands the redraw sends, and that unconfirmed state is saved.
#include <QFile>
#include <QTemporaryDir>

#include "form_fixture.h"
#include "programs/settingsfile.h"
#include "protocol/protocol.h"

namespace ktrv2::test {
namespace {

// Takes settings files through the window's load and save buttons, with the file dialogs stubbed
// and a fake port recording what would be sent. A file is 201 bytes: a 184-byte image of the
// channel records, then 17 bytes for the program name. The tests write or read such files in a
// temporary folder and compare them with form->chdata, the panels, port.written and the recorded
// error boxes. The stub's choice must be set before the button is clicked, because the click asks
// for it.
class FormSettingsTest : public FormTest {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void writeFile(const char* name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const char* name) const
    {
        QFile f(path(name));
        // A file that can't be opened reads as empty, so a save that wrote nothing fails the size
        // check of its test.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void load(const char* name)
    {
        dialogs->openChoice = path(name);
        QTest::mouseClick(find<Button>("Button13"), Qt::LeftButton);
    }
    // Little-endian stores into a file image, as the record layout lays them out.
    static void put(QByteArray& file, int offset, std::uint64_t value, int width)
    {
        // The lowest byte goes first: 800 is 0x0320, so width 2 stores 0x20, then 0x03.
        for (int i = 0; i < width; ++i)
            file[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    static void putText(QByteArray& file, int offset, const QByteArray& text)
    {
        // A length byte, then the characters: "ABC" becomes 3, 'A', 'B', 'C'. The replaced range
        // is as long as the text, so the file keeps its size.
        file[offset] = static_cast<char>(text.size());
        file.replace(offset + 1, text.size(), text);
    }

    QTemporaryDir dir;
};

TEST_F(FormSettingsTest, AFileBuiltFromTheLayoutShowsItsFields)
{
    QByteArray file(201, '\0');
    // A record takes 46 bytes, so channel 3 starts at 3 * 46 = 138 and the four end at 184, where
    // the name begins.
    const int ch0 = 0, ch3 = 138;
    put(file, ch0 + 0, 800, 2);                       // current: 4 mA
    put(file, ch0 + 2, 4095, 2);                      // usr1
    put(file, ch0 + 6, 200, 2);                       // preset: 1 mA
    // Fixed point with the whole number in the upper 32 bits and the fraction in the lower: 100 <<
    // 32 shows as 100.00000000.
    put(file, ch0 + 12, std::uint64_t{100} << 32, 8); // maximum 100
    file[ch0 + 22] = 1;                               // swavef SQUARE
    file[ch0 + 23] = 3;                               // ulim 2.0 V
    file[ch0 + 24] = static_cast<char>(0x80);         // ON
    putText(file, ch0 + 28, "ABC");
    putText(file, ch0 + 37, "mA");
    file[ch3 + 24] = 0x40; // 4-20mA
    putText(file, ch3 + 28, "XYZ");
    putText(file, 184, "FILENAME");
    writeFile("layout.KTR", file);

    load("layout.KTR");
    ASSERT_TRUE(errors.shown.empty()) << errors.shown.front();
    // The records are taken over byte for byte; the name behind them is left out of the
    // comparison.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&form->chdata), 184), file.left(184));
    // A step is 0.005 mA: 800 gives 4.000, 4095 gives 20.475 and 200 gives 1.000.
    EXPECT_EQ(editText("Edit8"), " 4.000");
    EXPECT_EQ(editText("Edit1"), "20.475");
    EXPECT_EQ(editText("Edit3"), " 1.000");
    EXPECT_EQ(editText("Edit10"), "100.00000000");
    EXPECT_EQ(find<ComboBox>("ComboBox3")->text(), "SQUARE");
    EXPECT_EQ(find<ComboBox>("ComboBox2")->text(), " 2.0V");
    EXPECT_TRUE(find<CheckBox>("CheckBox4")->isChecked());
    EXPECT_EQ(editText("Edit7"), "ABC");
    EXPECT_EQ(editText("Edit11"), "mA");
    EXPECT_EQ(editText("Edit41"), "XYZ");
    EXPECT_TRUE(find<CheckBox>("CheckBox14")->isChecked());
    // The program area keeps what it showed: the name in the file is not used.
    EXPECT_EQ(editText("Edit12"), "0");
    EXPECT_EQ(form->programGroup()->selector()->currentText(), "Pr. 01. <Empty> ");
    // Channel 3's 4-20 box did change, but the port was never opened, so no command goes out.
    EXPECT_TRUE(port.written.isEmpty());
}

TEST_F(FormSettingsTest, LoadWithThePortOpenSendsCurrentOnlyWhereThe4to20BoxChanges)
{
    // Records 1 and 3 have the 4-20 flag, which their boxes don't show yet; record 2 differs by
    // its ON flag alone and must cause no command.
    TChData data{};
    data[1].flags = flag4to20;
    data[1].current = 1000;
    data[2].flags = flagOn;
    data[3].flags = flag4to20 | flagOn;
    data[3].current = 1234;
    // The 17 zero bytes stand in the name's place and bring the file to its full 201.
    writeFile("four.KTR",
              QByteArray(reinterpret_cast<const char*>(&data), 184) + QByteArray(17, '\0'));
    // Opened before the load, since the commands checked below come from the redraw that follows
    // it.
    connect();

    load("four.KTR");
    EXPECT_TRUE(errors.shown.empty());
    EXPECT_EQ(port.written, frames::setCurrent(1, flag4to20, 1000) +
                                frames::setCurrent(3, flag4to20 | flagOn, 1234));

    port.clearRecord();
    // The boxes already show these flags, so none changes.
    load("four.KTR"); // shows nothing new: sends nothing
    EXPECT_TRUE(port.written.isEmpty());
}

TEST_F(FormSettingsTest, SaveHoldsConfirmedEditsNeverSentAndWorksWithoutAPort)
{
    Edit* usr1 = find<Edit>("Edit1");
    usr1->clear();
    QTest::keyClicks(usr1, "5");
    QTest::keyClick(usr1, Qt::Key_Return);
    // Typed as mA and kept in steps: 5 / 0.005 = 1000. Return is what confirms the edit into the
    // record.
    ASSERT_EQ(form->chdata[0].usr1, 1000);

    // Given without an extension; the file is then read back as edits.KTR.
    dialogs->saveChoice = path("edits");
    QTest::mouseClick(find<Button>("Button14"), Qt::LeftButton);
    const QByteArray file = readFile("edits.KTR");
    ASSERT_EQ(file.size(), 201);
    EXPECT_EQ(file.left(184), QByteArray(reinterpret_cast<const char*>(&form->chdata), 184));
    // Offset 2 is usr1 of channel 0: 1000 is 0x03E8, low byte first.
    EXPECT_EQ(file.mid(2, 2), QByteArray("\xE8\x03"));
    // Length 1 and the text "0" from the name edit. The literal is split because "\x010" would be
    // read as the single byte 0x10.
    EXPECT_EQ(file.mid(184, 2), QByteArray("\x01"
                                           "0"));
    EXPECT_TRUE(port.written.isEmpty());
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(FormSettingsTest, AShortFileChangesNeitherTheRecordsNorThePanels)
{
    // One byte short of a full file, though all 184 record bytes are there. The 0x11 filling would
    // show up if they were taken over before the end was checked.
    writeFile("short.KTR", QByteArray(200, '\x11'));
    const std::string shownBefore = editText("Edit8");
    load("short.KTR");
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Read beyond end of file."});
    EXPECT_EQ(editText("Edit8"), shownBefore);
    const TChData zero{};
    EXPECT_EQ(std::memcmp(&form->chdata, &zero, sizeof zero), 0);
}

TEST_F(FormSettingsTest, AFailedSaveKeepsTheOldFile)
{
    writeFile("old.KTR", "old contents");
    // The path treats old.KTR as a folder, so the save can't create its file, and the existing
    // contents must survive.
    dialogs->saveChoice = path("old.KTR/inside"); // a file cannot hold a file
    QTest::mouseClick(find<Button>("Button14"), Qt::LeftButton);
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Invalid filename."});
    EXPECT_EQ(readFile("old.KTR"), QByteArray("old contents"));
}

} // namespace
} // namespace ktrv2::test

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window with its real modal boxes and real file dialogs, answered with real
// keys. A box closes on the press of Return; the release then reaches the edit that
// has the focus again, and is no confirmation of that edit.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/mainwindow.h"
#include "boundary/boundary.h"
#include "controls/application.h"
#include "controls/button.h"
#include "controls/combobox.h"
#include "controls/edit.h"
#include "controls/focusreturn.h"
#include "controls/radiogroup.h"
#include "programs/programgroup.h"
#include "support/fakeport.h"
#include "support/modalboxes.h"

namespace ktrv2 {
namespace {

using test::FakePort;
using test::ReturnCloser;

class RealBoxesTest : public ::testing::Test {
protected:
    RealBoxesTest()
    {
        setMessageBox({}); // the application's own modal box, as GuardedApplication sets it
        setModalMessageBox(showModalMessageBox);
        QDir::setCurrent(dir.path());
        form.show();
        form.activateWindow();
    }
    ~RealBoxesTest() override
    {
        setModalMessageBox({});
        QDir::setCurrent(startFolder);
    }

    template <class T = QWidget> T* find(const char* name) const
    {
        T* w = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void connect()
    {
        QTest::mouseClick(form.radioGroup()->item(0), Qt::LeftButton);
        runUserAction([this] { form.Timer1Timer(); });
        ASSERT_TRUE(form.portopen);
        port.clearRecord();
    }
    // Text typed into an edit that then has the focus, not confirmed.
    void typeInto(Edit* edit, const char* text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // A key as the keyboard sends it: to the focus widget of the active window.
    void click(Qt::Key key) { QTest::keyClick(form.windowHandle(), key); }
    void release(Qt::Key key) { QTest::keyRelease(form.windowHandle(), key); }

    const QString startFolder = QDir::currentPath();
    QTemporaryDir dir;
    FakePort port;
    TForm1 form{port}; // real time-out box, real file dialogs
};

TEST_F(RealBoxesTest, ReturnClosingTheErrorBoxDoesNotConfirmTheEditAgain)
{
    Edit* usr1 = find<Edit>("Edit1");
    typeInto(usr1, "-1");
    ReturnCloser closer(form);
    click(Qt::Key_Return);
    closer.release();
    EXPECT_EQ(closer.texts.join('|').toStdString(), "Range check error.");
}

TEST_F(RealBoxesTest, ReturnClosingTheTimeOutBoxSendsNoCurrent)
{
    connect();
    QTest::mouseClick(find<Button>("Button5"), Qt::LeftButton); // read channel 1
    Edit* current = find<Edit>("Edit20");
    typeInto(current, "15");
    port.clearRecord();

    ReturnCloser closer(form);
    runUserAction([this] { form.protocol().Timer2Timer(); });
    closer.release();
    ASSERT_EQ(closer.texts.size(), 1);
    EXPECT_TRUE(closer.texts[0].startsWith("RS-232 RX")) << closer.texts[0].toStdString();
    EXPECT_TRUE(port.written.isEmpty()) << port.written.toHex().toStdString();
    EXPECT_EQ(form.chdata[1].current, 0);
    EXPECT_EQ(current->text(), "15");
}

// The save dialog and its question close on Return too; the program name edit, which
// keeps the focus behind them, must not take the last release as a confirmation.
TEST_F(RealBoxesTest, ReturnInTheSaveDialogAndItsQuestionConfirmsNothingBehind)
{
    connect();
    {
        QFile old(dir.filePath("old.KTR"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    }
    Edit* name = form.programGroup()->nameEdit();
    typeInto(name, "Mine");

    ReturnCloser closer(form);
    bool shown = false;
    test::whenShown<QFileDialog>(form, [&](QFileDialog* d) {
        shown = true;
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText("old");
        test::pressOnModal(Qt::Key_Return); // asks whether to replace; Return says No
        closer.release();
        EXPECT_TRUE(d->isVisible());
        edit->setText("new");
        test::pressOnModal(Qt::Key_Return);
        EXPECT_FALSE(d->isVisible());
    });
    find<Button>("Button14")->click(); // the focus stays in the name edit
    release(Qt::Key_Return);

    EXPECT_TRUE(shown);
    ASSERT_EQ(closer.texts.size(), 1);
    EXPECT_TRUE(closer.texts[0].startsWith("old.KTR already exists"));
    EXPECT_EQ(QFile(dir.filePath("new.KTR")).size(), 201);
    EXPECT_EQ(QFile(dir.filePath("old.KTR")).size(), 0);
    EXPECT_TRUE(port.written.isEmpty()) << port.written.toHex().toStdString();
    EXPECT_EQ(form.programGroup()->selector()->itemText(0), "Pr. 01. <Empty> ");
}

// A name typed without an extension is saved as NAME.KTR and loaded from NAME.KTR,
// also where names are case-sensitive.
TEST_F(RealBoxesTest, NameWithoutExtensionIsSavedAndLoadedAsDotKTR)
{
    struct Case {
        const char* button;
        const char* typed;
    };
    form.chdata[2].usr1 = 0x1234;
    test::whenShown<QFileDialog>(form, [](QFileDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("first");
        test::pressOnModal(Qt::Key_Return);
    });
    find<Button>("Button14")->click();
    EXPECT_TRUE(QFile::exists(dir.filePath("first.KTR")));
    EXPECT_FALSE(QFile::exists(dir.filePath("first.ktr")));

    ASSERT_TRUE(QFile::rename(dir.filePath("first.KTR"), dir.filePath("up.KTR")));
    form.chdata[2].usr1 = 0;
    test::whenShown<QFileDialog>(form, [](QFileDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("up");
        test::pressOnModal(Qt::Key_Return);
    });
    ReturnCloser closer(form); // an error box, should one come
    find<Button>("Button13")->click();
    EXPECT_TRUE(closer.texts.isEmpty()) << closer.texts.join('|').toStdString();
    EXPECT_EQ(form.chdata[2].usr1, 0x1234);
}

// After a box or a dialog closes, the keyboard is where it was: on the control that
// opened it, and Tab goes on from there.
TEST_F(RealBoxesTest, FocusReturnsToTheControlThatOpenedTheBoxOrDialog)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Edit* usr1 = find<Edit>("Edit1");
    typeInto(usr1, "-1");
    {
        ReturnCloser closer(form);
        click(Qt::Key_Return); // Range check error
        closer.release();
        EXPECT_EQ(closer.texts.size(), 1);
    }
    EXPECT_EQ(QApplication::focusWidget(), usr1);

    // "Load From File" from the keyboard; a typed name taken with Return while the
    // name's completion list is open.
    {
        QFile up(dir.filePath("up.KTR"));
        ASSERT_TRUE(up.open(QIODevice::WriteOnly));
        up.write(QByteArray(201, '\0'));
    }
    auto* load = find<Button>("Button13");
    load->setFocus(Qt::TabFocusReason);
    bool listShown = false;
    test::whenShown<QFileDialog>(form, [&](QFileDialog* d) {
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        // The list offers only names of the folder read so far: typed again until the
        // folder is read (a loaded machine may take a while).
        for (int tries = 0; tries < 20 && !listShown; ++tries) {
            name->clear();
            QTest::keyClicks(name, "u");
            listShown =
                QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 250);
        }
        QWidget* keys = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : d;
        QTest::keyClick(keys->windowHandle(), Qt::Key_Return);
        if (d->isVisible()) test::pressOnModal(Qt::Key_Return);
    });
    ReturnCloser closer(form); // an error box, should one come
    click(Qt::Key_Return);
    closer.release();
    EXPECT_TRUE(listShown) << "the completion list did not open; Return went to the dialog";
    // Once the window system has made the window active again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == load; }, 5000))
        << closer.texts.join('|').toStdString();
    click(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find<Button>("Button14")); // "Save To File"
}

// A dialog closed while its completion list was open can leave Qt with no active
// window while the window system counts the window as active and so tells nothing
// more: the window is made active again and the focus is back on the opener.
TEST_F(RealBoxesTest, FocusComesBackWhenTheDialogLeavesNoWindowActive)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* load = find<Button>("Button13");
    load->setFocus(Qt::TabFocusReason);
    {
        const FocusReturn back;
        QDialog dialog(&form);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.close();
    }
    QApplication::setActiveWindow(nullptr); // as the window system leaves it
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form.isActiveWindow() && QApplication::focusWidget() == load; }, 3000));
}

} // namespace
} // namespace ktrv2

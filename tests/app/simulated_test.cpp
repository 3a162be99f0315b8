// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window as the program builds it: the real serial port on a pseudo-
// terminal, with the simulated device on the other end.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "app/mainwindow.h"
#include "boundary/boundary.h"
#include "controls/application.h"
#include "controls/button.h"
#include "controls/combobox.h"
#include "controls/edit.h"
#include "controls/label.h"
#include "controls/radiogroup.h"
#include "programs/programgroup.h"
#include "serial/systemserialport.h"
#include "serial/trace.h"
#include "simulator/simulateddevice.h"
#include "support/dialogstub.h"
#include "support/modalboxes.h"
#include "support/recorders.h"

namespace ktrv2::test {
namespace {

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The simulated device behind COM1; the window is shown and COM1 is clicked.
class FormOnSimulatedDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(device.start(&error)) << error.toStdString();
        PortMap map;
        map.map(1, device.devicePath());
        port.setPortMap(map);
        form = std::make_unique<TForm1>(port, std::make_unique<FileDialogStub>());
        form->show();
        QTest::mouseClick(form->radioGroup()->item(0), Qt::LeftButton);
        ASSERT_TRUE(waitFor([this] { return form->portopen; })) << errors.shown.size();
    }

    sim::SimulatedDevice device;
    SystemSerialPort port;
    MessageBoxRecorder errors;
    int timeouts() const { return static_cast<int>(errors.captioned.size()); }
    std::unique_ptr<TForm1> form;
};

TEST_F(FormOnSimulatedDevice, ConnectsAndTakesInTheVersionAndAProgram)
{
    TForm1& form = *this->form;
    EXPECT_TRUE(port.isOpen());

    QTest::mouseClick(form.findChild<Button*>("Button19"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !form.versionLabel()->text().isEmpty(); }));
    EXPECT_TRUE(QString::fromLatin1(device.versionText).startsWith(form.versionLabel()->text()));

    device.program.channels[2].name = {5, 'P', 'U', 'M', 'P', '2'};
    QTest::mouseClick(form.findChild<Button*>("Button3"), Qt::LeftButton);
    ASSERT_TRUE(waitFor(
        [&] { return std::memcmp(&form.chdata, &device.program.channels, sizeof(TChData)) == 0; }));
    EXPECT_EQ(form.findChild<Edit*>("Edit30")->text(), "PUMP2");
    EXPECT_FALSE(form.protocol().Timer2.isActive());

    EXPECT_TRUE(errors.shown.empty()) << errors.shown.front();
    EXPECT_EQ(timeouts(), 0);
    form.close();
    EXPECT_FALSE(port.isOpen());
}

// The names answer is longer than a channel frame: read in the wrong state it once
// left bytes waiting that shifted the next reply into a time-out.
TEST_F(FormOnSimulatedDevice, ProgramNamesFillTheSelectorAndTheNextReadIsInLine)
{
    TForm1& form = *this->form;
    device.stored[0].name.clear(); // a slot the device has no name for
    device.stored[3].name = "Warm-up";
    device.stored[19].name = "SIXTEEN CHARS OK";

    const auto click = [&](const char* name) {
        QTest::mouseClick(form.findChild<Button*>(name), Qt::LeftButton);
    };
    click("Button5"); // read channel 1 first: the state stays at a channel frame
    ASSERT_TRUE(waitFor([&] { return !form.protocol().Timer2.isActive(); }));
    click("Button12");
    ComboBox* selector = form.programGroup()->selector();
    ASSERT_TRUE(waitFor([&] { return selector->itemText(3) == "Warm-up         "; }));
    EXPECT_EQ(selector->itemText(19), "SIXTEEN CHARS OK");
    EXPECT_EQ(selector->itemText(0), "Pr. 01. <Empty> ");
    EXPECT_EQ(selector->itemText(1), "PROGRAM 2       ");
    EXPECT_EQ(selector->itemIndex(), 0);
    EXPECT_EQ(form.programGroup()->nameEdit()->text(), "0");

    device.program.channels[2].name = {4, 'N', 'E', 'X', 'T'};
    click("Button7");
    ASSERT_TRUE(waitFor([&] { return form.findChild<Edit*>("Edit30")->text() == "NEXT"; }));
    QTest::qWait(1200); // past the time-out: none may come
    EXPECT_EQ(timeouts(), 0);
    EXPECT_TRUE(errors.shown.empty()) << errors.shown.front();

    // A names answer that fails its check ends in the time-out box, as the others do.
    device.setFault(sim::Fault::WrongLastByte);
    device.stored[2].name = "Unseen";
    click("Button12");
    ASSERT_TRUE(waitFor([&] { return timeouts() == 1; }, 3000));
    EXPECT_EQ(selector->itemText(2), "PROGRAM 3       ");
    form.close();
}

// A device behind a link that goes away (a USB adapter unplugged) and comes back at
// the same path (plugged in again).
class FormOnLostLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(QFile::link(first.devicePath(), link));
        PortMap map;
        map.map(1, link);
        port.setTrace(&trace);
        form = std::make_unique<TForm1>(port, std::make_unique<FileDialogStub>());
        form->setPortMap(map);
        form->show();
        QTest::mouseClick(form->radioGroup()->item(0), Qt::LeftButton);
        ASSERT_TRUE(waitFor([this] { return form->portopen; })) << errors.shown.size();
    }
    void TearDown() override
    {
        form.reset();
        port.setTrace(nullptr);
    }
    bool anyDeviceButtonEnabled() const
    {
        for (Button* b : form->deviceButtons())
            if (b->isEnabled()) return true;
        return false;
    }
    QString title(const QString& tail) const { return TForm1::title() + " \u2013 " + tail; }

    QTemporaryDir dir;
    const QString link = dir.filePath("ktrv2-device");
    sim::SimulatedDevice first;
    Trace trace{dir.filePath("trace.txt")};
    SystemSerialPort port;
    MessageBoxRecorder errors;
    std::unique_ptr<TForm1> form;
};

TEST_F(FormOnLostLine, ALostLineClosesThePortAndIsPickedUpWhenTheDeviceComesBack)
{
    EXPECT_EQ(form->windowTitle(), title("COM1 (" + link + ")"));

    first.stop(); // unplugged
    ASSERT_TRUE(waitFor([this] { return !errors.shown.empty(); }));
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Read error (5), Input/output error (COM1, " +
                                                     link.toStdString() + ")"});
    // The state of a failed open: nothing can be given to a closed port.
    EXPECT_FALSE(form->portopen);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(anyDeviceButtonEnabled());
    EXPECT_EQ(form->radioGroup()->itemIndex(), 0);
    EXPECT_TRUE(form->watchingLostLine());
    EXPECT_EQ(form->windowTitle(), title("COM1: waiting for " + link));

    QTest::qWait(2 * TForm1::watchIntervalMs); // a dangling link is no device
    EXPECT_FALSE(form->portopen);

    sim::SimulatedDevice second; // plugged in again, at the same path
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(second.devicePath(), link));
    ASSERT_TRUE(waitFor([this] { return form->portopen; }, 4000));
    EXPECT_TRUE(anyDeviceButtonEnabled());
    EXPECT_FALSE(form->watchingLostLine());
    EXPECT_EQ(form->windowTitle(), title("COM1 (" + link + ")"));
    EXPECT_EQ(errors.shown.size(), 1u);

    // Nothing went out on reopening.
    QTest::qWait(300);
    QFile file(dir.filePath("trace.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    const QByteArray afterReopen = all.mid(all.lastIndexOf("# open "));
    EXPECT_TRUE(afterReopen.startsWith("# open " + link.toUtf8())) << all.toStdString();
    EXPECT_FALSE(afterReopen.contains(" > ")) << afterReopen.toStdString();

    // Choosing another item stops a watch; with none running, a loss stays closed.
    form->setReconnect(false);
    second.stop();
    ASSERT_TRUE(waitFor([this] { return errors.shown.size() == 2; }));
    EXPECT_FALSE(form->watchingLostLine());
    EXPECT_EQ(form->windowTitle(), title("COM1: not open (" + link + ")"));
}

// The real box over the real window, through two losses and returns with no key
// pressed: never more than one box, and each goes by itself once the port is open again.
TEST_F(FormOnLostLine, ALostLinesBoxDoesNotStackAndGoesWhenTheDeviceIsBack)
{
    setMessageBox({}); // the application's own modal box, as GuardedApplication sets it
    setModalMessageBox(showModalMessageBox);
    const auto shownBoxes = [] {
        QList<QMessageBox*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown << box;
        return shown;
    };

    // Each box holds the test inside its own event loop: timers drive the device and
    // count the boxes from in there. One closes a box that stacks, or any after 15 s,
    // so that a fault ends the test instead of holding it.
    QElapsedTimer clock;
    clock.start();
    int mostBoxes = 0;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const QList<QMessageBox*> boxes = shownBoxes();
        mostBoxes = std::max(mostBoxes, static_cast<int>(boxes.size()));
        if (boxes.size() > 1 || (!boxes.isEmpty() && clock.elapsed() > 15000))
            boxes.last()->reject();
    });
    watcher.start(5);

    std::vector<std::unique_ptr<sim::SimulatedDevice>> devices;
    sim::SimulatedDevice* current = &first;
    int losses = 0;
    int boxesSeen = 0;
    QStringList texts;
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        const QList<QMessageBox*> boxes = shownBoxes();
        if (form->portopen && boxes.isEmpty() && losses == boxesSeen && losses < 2) {
            ++losses;
            current->stop(); // unplugged
        } else if (!form->portopen && boxes.size() == 1 && boxesSeen < losses) {
            ++boxesSeen;
            texts << boxes[0]->text();
            // The same port reported lost again while its box is open.
            if (losses == 1)
                runUserAction([&] { form->lineLost(QStringLiteral("Write error (5)")); });
            devices.push_back(std::make_unique<sim::SimulatedDevice>()); // plugged in again
            current = devices.back().get();
            ASSERT_TRUE(current->start());
            ASSERT_TRUE(QFile::remove(link));
            ASSERT_TRUE(QFile::link(current->devicePath(), link));
        }
    });
    step.start(20);
    EXPECT_TRUE(
        waitFor([&] { return boxesSeen == 2 && form->portopen && shownBoxes().isEmpty(); }, 20000));
    step.stop();
    watcher.stop();
    setModalMessageBox({});

    EXPECT_EQ(mostBoxes, 1);
    const QString text = "Read error (5), Input/output error (COM1, " + link + ")";
    EXPECT_EQ(texts.join('\n').toStdString(), (text + '\n' + text).toStdString());
    EXPECT_EQ(form->windowTitle(), title("COM1 (" + link + ")"));
}

// The device comes back at its path but cannot be opened (here: a plain file): once
// the quiet time for a device that refuses for a moment is over, the lost line's real
// box gives way to the one about the open, never two at once.
TEST_F(FormOnLostLine, AReturnThatCannotBeOpenedReplacesTheLostLinesBox)
{
    setMessageBox({});
    setModalMessageBox(showModalMessageBox);
    QStringList texts; // each box, as it is first seen
    int mostBoxes = 0;
    bool replaced = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes << box;
        mostBoxes = std::max(mostBoxes, static_cast<int>(boxes.size()));
        if (boxes.size() != 1) {
            if (boxes.size() > 1) boxes.last()->reject(); // a fault: end it, do not hold
            return;
        }
        if (texts.isEmpty() || texts.last() != boxes[0]->text()) texts << boxes[0]->text();
        if (texts.size() == 1 && !replaced) {
            replaced = true; // "plugged in again", as something that is no serial device
            QFile plain(dir.filePath("not-a-tty"));
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
            ASSERT_TRUE(QFile::remove(link));
            ASSERT_TRUE(QFile::link(plain.fileName(), link));
        }
        if (texts.size() == 2) QTest::keyClick(boxes[0], Qt::Key_Return);
    });
    watcher.start(10);
    first.stop(); // unplugged
    EXPECT_TRUE(waitFor([&] { return texts.size() == 2 && mostBoxes >= 1; },
                        TForm1::reopenQuietMs + 10000));
    EXPECT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return false;
        return true;
    }));
    watcher.stop();
    setModalMessageBox({});

    EXPECT_EQ(mostBoxes, 1);
    ASSERT_EQ(texts.size(), 2) << texts.join('\n').toStdString();
    EXPECT_EQ(texts[0], "Read error (5), Input/output error (COM1, " + link + ")");
    EXPECT_TRUE(texts[1].contains(link)) << texts[1].toStdString();
    EXPECT_FALSE(form->portopen);
    // The item stays chosen: the window goes on waiting for its device.
    EXPECT_TRUE(form->watchingLostLine());
    EXPECT_EQ(form->windowTitle(), title("COM1: waiting for " + link));
}

// A COM item's menu, opened with the mouse through the window system: the ports the
// system reports, the default path and a typed one.
TEST_F(FormOnLostLine, AnItemsMenuSetsItsPathAndTheSelectedItemOpensIt)
{
    sim::SimulatedDevice other;
    ASSERT_TRUE(other.start());
    form->listPorts = [&] {
        return std::vector<PortInfo>{
            {"/dev/ttyS0", {}, {}, {}},
            {other.devicePath(), "KT-RV2 simulator", "Test maker", "SN1", dir.filePath("by-id")}};
    };
    ASSERT_TRUE(QFile::link(other.devicePath(), dir.filePath("by-id")));
    std::vector<PortMap> remembered;
    form->onPortMapChanged = [&](const PortMap& map) { remembered.push_back(map); };

    QStringList shown;
    whenPopupShown<QMenu>(*form, [&](QMenu* menu) {
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) shown << a->text() + (a->isChecked() ? " [x]" : "");
        menu->setActiveAction(menu->actions().at(1));
        QTest::keyClick(menu->windowHandle(), Qt::Key_Return);
    });
    QRadioButton* com1 = form->radioGroup()->item(0);
    const QPoint at = com1->mapTo(form.get(), com1->rect().center());
    QTest::mousePress(form->windowHandle(), Qt::RightButton, {}, at);
    QTest::mouseRelease(form->windowHandle(), Qt::RightButton, {}, at);

    EXPECT_EQ(shown, (QStringList{"/dev/ttyS0",
                                  dir.filePath("by-id") + " (" + other.devicePath() +
                                      ") \u2014 KT-RV2 simulator, Test maker, SN1",
                                  link + " [x]", "Default (/dev/ttyS0)", "Network port\u2026",
                                  "Other path\u2026"}));
    ASSERT_EQ(remembered.size(), 1u);
    EXPECT_EQ(remembered[0].devicePath("COM1"), dir.filePath("by-id"));
    EXPECT_EQ(com1->toolTip(),
              "Opens " + dir.filePath("by-id") + "\nRight-click to choose another device");
    // COM1 is the item in use: it opens the new path at once, through the 1 s flow.
    EXPECT_FALSE(form->portopen);
    ASSERT_TRUE(waitFor([this] { return form->portopen; }));
    EXPECT_EQ(port.devicePath(), dir.filePath("by-id"));
    EXPECT_TRUE(errors.shown.empty());

    // Shift+F10 on the focused COM3 item, "Other path…", a path typed into the box.
    whenPopupShown<QMenu>(*form, [&](QMenu* menu) {
        menu->setActiveAction(menu->actions().last());
        QTest::keyClick(menu->windowHandle(), Qt::Key_Return);
        whenShown<QInputDialog>(*form, [](QInputDialog* box) {
            auto* edit = box->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            edit->selectAll();
            QTest::keyClicks(edit, "/dev/ttyUSB7");
            pressOnModal(Qt::Key_Return);
        });
    });
    QRadioButton* com3 = form->radioGroup()->item(2);
    com3->setFocus();
    QTest::keyClick(form->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(remembered.size(), 2u);
    EXPECT_EQ(remembered[1].devicePath("COM3"), "/dev/ttyUSB7");
    EXPECT_EQ(com3->toolTip(), "Opens /dev/ttyUSB7\nRight-click to choose another device");
    EXPECT_TRUE(form->portopen); // another item's path changed: COM1 stays open
}

} // namespace
} // namespace ktrv2::test

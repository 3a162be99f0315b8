// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window: its start state and layout, port selection and connection, the
// wiring of the receiver, the version label and the time-out box, and closing.
#include <QCloseEvent>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>

#include "editor/channelpanel.h"
#include "form_fixture.h"
#include "serial/portmap.h"

namespace ktrv2::test {
namespace {

const char* const deviceButtonNames[] = {"Button1",  "Button2", "Button4", "Button5",
                                         "Button6",  "Button7", "Button8", "Button11",
                                         "Button15", "Button9", "Button3", "Button12"};

// The direct children of `parent` among `names`, in the order the focus chain
// reaches them.
QStringList focusOrder(QWidget* parent, const QStringList& names)
{
    QStringList order;
    for (QWidget* w = parent->nextInFocusChain(); w != parent; w = w->nextInFocusChain()) {
        QWidget* direct = w;
        while (direct && direct->parentWidget() != parent)
            direct = direct->parentWidget();
        if (direct && names.contains(direct->objectName()) && !order.contains(direct->objectName()))
            order << direct->objectName();
    }
    return order;
}

using FormStartTest = FormTest;

TEST_F(FormStartTest, WindowAndRegions)
{
    EXPECT_EQ(form->windowTitle(), "KT-RV2 4-Channel Current Generator Setup Program");
    EXPECT_EQ(form->size(), QSize(986, 591));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the user cannot resize it";
    EXPECT_EQ(QApplication::applicationName(), "ktrv2-setup");
    // The icon is built in, in the sizes a title bar or task bar draws: each the same
    // picture as the PNG of that size that is installed for the desktop.
    const QIcon icon = form->windowIcon();
    for (const int size : {16, 24, 32, 48, 64}) {
        ASSERT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        const QImage drawn(QString(":/installed-icons/org.ktrv2.setup-%1.png").arg(size));
        ASSERT_EQ(drawn.size(), QSize(size, size));
        EXPECT_EQ(icon.pixmap(size).toImage(), QPixmap::fromImage(drawn).toImage())
            << size << " pixels: run packaging/icons/render.sh";
    }

    struct Region {
        const char* name;
        QRect rect;
        QString caption;
    };
    const Region regions[] = {
        {"Panel1", {8, 8, 193, 577}, {}},
        {"Panel3", {208, 8, 193, 577}, {}},
        {"Panel4", {408, 8, 193, 577}, {}},
        {"Panel5", {608, 8, 193, 577}, {}},
        {"RadioGroup1", {808, 3, 169, 158}, "COM-PORT Selection"},
        {"GroupBox1", {808, 168, 169, 417}, "Program Selection and Control"},
    };
    for (const Region& r : regions) {
        QWidget* w = find(r.name);
        ASSERT_NE(w, nullptr);
        // On the page that fills the window (and scrolls, where the window is cut
        // down to a small screen).
        EXPECT_EQ(w->window(), form.get()) << r.name;
        EXPECT_EQ(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()), r.rect) << r.name;
        if (auto* box = qobject_cast<QGroupBox*>(w)) {
            EXPECT_EQ(box->title(), r.caption);
        }
    }
    EXPECT_EQ(focusOrder(find("Page"),
                         {"RadioGroup1", "Panel1", "Panel3", "Panel4", "Panel5", "GroupBox1"}),
              QStringList({"RadioGroup1", "Panel1", "Panel3", "Panel4", "Panel5", "GroupBox1"}));
}

TEST_F(FormStartTest, ComItemsInTwoColumnsNoneSelected)
{
    RadioGroup* group = form->radioGroup();
    ASSERT_EQ(group->count(), 8);
    EXPECT_EQ(group->itemIndex(), -1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(group->item(i)->text(), QString("COM%1").arg(i + 1));
        EXPECT_FALSE(group->item(i)->isChecked());
    }
    for (int row = 0; row < 4; ++row) {
        const QRect left = group->item(row)->geometry();
        const QRect right = group->item(row + 4)->geometry();
        EXPECT_EQ(left.y(), right.y()) << row;
        EXPECT_LT(left.right(), right.left()) << row;
        if (row > 0) {
            EXPECT_GT(left.y(), group->item(row - 1)->geometry().y());
        }
    }
}

TEST_F(FormStartTest, ComItemTooltipsNameThePathOpenedAndTheMenu)
{
    PortMap map;
    map.map(3, "/dev/ttyUSB0");
    form->setPortMap(map);
    RadioGroup* group = form->radioGroup();
    const QString menu = "\nRight-click to choose another device";
#ifdef Q_OS_WIN
    EXPECT_EQ(group->item(0)->toolTip(), "Opens \\\\.\\COM1" + menu);
    EXPECT_EQ(group->item(7)->toolTip(), "Opens \\\\.\\COM8" + menu);
#else
    EXPECT_EQ(group->item(0)->toolTip(), "Opens /dev/ttyS0" + menu);
    EXPECT_EQ(group->item(7)->toolTip(), "Opens /dev/ttyS7" + menu);
#endif
    EXPECT_EQ(group->item(2)->toolTip(), "Opens /dev/ttyUSB0" + menu);
}

TEST_F(FormStartTest, ProgramGroupControls)
{
    struct Control {
        const char* name;
        QRect rect;
        QString caption;
        bool enabled;
    };
    const Control controls[] = {
        {"ComboBox13", {8, 20, 153, 21}, "Pr. 01. <Empty> ", true},
        {"Edit12", {8, 70, 153, 21}, "0", true},
        {"Button15", {8, 104, 153, 25}, "Send All Data To KT-RV2", false},
        {"Button9", {8, 142, 153, 27}, "Store program in KT-RV2", false},
        {"Button3", {8, 184, 153, 25}, "Read program from KT-RV2", false},
        {"Button12", {8, 224, 153, 25}, "Read Program Names", false},
        {"Button16", {8, 256, 153, 25}, "Reset OVERVOLTAGE", true},
        {"Button19", {8, 288, 153, 25}, "Read KT program version", true},
        {"Button10", {8, 320, 153, 25}, "Init All", true},
        {"Button13", {8, 352, 153, 25}, "Load From File", true},
        {"Button14", {8, 384, 153, 25}, "Save To File", true},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* w = find(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.rect);
        EXPECT_EQ(w->isEnabled(), c.enabled);
        QString shown;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
        if (auto* box = qobject_cast<QComboBox*>(w)) shown = box->currentText();
        EXPECT_EQ(shown, c.caption);
    }
    auto* label13 = find<QLabel>("Label13");
    EXPECT_EQ(label13->pos(), QPoint(32, 48));
    EXPECT_EQ(label13->text(), "PROGRAM NAME:");
    EXPECT_GE(label13->width(), label13->sizeHint().width()) << "the caption is not cut off";

    EXPECT_EQ(focusOrder(form->programGroup(),
                         {"ComboBox13", "Edit12", "Button15", "Button9", "Button3", "Button12",
                          "Button16", "Button19", "Button10", "Button13", "Button14"}),
              QStringList({"ComboBox13", "Edit12", "Button9", "Button10", "Button3", "Button12",
                           "Button13", "Button14", "Button15", "Button16", "Button19"}));
}

TEST_F(FormStartTest, NothingIsOpenedSentOrRunningAtStart)
{
    EXPECT_FALSE(form->portopen);
    EXPECT_TRUE(port.opened.isEmpty());
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(port.written.isEmpty());
    EXPECT_FALSE(form->timer1().isActive());
    EXPECT_FALSE(form->protocol().Timer2.isActive());
    EXPECT_EQ(form->protocol().rxstate(), rxIdle);
    const TChData zero{};
    EXPECT_EQ(std::memcmp(&form->chdata, &zero, sizeof zero), 0);
    for (const char* name : deviceButtonNames)
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(form->deviceButtons()[static_cast<std::size_t>(i)]->objectName(),
                  deviceButtonNames[i]);
    EXPECT_TRUE(form->versionLabel()->text().isEmpty());
    EXPECT_FALSE(find<CheckBox>("CheckBox1")->isChecked());

    // The buttons that stay enabled send nothing while no port is open.
    for (const char* name : {"Button16", "Button19", "Button10"})
        QTest::mouseClick(find<Button>(name), Qt::LeftButton);
    EXPECT_TRUE(port.written.isEmpty());
    EXPECT_EQ(form->protocol().rxstate(), rxIdle);
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(FormStartTest, VersionLabelLiesInsideTheWindow)
{
    Label* label = form->versionLabel();
    const QRect inForm(label->mapTo(form.get(), QPoint(0, 0)), label->size());
    EXPECT_TRUE(form->rect().contains(inForm));
    EXPECT_GE(label->height(), label->fontMetrics().height());
    // It covers no other control of its group.
    for (QWidget* sibling :
         label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (sibling != label && sibling->isVisible()) {
            EXPECT_FALSE(sibling->geometry().intersects(label->geometry()))
                << sibling->objectName().toStdString();
        }
}

using PortSelectionTest = FormTest;

TEST_F(PortSelectionTest, ASecondChoiceWithinTheDelayOpensItOneDelayAfterTheFirstClick)
{
    QElapsedTimer clock;
    clock.start();
    clickComItem(1); // COM2
    processEventsFor(600);
    clickComItem(4); // COM5
    const qint64 secondClick = clock.elapsed();
    ASSERT_TRUE(port.opened.isEmpty());
    ASSERT_TRUE(form->timer1().isActive());
    qint64 openedAt = -1;
    while (openedAt < 0 && clock.elapsed() < secondClick + 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!port.opened.isEmpty()) openedAt = clock.elapsed();
    }
    EXPECT_EQ(port.opened, QStringList{"COM5"});
    EXPECT_GE(openedAt, 1000);
    // Counted from the first click: well before one delay after the second.
    EXPECT_LT(openedAt, secondClick + 900);
    EXPECT_TRUE(form->portopen);
    for (const char* name : deviceButtonNames)
        EXPECT_TRUE(find(name)->isEnabled()) << name;
    EXPECT_FALSE(form->timer1().isActive());
    EXPECT_TRUE(port.written.isEmpty());
    EXPECT_TRUE(port.rtsChanges.empty());
}

TEST_F(PortSelectionTest, AMissingDeviceGivesTheErrorAndLeavesTheButtonsDisabled)
{
#ifdef Q_OS_WIN
    const QString com3 = "\\\\.\\COM3";
#else
    const QString com3 = "/dev/ttyS2";
#endif
    port.missingDevices << "COM3";
    clickComItem(2);
    fireTimer1();
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Specified device not found (COM3)."});
    EXPECT_EQ(form->windowTitle(), TForm1::title() + " \u2013 COM3: not open (" + com3 + ")");
    EXPECT_FALSE(form->portopen);
    EXPECT_FALSE(form->timer1().isActive());
    for (const char* name : deviceButtonNames)
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    EXPECT_EQ(form->radioGroup()->itemIndex(), 2);

    clickComItem(2); // the selected item again: nothing
    EXPECT_FALSE(form->timer1().isActive());

    port.missingDevices.clear();
    clickComItem(3);
    clickComItem(2);
    fireTimer1();
    EXPECT_EQ(port.opened, QStringList{"COM3"});
    EXPECT_TRUE(form->portopen);
    EXPECT_TRUE(port.written.isEmpty());
    EXPECT_EQ(form->windowTitle(), TForm1::title() + " \u2013 COM3 (" + com3 + ")");
}

TEST_F(PortSelectionTest, SwitchingClosesTheOldPortAtTheClick)
{
    connect(0);
    clickComItem(5);
    EXPECT_EQ(port.closeCount, 1);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(form->portopen);
    for (const char* name : deviceButtonNames)
        EXPECT_FALSE(find(name)->isEnabled()) << name;

    // Meanwhile nothing reaches a port, whatever the user does.
    QTest::mouseClick(find<Button>("Button16"), Qt::LeftButton);
    QTest::keyClicks(find<Edit>("Edit8"), "5");
    QTest::keyClick(find<Edit>("Edit8"), Qt::Key_Return);
    EXPECT_TRUE(port.written.isEmpty());

    fireTimer1();
    EXPECT_EQ(port.opened, QStringList({"COM1", "COM6"}));
    EXPECT_TRUE(form->portopen);
}

TEST_F(PortSelectionTest, ASwitchLeavesAnAwaitedReplyAndItsTimeOutAlone)
{
    connect(0);
    QTest::mouseClick(find<Button>("Button2"), Qt::LeftButton); // "!R0"
    ASSERT_EQ(form->protocol().rxstate(), rxChannel);
    clickComItem(1);
    EXPECT_EQ(form->protocol().rxstate(), rxChannel);
    EXPECT_TRUE(form->protocol().Timer2.isActive());
}

using FormWiringTest = FormTest;

TEST_F(FormWiringTest, VersionReplyLandsInTheLabel)
{
    connect();
    QTest::mouseClick(find<Button>("Button19"), Qt::LeftButton);
    EXPECT_EQ(port.written, QByteArray("!V\r"));
    port.deliver(QByteArray("KT-RV2 V2.10\r\n"));
    EXPECT_EQ(form->versionLabel()->text(), "KT-RV2 V2.10");
    EXPECT_EQ(form->protocol().rxstate(), rxIdle);
    EXPECT_FALSE(port.rts);
}

TEST_F(FormWiringTest, ProgramReplyRedrawsEveryPanel)
{
    connect();
    QTest::mouseClick(find<Button>("Button3"), Qt::LeftButton);
    TChData data{};
    for (int ch = 0; ch < 4; ++ch) {
        data[static_cast<std::size_t>(ch)].current = static_cast<std::uint16_t>(200 * (ch + 1));
        data[static_cast<std::size_t>(ch)].name = {2, 'C', static_cast<std::uint8_t>('0' + ch)};
    }
    QByteArray reply("#D");
    reply.append(reinterpret_cast<const char*>(&data), sizeof data);
    reply += QByteArray(18, '\0') + '\r';
    port.deliver(reply);

    EXPECT_EQ(std::memcmp(&form->chdata, &data, sizeof data), 0);
    EXPECT_EQ(editText("Edit8"), " 1.000");
    EXPECT_EQ(editText("Edit42"), " 4.000");
    EXPECT_EQ(editText("Edit30"), "C2");
    EXPECT_FALSE(form->protocol().Timer2.isActive());
    EXPECT_TRUE(timeouts.empty());
}

TEST_F(FormWiringTest, ChannelReplyAnswersItsSwitchOnceAndRedrawsEveryPanel)
{
    connect();
    // Typed into channel 0's CURRENT and not confirmed: any redraw puts the record back.
    find<Edit>("Edit8")->setFocus();
    QTest::keyClicks(find<Edit>("Edit8"), "7");
    ASSERT_EQ(editText("Edit8"), "70");
    QTest::mouseClick(form->panel(2)->readButton(), Qt::LeftButton);
    TChannelRecord rec{};
    rec.current = 2000;
    rec.flags = flag4to20;
    QByteArray reply("#C2");
    reply.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    reply += '\r';
    port.written.clear();
    port.deliver(reply);

    // The flipped switch answers with channel 2's current, and nothing else is sent.
    EXPECT_TRUE(port.written.startsWith("!I2")) << port.written.toStdString();
    EXPECT_EQ(port.written.size(), 9);
    EXPECT_EQ(editText("Edit8"), " 0.000");
    for (CheckBox* box : form->panel(2)->findChildren<CheckBox*>())
        EXPECT_EQ(box->isChecked(), box->text() == "4-20mA") << box->text().toStdString();
}

TEST_F(FormWiringTest, MissingReplyShowsTheTimeOutBox)
{
    connect();
    QTest::mouseClick(find<Button>("Button2"), Qt::LeftButton);
    runUserAction([this] { form->protocol().Timer2Timer(); });
    EXPECT_EQ(timeouts, std::vector<QString>{
                            "Error|RS-232 RX tiemout error. Target not connected or error in "
                            "communication"});
    EXPECT_TRUE(errors.shown.empty());
}

// The serial layer has closed the port and reports why: the box names the port, and
// the window is left as after a failed open, so no command is given to a closed port.
TEST_F(FormWiringTest, APortFailureIsShownOnceAndLeavesThePortClosed)
{
    PortMap map;
    map.map(1, QStringLiteral("/dev/ttyUSB0"));
    form->setPortMap(map);
    connect();
    ASSERT_TRUE(port.onFailure);
    port.close();
    port.onFailure("Read error (5), Input/output error");
    EXPECT_EQ(errors.shown,
              std::vector<std::string>{"Read error (5), Input/output error (COM1, /dev/ttyUSB0)"});
    EXPECT_FALSE(form->portopen);
    for (Button* b : form->deviceButtons())
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(form->radioGroup()->itemIndex(), 0);

    port.clearRecord();
    QTest::mouseClick(find<Button>("Button1"), Qt::LeftButton); // "Set channel data"
    runUserAction([this] { form->protocol().sendcurrent(0); });
    EXPECT_TRUE(port.written.isEmpty());
}

// A lost line whose device path is a file of this test's own: the watch looks only
// at the path, and the fake port opens what the window asks for, or refuses to.
class LostLineWatchTest : public FormTest {
protected:
    void SetUp() override
    {
#ifdef Q_OS_WIN
        GTEST_SKIP() << "device nodes that vanish and come back at a path are a Unix matter";
#endif
        ASSERT_TRUE(dir.isValid());
        makeNode();
        PortMap map;
        map.map(1, device);
        form->setPortMap(map);
        connect();
        port.close();
        port.onFailure("Read error (5), Input/output error");
        ASSERT_TRUE(form->watchingLostLine());
        ASSERT_EQ(errors.shown.size(), 1u);
    }
    void makeNode() const
    {
        QFile node(device);
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    }
    // Long enough for the watch to look at the path once more.
    static void letTheWatchLook()
    {
        processEventsFor(TForm1::watchIntervalMs + 100);
    }
    // Whether the watch takes the device as back: the one-second open flow runs.
    bool reopening() const
    {
        return QTest::qWaitFor([this] { return form->timer1().isActive(); },
                               3 * TForm1::watchIntervalMs);
    }

    QTemporaryDir dir;
    const QString device = dir.filePath("ttyUSB0");
};

// The node that failed, back at its path after it was gone (a pseudo-terminal number
// used again): a device that went away and came back, not the failed one that stayed.
TEST_F(LostLineWatchTest, TheSameNodeBackAfterItWasGoneIsReopened)
{
    letTheWatchLook();
    EXPECT_FALSE(form->timer1().isActive()) << "the failed node never went away";
    ASSERT_TRUE(QFile::rename(device, device + ".gone"));
    letTheWatchLook();
    ASSERT_TRUE(QFile::rename(device + ".gone", device)); // the same inode again
    ASSERT_TRUE(reopening());
    fireTimer1();
    EXPECT_TRUE(form->portopen);
    EXPECT_EQ(port.opened, QStringList({"COM1", "COM1"}));
    EXPECT_FALSE(form->watchingLostLine());
    EXPECT_EQ(errors.shown.size(), 1u);
}

// Back, but refusing to open for a moment (its group is set a little after its node
// appears): tried again at every look of the watch, without a box, and opened once
// it lets the program in.
TEST_F(LostLineWatchTest, ADeviceThatRefusesForAMomentIsOpenedWithoutABox)
{
    ASSERT_TRUE(QFile::remove(device));
    letTheWatchLook();
    port.missingDevices << "COM1"; // the fake's refusal; any open error counts alike
    makeNode();
    ASSERT_TRUE(reopening());
    fireTimer1();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const int tries = port.openTries;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return port.openTries > tries; }, 3 * TForm1::watchIntervalMs))
            << "attempt " << attempt << " is tried again";
        EXPECT_TRUE(form->watchingLostLine()) << attempt;
        EXPECT_FALSE(form->portopen) << attempt;
        EXPECT_FALSE(form->timer1().isActive()) << "no delay before a try of the watch";
    }
    EXPECT_EQ(errors.shown.size(), 1u) << "no box while the device may still let us in";

    port.missingDevices.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->portopen; }, 3 * TForm1::watchIntervalMs));
    EXPECT_EQ(form->windowTitle(), TForm1::title() + " \u2013 COM1 (" + device + ")");
    EXPECT_EQ(errors.shown.size(), 1u);
}

// One that still refuses after the quiet time is shown once, as a failed open; the
// window goes on waiting and trying, and opens it when it lets the program in.
TEST_F(LostLineWatchTest, ADeviceThatKeepsRefusingIsShownOnceAndStillTried)
{
    ASSERT_TRUE(QFile::remove(device));
    letTheWatchLook();
    port.missingDevices << "COM1";
    makeNode();
    ASSERT_TRUE(reopening());
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return errors.shown.size() == 2; }, TForm1::reopenQuietMs + 2500));
    // Measured from a little after the watch saw the device back.
    EXPECT_GE(since.elapsed(), TForm1::reopenQuietMs - 100);
    EXPECT_EQ(errors.shown.back(), "Specified device not found (COM1).");
    EXPECT_TRUE(form->watchingLostLine());
    EXPECT_EQ(form->windowTitle(), TForm1::title() + " \u2013 COM1: waiting for " + device);
    EXPECT_FALSE(form->portopen);

    const int tries = port.openTries;
    processEventsFor(4 * TForm1::watchIntervalMs);
    EXPECT_GT(port.openTries, tries + 1) << "the watch goes on trying";
    EXPECT_EQ(errors.shown.size(), 2u) << "the refusal is shown once";
    port.missingDevices.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->portopen; }, 3 * TForm1::watchIntervalMs));
    EXPECT_FALSE(form->watchingLostLine());
}

TEST_F(FormWiringTest, ClosingTheWindowClosesAnOpenPort)
{
    form->close();
    EXPECT_EQ(port.closeCount, 0);

    form->show();
    connect();
    form->close();
    EXPECT_EQ(port.closeCount, 1);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(FormWiringTest, NamingRightAfterConnectingSendsNoSelectBeforeTheName)
{
    connect(3);
    QTest::keyClick(find<Edit>("Edit12"), Qt::Key_Return);
    EXPECT_EQ(port.written, QByteArray("!S\x01"
                                       "0\r"));
    EXPECT_EQ(form->programGroup()->selector()->itemIndex(), 0);
}

} // namespace
} // namespace ktrv2::test

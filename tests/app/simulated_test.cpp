// The main window as the program builds it: the real serial port on a pseudo-
// terminal, with the simulated device on the other end.
#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTest>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "app/mainwindow.h"
#include "controls/button.h"
#include "controls/combobox.h"
#include "controls/edit.h"
#include "controls/label.h"
#include "controls/radiogroup.h"
#include "programs/programgroup.h"
#include "serial/systemserialport.h"
#include "simulator/simulateddevice.h"
#include "support/dialogstub.h"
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

} // namespace
} // namespace ktrv2::test

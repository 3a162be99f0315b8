// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window on a device behind ser2net (RFC 2217), the simulator on a pseudo-
// terminal behind it: a read, the server going away and coming back, a refusal.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "app/mainwindow.h"
#include "controls/button.h"
#include "controls/edit.h"
#include "controls/radiogroup.h"
#include "serial/deviceport.h"
#include "serial/trace.h"
#include "simulator/simulateddevice.h"
#include "support/dialogstub.h"
#include "support/modalboxes.h"
#include "support/recorders.h"
#include "support/ser2net.h"

namespace ktrv2::test {
namespace {

// Runs the main window against a real TCP server: the simulated device sits behind ser2net, and
// the window's DevicePort connects to it by URL. SetUp maps COM1 to that server and COM2 to a
// local port where nobody listens, so a test picks its case by the item it clicks. Opening,
// answers and losses arrive through the event loop, hence the qWaitFor around nearly every step.
// Error boxes are recorded in errors instead of being shown, and the trace file tells what was
// sent after a reopening.
class FormOnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.start());
        // The device has to run first: its path is what the server is given to serve.
        const QString error = server.start(device.devicePath(), Ser2net::Kind::Telnet);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        url = server.url();
        // Port 0 lets the system choose a free port. Once the listener is closed again nobody
        // answers there, so a connection to that number is refused.
        QTcpServer free;
        ASSERT_TRUE(free.listen(QHostAddress::LocalHost, 0));
        refusedUrl = QStringLiteral("rfc2217://127.0.0.1:%1").arg(free.serverPort());
        free.close();
        PortMap map;
        map.map(1, url);
        map.map(2, refusedUrl);
        // Attached before the window exists, so that the first open is in the trace too.
        port.setTrace(&trace);
        form = std::make_unique<TForm1>(port, std::make_unique<FileDialogStub>());
        form->setPortMap(map);
        form->show();
    }
    void TearDown() override
    {
        // The window goes while the port and its trace are still in place; the trace is detached
        // after that.
        form.reset();
        port.setTrace(nullptr);
    }
    QString title(const QString& tail) const { return TForm1::title() + " \u2013 " + tail; }

    QTemporaryDir dir;
    sim::SimulatedDevice device;
    Ser2net server;
    QString url;
    QString refusedUrl;
    // Needs dir declared above it, since the path is taken from dir during construction.
    Trace trace{dir.filePath("trace.txt")};
    DevicePort port;
    MessageBoxRecorder errors;
    // Declared last and so destroyed first, even when SetUp stops early: the port and the recorder
    // outlive the window that uses them.
    std::unique_ptr<TForm1> form;
};

// One window through a whole cycle: open and read, lose the server, wait, reopen without a click.
// The single recorded box is the one about the loss.
TEST_F(FormOnServer, ReadsAndPicksUpTheServerWhenItIsBack)
{
    QTest::mouseClick(form->radioGroup()->item(0), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->portopen; }, 5000)) << errors.shown.size();
    EXPECT_EQ(form->windowTitle(), title("COM1 (" + url + ")"));
    // The first element is the length, 4 for NEXT; the characters follow.
    device.program.channels[2].name = {4, 'N', 'E', 'X', 'T'};
    QTest::mouseClick(form->findChild<Button*>("Button7"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return form->findChild<Edit*>("Edit30")->text() == "NEXT"; }, 3000));

    // The message must name the peer, the COM item and the URL, so the loss is told apart from a
    // failed open.
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !errors.shown.empty(); }, 3000));
    EXPECT_EQ(errors.shown.front(),
              QStringLiteral("Connection closed by 127.0.0.1 port %1 (COM1, %2)")
                  .arg(server.port())
                  .arg(url)
                  .toStdString());
    EXPECT_FALSE(form->portopen);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(form->windowTitle(), title("COM1: waiting for " + url));
    QTest::qWait(4 * TForm1::watchIntervalMs); // tries that fail show nothing
    EXPECT_EQ(errors.shown.size(), 1u);

    // No item is clicked from here on: the reopening has to come from the window's own watch.
    const QString error = server.restart();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->portopen; }, 5000));
    EXPECT_EQ(form->windowTitle(), title("COM1 (" + url + ")"));
    EXPECT_EQ(errors.shown.size(), 1u);
    // Nothing went to the device on reopening.
    QTest::qWait(300);
    QFile file(dir.filePath("trace.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    // Cuts the trace at its last open, because the earlier read did send bytes. Without such a
    // line the whole trace is kept and the startsWith check below fails.
    const QByteArray afterReopen = all.mid(all.lastIndexOf("# open "));
    EXPECT_TRUE(afterReopen.startsWith("# open " + url.toUtf8())) << all.toStdString();
    EXPECT_FALSE(afterReopen.contains(" > ")) << afterReopen.toStdString();
}

// After a lost line the window never stops trying while the item stays chosen: a
// server that accepts and closes at once (its serial device gone) is tried again and
// again, its refusal shown once; a silent one holds up nothing while it is tried; the
// device server back is opened.
TEST_F(FormOnServer, ReconnectingNeverGivesUpAndAnOpenHoldsNothingUp)
{
    QTest::mouseClick(form->radioGroup()->item(0), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->portopen; }, 5000));
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([this] { return errors.shown.size() == 1; }, 3000));

    // The port is free to bind because the server has stopped. The URL in the map stays the same,
    // so the window's next tries land here.
    QTcpServer stand_in; // on the device server's port, while that is away
    ASSERT_TRUE(stand_in.listen(QHostAddress::LocalHost, server.port()));
    bool closing = true;
    int accepted = 0;
    QObject::connect(&stand_in, &QTcpServer::newConnection, [&] {
        // One signal can stand for several waiting connections, so all are taken. A socket that
        // isn't closed stays open without an answer, owned by the server object.
        while (QTcpSocket* c = stand_in.nextPendingConnection()) {
            ++accepted;
            if (closing) c->close();
        }
    });
    // A refusal while reopening is held back for reopenQuietMs, so the limit is that time plus 5
    // s.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return errors.shown.size() == 2; }, TForm1::reopenQuietMs + 5000));
    EXPECT_TRUE(errors.shown.back().find("closed the connection") != std::string::npos)
        << errors.shown.back();
    // Six intervals must bring at least three more connections; the margin leaves room for slow
    // tries.
    const int before = accepted;
    QTest::qWait(6 * TForm1::watchIntervalMs);
    EXPECT_GE(accepted, before + 3) << "still tried";
    EXPECT_EQ(errors.shown.size(), 2u) << "the refusal is shown once";
    EXPECT_EQ(form->windowTitle(), title("COM1: waiting for " + url));

    // Silent: each try waits for its answer, and the window goes on meanwhile.
    closing = false;
    // The handler reads closing by reference, so the next connection it takes is left open and
    // silent, and the try stays under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.isOpening(); }, 3000));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    // Five ticks of 10 ms can only be counted if the event loop runs. Seeing isOpening still true
    // afterwards shows that they fell within the open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 2000));
    EXPECT_TRUE(port.isOpening()) << "the timer ran while the open went on";

    // The port must be given up before the server can listen on it again. Sockets already accepted
    // stay open, so a try held by one may have to end first.
    stand_in.close();
    const QString error = server.restart();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->portopen; }, 10000));
    EXPECT_EQ(form->windowTitle(), title("COM1 (" + url + ")"));
}

// Item 1 is COM2, mapped in SetUp to the port without a listener.
TEST_F(FormOnServer, AServerThatRefusesIsToldInTheErrorBox)
{
    QTest::mouseClick(form->radioGroup()->item(1), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !errors.shown.empty(); }, 3000));
    EXPECT_EQ(errors.shown,
              std::vector<std::string>{QStringLiteral("Can't open specified device %1 "
                                                      "(Connection refused by 127.0.0.1 port %2)")
                                           .arg(refusedUrl)
                                           .arg(refusedUrl.section(':', -1))
                                           .toStdString()});
    EXPECT_FALSE(form->portopen);
}

// The COM item's menu asks for a network port: "rfc2217://" is there to be completed,
// an address that is none is refused, a good one is opened.
TEST_F(FormOnServer, TheItemsMenuTakesANetworkPort)
{
    // With an empty map COM1 falls back to its default path, which the tooltip check below relies
    // on.
    form->setPortMap(PortMap());
    QRadioButton* com1 = form->radioGroup()->item(0);
    // Both handlers are armed before the box they answer can appear: the menu's before Shift+F10,
    // the input box's from inside the menu's handler.
    const auto enter = [&](const QString& typed) {
        whenPopupShown<QMenu>(*form, [this, typed](QMenu* menu) {
            // Counted from the end, as the number of ports listed ahead of it depends on the
            // machine.
            const QList<QAction*> actions = menu->actions();
            ASSERT_EQ(actions.at(actions.size() - 2)->text(), "Network port\u2026");
            menu->setActiveAction(actions.at(actions.size() - 2));
            QTest::keyClick(menu->windowHandle(), Qt::Key_Return);
            whenShown<QInputDialog>(*form, [typed](QInputDialog* box) {
                auto* edit = box->findChild<QLineEdit*>();
                ASSERT_NE(edit, nullptr);
                EXPECT_EQ(edit->text(), "rfc2217://");
                edit->end(false);
                QTest::keyClicks(edit, typed);
                pressOnModal(Qt::Key_Return);
            });
        });
        com1->setFocus();
        QTest::keyClick(form->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    };

    // An address without a port number is refused and the item keeps its default path.
    enter("127.0.0.1");
    EXPECT_EQ(errors.shown,
              std::vector<std::string>{"Invalid network port \"rfc2217://127.0.0.1\": expected "
                                       "rfc2217://HOST:PORT or socket://HOST:PORT."});
    const QString menu = "\nRight-click to choose another device";
    EXPECT_EQ(com1->toolTip(), "Opens /dev/ttyS0" + menu);

    enter(url.mid(10));
    EXPECT_EQ(com1->toolTip(), "Opens " + url + menu);
    QTest::mouseClick(com1, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->portopen; }, 5000));
    // Still the one box from the refused address.
    EXPECT_EQ(errors.shown.size(), 1u);
}

} // namespace
} // namespace ktrv2::test

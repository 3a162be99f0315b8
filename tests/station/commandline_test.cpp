// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the station is started with, and the window it opens: the options in the
// forms ktrv2 load takes them, the lock, and every control named for a screen reader.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "line/failure.h"
#include "programs/settingsfile.h"
#include "serial/portmap.h"
#include "station/commandline.h"
#include "station/stationwindow.h"
#include "support/modalboxes.h"

namespace ktrv2::test {
namespace {

using namespace station;

TEST(StationArgs, TakeTheFormsOfKtrv2Load)
{
    QTemporaryDir dir;
    const QString list = dir.filePath("ports.txt");
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# rack\n/dev/pts/90\nrfc2217://rack1:4001  # network\n\n");
    file.close();

    const struct {
        QStringList args;
        bool run;
        int code;
        QString err; // a part of the error text
    } cases[] = {
        {{"a.KTR", "--ports", list, "--backup", "b", "--report", "r.csv", "--start", "--lock"},
         true,
         0,
         ""},
        {{"a.KTR", "--report", dir.path()}, true, 0, ""}, // a folder: a name per run
        {{"a.KTR", "--report", "r.txt"}, false, line::exitUsage, ".csv or .json"},
        {{"--start"}, false, line::exitUsage, "--start needs a settings file"},
        {{"a.KTR", "b.KTR"}, false, line::exitUsage, "one settings file"},
        {{"--ports", dir.filePath("none.txt")}, false, line::exitDevice, "none.txt"},
        {{"--frobnicate"}, false, line::exitUsage, "frobnicate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        StationArgs args;
        const ArgsOutcome outcome =
            parseStationArgs(QStringList{"ktrv2-station"} + c.args, "1", args);
        EXPECT_EQ(outcome.run, c.run);
        EXPECT_EQ(outcome.exitCode, c.code);
        EXPECT_TRUE(outcome.err.contains(c.err)) << outcome.err.toStdString();
        if (c.args.contains("--ports") && c.run) {
            EXPECT_EQ(args.ports, QStringList({"/dev/pts/90", "rfc2217://rack1:4001"}));
            EXPECT_TRUE(args.start && args.lock && args.portsGiven);
            EXPECT_EQ(args.backup, "b");
        }
    }

    StationArgs args;
    const ArgsOutcome help = parseStationArgs({"ktrv2-station", "--help"}, "1", args);
    EXPECT_FALSE(help.run);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--ports", "--backup", "--report", "--start", "--lock", "--help"})
        EXPECT_TRUE(help.out.contains(option)) << option;
}

TEST(StationWindow, OpensLoadedTickedAndLockedAsItsCommandLineSays)
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, settingsOrganization(),
              "ktrv2-station")
        .clear();
    QTemporaryDir dir;
    TChData chdata{};
    saveSettingsFile(dir.filePath("in.KTR"), makeSettingsRecord(chdata, "Rack"));
    const auto systemPorts = [] {
        return std::vector<PortInfo>{{"/dev/ttyUSB7", "USB serial", "Maker", "A1", ""}};
    };
    StationArgs args;
    args.file = dir.filePath("in.KTR");
    args.ports = {"rfc2217://rack1:4001", "socket://rack1:4002"};
    args.portsGiven = true;
    args.lock = true;
    {
        StationWindow window(systemPorts);
        window.show();
        window.apply(args);
        // A system port is listed as the port menu lists it, and stays unticked.
        auto* list = window.findChild<QListWidget*>("PortList");
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text(), "/dev/ttyUSB7 \u2014 USB serial, Maker, A1");
        EXPECT_EQ(window.tickedPorts(), args.ports);
        EXPECT_TRUE(window.windowTitle().endsWith("locked")) << window.windowTitle().toStdString();
        // The set-up program's icon, in every size a title bar or task bar draws.
        EXPECT_EQ(window.windowIcon().availableSizes().size(), 5);
        for (const char* box : {"FileBox", "PortsBox", "OptionsBox"})
            EXPECT_FALSE(window.findChild<QGroupBox*>(box)->isEnabled()) << box;
        EXPECT_TRUE(window.findChild<QPushButton*>("Start")->isEnabled());
        EXPECT_FALSE(window.openFile(args.file)) << "a locked window keeps its file";

        // Every control a user can reach is named for a screen reader.
        for (QWidget* w : window.findChildren<QWidget*>()) {
            if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(&window)) continue;
            if (qobject_cast<QAbstractButton*>(w) &&
                !static_cast<QAbstractButton*>(w)->text().isEmpty())
                continue;
            if (w->parentWidget() && w->parentWidget()->inherits("QAbstractScrollArea") &&
                w->objectName().startsWith("qt_"))
                continue;
            const QWidget* named = w->objectName() == "qt_spinbox_lineedit" ? w->parentWidget() : w;
            const QLabel* buddy = nullptr;
            for (QLabel* l : window.findChildren<QLabel*>())
                if (l->buddy() == w) buddy = l;
            EXPECT_TRUE(!named->accessibleName().isEmpty() || buddy)
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
    // Started again without --lock: unlocked, the ports remembered with their ticks.
    StationWindow again(systemPorts);
    EXPECT_FALSE(again.locked());
    EXPECT_TRUE(again.findChild<QGroupBox*>("FileBox")->isEnabled());
    EXPECT_EQ(again.tickedPorts(), args.ports);

    // A file dropped on it is loaded and offered again among the recent ones.
    TChData other{};
    saveSettingsFile(dir.filePath("dropped.KTR"), makeSettingsRecord(other, "Dropped"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dir.filePath("dropped.KTR"))});
    QDragEnterEvent enter({10, 10}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&again, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&again, &drop);
    EXPECT_EQ(again.findChild<QLabel*>("ProgramName")->text(), "Program: Dropped");
    QStringList recent;
    for (const QAction* a : again.findChild<QPushButton*>("RecentFiles")->menu()->actions())
        recent << a->text();
    EXPECT_EQ(recent.size(), 2);
    EXPECT_TRUE(recent.value(0).endsWith("dropped.KTR")) << recent.join('|').toStdString();
    EXPECT_TRUE(recent.value(1).endsWith("in.KTR")) << recent.join('|').toStdString();
}

// The real open dialog, reached and answered with keys alone.
TEST(StationWindow, OpensTheFileTypedIntoItsOpenDialog)
{
    QTemporaryDir dir;
    TChData chdata{};
    saveSettingsFile(dir.filePath("typed.KTR"), makeSettingsRecord(chdata, "Typed"));
    StationWindow window([] { return std::vector<PortInfo>{}; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QObject owner;
    bool shown = false;
    whenShown<QFileDialog>(owner, [&](QFileDialog* dialog) {
        shown = true;
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // Set at once: typed key by key, the name's completion list would take the keys.
        name->setText(dir.filePath("typed.KTR"));
        pressOnModal(Qt::Key_Return);
    });
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(shown);
    EXPECT_EQ(window.findChild<QLabel*>("ProgramName")->text(), "Program: Typed");
}

} // namespace
} // namespace ktrv2::test

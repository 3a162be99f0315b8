// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The production-line window over paced simulated devices, each on its own
// pseudo-terminal and served from this test's event loop, driven with clicks and
// keys; its reports are held against ktrv2's for the same run.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include "channel/convert.h"
#include "line/journal.h"
#include "programs/settingsfile.h"
#include "serial/portmap.h"
#include "simulator/simulateddevice.h"
#include "station/stationwindow.h"
#include "support/cliprocess.h"

namespace ktrv2::test {
namespace {

using sim::SimulatedDevice;
using station::StationDialogs;
using station::StationWindow;

// The dialogs answer with what the test prepared.
class Choices : public StationDialogs {
public:
    std::optional<QString> settingsFile() override { return file; }
    std::optional<QString> portList() override { return ports; }
    std::optional<QString> backupFolder() override { return std::nullopt; }
    std::optional<QString> reportFile() override { return std::nullopt; }
    std::optional<QString> file;
    std::optional<QString> ports;
};

// A CSV report as rows of named fields, without those that hold times.
std::vector<std::map<QString, QString>> reportRows(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<QStringList> lines;
    for (const QString& line :
         QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        // Fields are quoted when they hold a comma; none of these holds a quote.
        QStringList fields;
        QString field;
        bool quoted = false;
        for (const QChar c : line) {
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted) {
                fields << field;
                field.clear();
            } else
                field += c;
        }
        lines.push_back(fields << field);
    }
    std::vector<std::map<QString, QString>> rows;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        std::map<QString, QString> row;
        for (qsizetype c = 0; c < lines[0].size(); ++c)
            if (lines[0][c] != "start" && lines[0][c] != "seconds") row[lines[0][c]] = lines[k][c];
        rows.push_back(row);
    }
    return rows;
}

class Station : public ::testing::Test {
protected:
    static constexpr std::size_t count = 8;

    // What an earlier window remembered is gone before this one is made.
    struct Forget {
        Forget()
        {
            QSettings(QSettings::NativeFormat, QSettings::UserScope, settingsOrganization(),
                      "ktrv2-station")
                .clear();
        }
    };

    Station()
    {
        TChData chdata{};
        for (int ch = 0; ch < channelCount; ++ch) {
            chdata[static_cast<std::size_t>(ch)] = sim::defaultRecord(ch);
            chdata[static_cast<std::size_t>(ch)].current = static_cast<std::uint16_t>(1000 + ch);
        }
        saveSettingsFile(path("in.KTR"), makeSettingsRecord(chdata, "Batch 7"));
        auto choices = std::make_unique<Choices>();
        dialogs = choices.get();
        window.setDialogs(std::move(choices));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QApplication::setActiveWindow(&window);
    }

    // `n` paced devices; the ports file lists them in order.
    void startDevices(std::size_t n)
    {
        QString list;
        for (std::size_t k = 0; k < n; ++k) {
            devices[k] = std::make_unique<SimulatedDevice>();
            devices[k]->setPaced(true);
            QString error;
            EXPECT_TRUE(devices[k]->start(&error)) << error.toStdString();
            list += devices[k]->devicePath() + '\n';
        }
        QFile file(path("ports.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(list.toUtf8());
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    template <class T> T* find(const char* name) const
    {
        T* w = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
    QTableWidget* rows() const { return find<QTableWidget>("Units"); }
    QString cell(int row, int column) const
    {
        const QTableWidgetItem* item = rows()->item(row, column);
        return item ? item->text() : QString();
    }
    // The file and the ports as a technician gives them: the open dialog, the port
    // list, the report typed in.
    void setUp(const QString& report)
    {
        dialogs->file = path("in.KTR");
        click("OpenFile");
        dialogs->ports = path("ports.txt");
        click("ReadPortList");
        QLineEdit* edit = find<QLineEdit>("Report");
        edit->setFocus();
        QTest::keyClicks(edit, report);
        QTest::keyClick(edit, Qt::Key_Tab);
    }
    bool waitForEnd(int ms = 60000)
    {
        return QTest::qWaitFor([this] { return !window.station().running(); }, ms);
    }
    CliResult ktrv2(const QStringList& args)
    {
        return runCli(args, cliEnvironment(path("config")));
    }

    QTemporaryDir dir;
    Forget forget;
    StationWindow window{[] { return std::vector<PortInfo>{}; }};
    Choices* dialogs = nullptr;
    std::array<std::unique_ptr<SimulatedDevice>, count> devices;
};

enum Column { Port, State, Progress, Version, Time, Message, Channel0 };

TEST_F(Station, EveryRowEndsAndTheReportIsKtrv2s)
{
    startDevices(count);
    // Device 3 keeps another current on channel 2 than it is sent: its read-back differs.
    bool corrupt = true;
    QObject::connect(devices[3].get(), &SimulatedDevice::commandReceived, [&](const QByteArray& f) {
        if (corrupt && f.startsWith("!C2")) devices[3]->program.channels[2].current = 1500;
    });
    setUp(path("window.csv"));
    EXPECT_EQ(find<QLabel>("ProgramName")->text(), "Program: Batch 7");
    EXPECT_EQ(find<QTableWidget>("FileChannels")->item(2, 1)->text().trimmed(),
              QString::fromStdString(currenttext(1002)).trimmed());
    click("Start");
    ASSERT_TRUE(window.station().running());
    ASSERT_TRUE(waitForEnd());

    ASSERT_EQ(rows()->rowCount(), static_cast<int>(count));
    for (int row = 0; row < static_cast<int>(count); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(row, Port), devices[static_cast<std::size_t>(row)]->devicePath());
        EXPECT_EQ(cell(row, Version), "KT-RV2 simulator V1.00");
        const bool bad = row == 3;
        EXPECT_EQ(cell(row, State), bad ? "failed at verify channel 2" : "passed");
        for (int ch = 0; ch < channelCount; ++ch)
            EXPECT_EQ(cell(row, Channel0 + ch), bad && ch == 2 ? "differs" : "verified") << ch;
        EXPECT_EQ(bad, !cell(row, Message).isEmpty());
    }
    EXPECT_EQ(find<QLabel>("Total")->text(), "Total: 7 passed, 1 failed");
    // What a screen reader reads of each row's state, and the end it was told.
    QAccessibleTableInterface* table =
        QAccessible::queryAccessibleInterface(rows())->tableInterface();
    ASSERT_NE(table, nullptr);
    for (int row = 0; row < static_cast<int>(count); ++row)
        EXPECT_EQ(table->cellAt(row, State)->text(QAccessible::Name),
                  cell(row, Port) + ": " + cell(row, State));
    // The end as a screen reader is told it: the notification shown, with what else
    // came in the same moment.
    QApplication::processEvents();
    const auto* told = find<QWidget>("Announcer");
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(told->accessibleName().contains("Done: 7 passed, 1 failed"))
        << told->accessibleName().toStdString();

    const CliResult r = ktrv2({"--ports", path("ports.txt"), "load", path("in.KTR"), "--verify",
                               "--report", path("ktrv2.csv")});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    const auto ours = reportRows(path("window.csv"));
    ASSERT_EQ(ours.size(), count);
    EXPECT_EQ(ours, reportRows(path("ktrv2.csv")));

    // The failed row alone, again, with the device now keeping what it is sent.
    corrupt = false;
    rows()->setFocus();
    QTest::keyClick(rows(), Qt::Key_Home);
    for (int k = 0; k < 3; ++k)
        QTest::keyClick(rows(), Qt::Key_Down);
    QTest::keyClick(&window, Qt::Key_F6);
    ASSERT_TRUE(window.station().running());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(cell(3, State), "passed");
    EXPECT_EQ(find<QLabel>("Total")->text(), "Total: 8 passed, 0 failed");
    const auto again = reportRows(path("window.csv"));
    ASSERT_EQ(again.size(), count);
    EXPECT_EQ(again[3].at("result"), "ok");
    EXPECT_EQ(again[2], ours[2]);
}

TEST_F(Station, RunsWithoutAReport)
{
    startDevices(2);
    setUp(QString());
    click("Start");
    ASSERT_TRUE(window.station().running()) << find<QLabel>("Message")->text().toStdString();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(cell(0, State), "passed");
    EXPECT_EQ(cell(1, State), "passed");
    EXPECT_EQ(find<QLabel>("Message")->text(), "Done: 2 passed, 0 failed");
}

// Started and stopped from the keyboard alone: the focus goes from Start to Stop and,
// once the units have stopped, back to Start, never off to another control.
TEST_F(Station, StartAndStopFromTheKeyboardHandTheFocusOver)
{
    startDevices(1);
    bool writing = false;
    QObject::connect(devices[0].get(), &SimulatedDevice::commandReceived,
                     [&writing](const QByteArray& f) { writing = writing || f.startsWith("!C0"); });
    setUp(QString());
    auto* start = find<QPushButton>("Start");
    auto* stop = find<QPushButton>("Stop");
    start->setFocus();
    QTest::keyClick(start, Qt::Key_Space);
    ASSERT_TRUE(window.station().running());
    EXPECT_EQ(find<QLabel>("Message")->text(), "Started 1 unit");
    EXPECT_TRUE(stop->hasFocus());
    ASSERT_TRUE(QTest::qWaitFor([&writing] { return writing; }, 30000));
    QTest::keyClick(stop, Qt::Key_Space);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(cell(0, State), "interrupted");
    EXPECT_TRUE(start->hasFocus())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("nothing"));
}

TEST_F(Station, StopInTheMiddleWritesTheReportAnInterruptedKtrv2Writes)
{
    startDevices(count);
    std::array<bool, count> writing{};
    for (std::size_t k = 0; k < count; ++k)
        QObject::connect(devices[k].get(), &SimulatedDevice::commandReceived,
                         [&writing, k](const QByteArray& f) {
                             if (f.startsWith("!C0")) writing[k] = true;
                         });
    const auto allWriting = [&writing] {
        return std::all_of(writing.begin(), writing.end(), [](bool w) { return w; });
    };
    setUp(path("window.csv"));
    click("Start");
    ASSERT_TRUE(QTest::qWaitFor(allWriting, 30000));
    // While the run goes, its journal beside the report holds every unit's steps;
    // the complete report takes its place.
    const QString journal = ktrv2::line::Journal::pathFor(path("window.csv"));
    QFile open(journal);
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));
    EXPECT_GE(open.readAll().count("\"step\":\"write channel 0\""), static_cast<int>(count));
    click("Stop");
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(QFile::exists(journal));
    for (int row = 0; row < static_cast<int>(count); ++row)
        EXPECT_EQ(cell(row, State), "interrupted") << row;
    EXPECT_EQ(find<QLabel>("Total")->text(), "Total: 0 passed, 0 failed, 8 interrupted");
    EXPECT_FALSE(find<QPushButton>("Stop")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("Start")->isEnabled());

    writing.fill(false);
    QProcess p;
    startCli(p,
             {"--ports", path("ports.txt"), "load", path("in.KTR"), "--verify", "--report",
              path("ktrv2.csv")},
             cliEnvironment(path("config")));
    ASSERT_TRUE(QTest::qWaitFor(allWriting, 30000));
    p.terminate();
    EXPECT_EQ(finishCli(p).code, 143);

    // Where each unit stopped depends on the moment; what a row says does not.
    const auto forms = [](std::vector<std::map<QString, QString>> rows) {
        for (auto& row : rows) {
            EXPECT_TRUE(row["step"].startsWith("write channel") ||
                        row["step"].startsWith("verify channel"))
                << row["step"].toStdString();
            EXPECT_TRUE(row["device"].contains("written: channel")) << row["device"].toStdString();
            row.erase("step");
            row.erase("device");
        }
        return rows;
    };
    const auto ours = forms(reportRows(path("window.csv")));
    ASSERT_EQ(ours.size(), count);
    EXPECT_EQ(ours.front().at("result"), "interrupted");
    EXPECT_EQ(ours, forms(reportRows(path("ktrv2.csv"))));
}

TEST_F(Station, HandsFreeSetsUpEachDeviceThatComesAndWaitsWhileNoneIs)
{
    // The port is a link, as a fixed RS-232 port is one name for whatever is plugged in.
    const QString port = path("slot1");
    const auto plugIn = [&](std::size_t k) {
        devices[k] = std::make_unique<SimulatedDevice>();
        devices[k]->setPaced(true);
        ASSERT_TRUE(devices[k]->start());
        QFile::remove(port);
        ASSERT_TRUE(QFile::link(devices[k]->devicePath(), port));
    };
    QFile list(path("ports.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(port.toUtf8() + '\n');
    list.close();
    setUp(path("reports/"));
    ASSERT_TRUE(QDir().mkpath(path("reports")));
    auto* continuous = find<QCheckBox>("Continuous");
    continuous->setFocus();
    QTest::keyClick(continuous, Qt::Key_Space);
    ASSERT_TRUE(continuous->isChecked());
    QTest::keyClick(&window, Qt::Key_F5);
    ASSERT_TRUE(window.station().running());
    QTest::qWait(1200); // nothing answers: the slot keeps asking
    EXPECT_EQ(cell(0, State), "waiting for a device");

    plugIn(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(0, State) == "passed"; }, 30000));
    std::vector<std::map<QString, QString>> report;
    const auto reportHas = [&](std::size_t n) {
        return QTest::qWaitFor(
            [&] {
                report = reportRows(window.station().reportPath());
                return report.size() == n;
            },
            30000);
    };
    ASSERT_TRUE(reportHas(1));
    QTest::qWait(1200); // the device still answers: shown as it is, not set up again
    EXPECT_EQ(cell(0, State), "passed");
    EXPECT_EQ(reportRows(window.station().reportPath()).size(), 1U);

    devices[0]->stop(); // taken out
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(0, State) == "waiting for a device"; }, 30000));
    plugIn(1);
    ASSERT_TRUE(reportHas(2));
    // The counts go on from one device to the next.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return find<QLabel>("Total")->text() == "Total: 2 passed, 0 failed"; }, 5000))
        << find<QLabel>("Total")->text().toStdString();
    click("Stop");
    ASSERT_TRUE(waitForEnd());
    report = reportRows(window.station().reportPath());
    ASSERT_EQ(report.size(), 2U);
    for (const auto& row : report) {
        EXPECT_EQ(row.at("port"), port);
        EXPECT_EQ(row.at("result"), "ok");
    }
    EXPECT_TRUE(window.station().reportPath().startsWith(path("reports/report-")));
}

TEST_F(Station, APortTickedTwiceUnderTwoNamesRunsNothing)
{
    startDevices(1);
    const QString link = path("slot1");
    ASSERT_TRUE(QFile::link(devices[0]->devicePath(), link));
    QFile list(path("ports.txt"));
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write(link.toUtf8() + '\n');
    list.close();
    setUp(path("window.csv"));
    for (const bool handsFree : {false, true}) {
        find<QCheckBox>("Continuous")->setChecked(handsFree);
        click("Start");
        EXPECT_FALSE(window.station().running());
        EXPECT_EQ(
            find<QLabel>("Message")->text(),
            QStringLiteral("%1 and %2 are the same device").arg(devices[0]->devicePath(), link));
    }
    EXPECT_FALSE(QFile::exists(path("window.csv")));
}

} // namespace
} // namespace ktrv2::test

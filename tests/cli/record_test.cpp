// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a run leaves and what it needs before it starts: the places it writes to
// checked before a device is touched, texts in the report and on the terminal by
// one rule each, backups that put a device back, and a start that nothing outside
// the run holds up.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <utility>

#include "channel/texts.h"
#include "programs/settingsfile.h"
#include "serial/portmap.h"
#include "simulator/simulateddevice.h"
#include "support/cliprocess.h"

namespace ktrv2::test {
namespace {

using sim::SimulatedDevice;

// Three simulated devices on their own ports, a log of the command frames each one gets, and a
// settings file ready to load. A test runs ktrv2 as a process of its own, then compares its
// output, the files it left, the records the devices hold and the frames that reached them. Files,
// the configuration included, live in one temporary folder.
class Record : public ::testing::Test {
protected:
    static constexpr std::size_t count = 3;

    Record()
    {
        // EXPECT and not ASSERT: a constructor can't hold ASSERT's return. A device that doesn't
        // start is reported and the test body still runs.
        for (std::size_t k = 0; k < count; ++k) {
            devices[k] = std::make_unique<SimulatedDevice>();
            QString error;
            EXPECT_TRUE(devices[k]->start(&error)) << error.toStdString();
            // The index is captured by value, as the signal comes long after the loop variable is
            // gone.
            QObject::connect(devices[k].get(), &SimulatedDevice::commandReceived,
                             [this, k](const QByteArray& f) { frames[k].push_back(f); });
        }
        // Each channel gets a current of its own (1000, 1001, ...), so records that end up in each
        // other's place fail a comparison.
        for (int ch = 0; ch < channelCount; ++ch) {
            file[static_cast<std::size_t>(ch)] = sim::defaultRecord(ch);
            file[static_cast<std::size_t>(ch)].current = static_cast<std::uint16_t>(1000 + ch);
        }
        saveSettingsFile(path("in.KTR"), makeSettingsRecord(file, "Batch 7"));
    }

    CliResult run(const QStringList& args) { return runCli(args, cliEnvironment(path("config"))); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString port(std::size_t k) const { return devices[k]->devicePath(); }
    // Tells about command frames only: a port that was opened without a command still counts as
    // untouched. It looks back to the start of the test, or to where the test cleared the frames.
    bool untouched() const
    {
        return std::all_of(frames.begin(), frames.end(), [](const auto& f) { return f.empty(); });
    }

    QTemporaryDir dir;
    TChData file{};
    std::array<std::unique_ptr<SimulatedDevice>, count> devices;
    std::array<std::vector<QByteArray>, count> frames;
};

TEST_F(Record, WhereTheRunWritesIsCheckedBeforeAnyDeviceIsTouched)
{
    // The folder carries a report's suffix, so the name itself gives no reason to refuse it.
    ASSERT_TRUE(QDir().mkpath(path("folder.csv")));
    // An ordinary file where a folder is needed, once as the backup folder itself and once as the
    // parent of a folder per port.
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const struct {
        QStringList options;
        QString message;
    } cases[] = {
        {{"--report", path("missing/r.csv")},
         "the report's folder " + path("missing") + " does not exist"},
        {{"--report", path("folder.csv")}, "the report " + path("folder.csv") + " is a folder"},
        {{"--backup", path("plain")}, "is not a folder"},
        {{"--backup", path("plain/{port}")}, "is not a folder"},
        {{"--backup", path("new\nline")}, "holds a control character"},
    };
    // One unit and several, since a run on a single port reports its errors in another way than a
    // run on many.
    for (const auto& c : cases)
        for (const std::size_t units : {std::size_t{1}, count}) {
            SCOPED_TRACE(c.options.join(' ').toStdString() + " on " + std::to_string(units));
            QStringList args;
            for (std::size_t k = 0; k < units; ++k)
                args << "-p" << port(k);
            const CliResult r = run(args + QStringList{"load", path("in.KTR")} + c.options);
            // Code 2 is a request that can't be carried out as given; a port that fails to open
            // ends with 1.
            EXPECT_EQ(r.code, 2) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
            // The frames are not cleared between the cases, so a command sent in an earlier one
            // shows here too.
            EXPECT_TRUE(untouched());
        }
}

// A text of the report or terminal read back: \xNN and \\ undone.
QString unescaped(const QString& text)
{
    QString out;
    for (qsizetype k = 0; k < text.size(); ++k) {
        // The pair of backslashes has to be tried first and taken whole. In \\x09 it gives one
        // backslash, and x09 follows as plain text; taken the other way the text would turn into a
        // tab.
        if (text[k] == '\\' && k + 1 < text.size() && text[k + 1] == '\\') {
            out += '\\';
            ++k;
        } else if (text[k] == '\\' && k + 3 < text.size() && text[k + 1] == 'x') {
            // \x0a becomes the character 10. Three steps here and the loop's own one pass the four
            // characters of the escape.
            out += QChar(text.mid(k + 2, 2).toInt(nullptr, 16));
            k += 3;
        } else {
            out += text[k];
        }
    }
    return out;
}

// A CSV report whose cells never hold a line break: its rows, each a list of cells.
std::vector<QStringList> reportCells(const QString& path)
{
    QFile f(path);
    // A file that doesn't open gives no rows, which the caller's check of the row count catches.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts)) {
        // A row starts with one empty cell and each comma outside quotes adds another, so empty
        // cells keep their place.
        QStringList cells{QString()};
        bool quoted = false;
        for (qsizetype k = 0; k < line.size(); ++k) {
            // The doubled quote comes before the single one, which would otherwise end the cell.
            // "a""b",c is read as the two cells a"b and c.
            if (line[k] == '"' && quoted && k + 1 < line.size() && line[k + 1] == '"')
                cells.last() += line[++k];
            else if (line[k] == '"')
                quoted = !quoted;
            else if (line[k] == ',' && !quoted)
                cells += QString();
            else
                cells.last() += line[k];
        }
        rows.push_back(cells);
    }
    return rows;
}

TEST_F(Record, ASinglePortsMessageKeepsItsNameOnOneLine)
{
    // A name with a line feed that leads nowhere: the open fails and says so.
    ASSERT_TRUE(QDir().mkpath(path("by-name")));
    ASSERT_TRUE(QFile::link(path("nowhere"), path("by-name/line\nfeed")));
    const CliResult r = run({"-p", path("by-name/line\nfeed"), "version"});
    EXPECT_EQ(r.code, 1);
    // A line feed printed raw would split the message into two lines here.
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("ktrv2: ")) << r.err.toStdString();
    EXPECT_TRUE(lines[0].contains(path("by-name/line\\x0afeed"))) << r.err.toStdString();
}

TEST_F(Record, EachTextKeepsOneRuleAndPathsNameTheRealFiles)
{
    // Ports whose names hold a line feed, a tab and the four characters \x09; a
    // version text and a program name that hold a tab next to a literal \x09.
    const struct {
        // The name of the link, its form in the terminal and CSV, and the start of its backup's
        // file name. For text a control character becomes \xNN and a backslash is doubled; in the
        // file name a control character becomes %NN and the backslash stays.
        QString name, shown, fileName;
    } names[count] = {
        {"line\nfeed", "line\\x0afeed", "line%0Afeed"},
        {"tab\there", "tab\\x09here", "tab%09here"},
        {"lit\\x09", "lit\\\\x09", "lit\\x09"},
    };
    ASSERT_TRUE(QDir().mkpath(path("by-name")));
    QStringList args;
    for (std::size_t k = 0; k < count; ++k) {
        ASSERT_TRUE(QFile::link(port(k), path("by-name/" + names[k].name)));
        args << "-p" << path("by-name/" + names[k].name);
        devices[k]->versionText = "KT\tRV2 \\x09";
    }
    saveSettingsFile(path("odd.KTR"), makeSettingsRecord(file, "P\\x09\tQ"));
    // The list ends with --report and no value, so that both runs below differ in the report file
    // alone.
    args << "load" << path("odd.KTR") << "--backup" << path("bk") << "--report";

    // The terminal: one line per unit and the summary, the port by the text rule.
    const CliResult csv = run(args + QStringList{path("r.csv")});
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    const QStringList lines = csv.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), static_cast<qsizetype>(count + 1)) << csv.out.toStdString();
    // The pattern starts at the line's beginning and is escaped, as the shown names hold
    // backslashes that a regular expression would read as its own.
    for (const auto& n : names)
        EXPECT_EQ(lines
                      .filter(QRegularExpression(
                          "^" + QRegularExpression::escape(path("by-name/" + n.shown)) + " +ok "))
                      .size(),
                  1)
            << csv.out.toStdString();

    // CSV: a header and one line per unit; each cell by the text rule.
    const std::vector<QStringList> rows = reportCells(path("r.csv"));
    // Must stop the test on a mismatch: the header and rows below are taken by index.
    ASSERT_EQ(rows.size(), count + 1);
    const QStringList head = rows[0];
    // Cells are found by the header's name, so the order of the columns is free. An unknown column
    // gives an empty text, which fails the comparisons.
    const auto cell = [&](std::size_t row, const char* column) {
        return rows[row].value(head.indexOf(column));
    };
    for (std::size_t k = 0; k < count; ++k) {
        SCOPED_TRACE(names[k].shown.toStdString());
        EXPECT_EQ(cell(k + 1, "port"), path("by-name/" + names[k].shown));
        EXPECT_EQ(cell(k + 1, "version"), "KT\\x09RV2 \\\\x09");
        EXPECT_EQ(cell(k + 1, "program"), "P\\\\x09\\x09Q");
        EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d{3}$").match(cell(k + 1, "seconds")).hasMatch());
        // The cell follows the text rule too, so it has to be undone before it names a file:
        // lit\\x09 in the cell is lit\x09 on disk.
        const QString backup = unescaped(cell(k + 1, "backup"));
        EXPECT_TRUE(QFileInfo(backup).fileName().startsWith(names[k].fileName + "-"))
            << backup.toStdString();
        EXPECT_TRUE(QFile::exists(backup)) << backup.toStdString();
    }

    // JSON: the texts as they are, JSON's escapes only; seconds with three decimals.
    const CliResult json = run(args + QStringList{path("r.json")});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    QFile f(path("r.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    // Counted in the raw text, because a parsed number no longer shows its decimals: 1.500 and 1.5
    // are the same value.
    EXPECT_EQ(raw.count("\"seconds\":"), static_cast<qsizetype>(count));
    EXPECT_EQ(QString::fromUtf8(raw).count(QRegularExpression("\"seconds\":\\d+\\.\\d{3}[,}]")),
              static_cast<qsizetype>(count))
        << raw.toStdString();
    const QJsonArray units = QJsonDocument::fromJson(raw)["units"].toArray();
    ASSERT_EQ(units.size(), static_cast<qsizetype>(count));
    for (std::size_t k = 0; k < count; ++k) {
        const QJsonObject unit = units[static_cast<qsizetype>(k)].toObject();
        EXPECT_EQ(unit["port"].toString(), path("by-name/" + names[k].name));
        EXPECT_EQ(unit["version"].toString(), "KT\tRV2 \\x09");
        EXPECT_EQ(unit["program"].toString(), "P\\x09\tQ");
        EXPECT_TRUE(QFile::exists(unit["backup"].toString()))
            << unit["backup"].toString().toStdString();
    }
}

TEST_F(Record, ARestorePutsBackTheRecordsLoadWroteOverWhenTheProgramDumpDiffers)
{
    // The live channels (what "!R" reads and "!C" writes) differ from the
    // program the device dumps ("!D").
    SimulatedDevice& device = *devices[0];
    TChData live{};
    for (int ch = 0; ch < channelCount; ++ch) {
        live[static_cast<std::size_t>(ch)] = sim::defaultRecord(ch);
        live[static_cast<std::size_t>(ch)].current = static_cast<std::uint16_t>(2000 + ch);
    }
    storeShortString(live[2].name, "LIVE");
    // The dump has to take the old channels before the next line replaces them; the other way
    // round both would be equal and the test would show nothing.
    device.dump = device.program.channels;
    device.program.channels = live;
    device.program.name = "Running";

    const CliResult load =
        run({"-p", port(0), "load", path("in.KTR"), "--verify", "--backup", path("bk")});
    ASSERT_EQ(load.code, 0) << load.err.toStdString();
    EXPECT_EQ(std::memcmp(&device.program.channels, &file, sizeof file), 0);
    const QStringList backups = QDir(path("bk")).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    const QString backup = path("bk/" + backups[0]);
    const TSettingsRecord saved = loadSettingsFile(backup);
    // The backup holds the live records with currents from 2000 on, neither the dump nor the
    // loaded file's 1000 and up.
    EXPECT_EQ(std::memcmp(&saved.chdata, &live, sizeof live), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(saved.name.data()), saved.namelength),
              "Running");

    // Leaves only the frames of the restore for the list below.
    frames[0].clear();
    const CliResult restore = run({"-p", port(0), "restore", backup});
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    EXPECT_EQ(std::memcmp(&device.program.channels, &live, sizeof live), 0);
    QList<QByteArray> kinds;
    for (const QByteArray& f : frames[0])
        kinds += f.left(3);
    // All writes come first, then each channel is read back, although --verify was not given. A
    // dump or any other command would make the list differ.
    EXPECT_EQ(kinds, (QList<QByteArray>{"!C0", "!C1", "!C2", "!C3", "!R0", "!R1", "!R2", "!R3"}));

    EXPECT_EQ(run({"-p", port(0), "restore", backup, "--backup", path("bk")}).code, 2);
}

TEST_F(Record, OnlyAComPortReadsTheWindowsSettingsAndASignalThereEndsWithItsCode)
{
    // A settings file that never opens: a FIFO nobody writes.
    const QString settings =
        QStringLiteral("%1/%2/%3.conf")
            .arg(path("config"), settingsOrganization(), settingsApplication());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    // Opening a FIFO for reading blocks until someone opens it for writing, so a run that reads
    // the settings hangs there and one that doesn't goes through.
    ASSERT_EQ(::mkfifo(settings.toLocal8Bit().constData(), 0600), 0);

    const CliResult direct = run({"-p", port(0), "version"});
    EXPECT_EQ(direct.code, 0) << direct.err.toStdString();
    // The direct run did send commands; the check at the end is about the COM2 runs alone.
    frames[0].clear();

    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"},
                                       std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        QProcess p;
        startCli(p, {"--map", "COM2=" + port(0), "-p", "COM2", "version"},
                 cliEnvironment(path("config")));
        // The event loop turns during the wait, so the simulator could answer. A run that had
        // skipped the settings would have time to finish, and the state check would catch it.
        QTest::qWait(300);
        ASSERT_EQ(p.state(), QProcess::Running) << "the settings file held it up";
        ::kill(static_cast<pid_t>(p.processId()), signal);
        const CliResult r = finishCli(p);
        // The shell's convention for a signal: 143 for SIGTERM, 129 for SIGHUP, 130 for SIGINT.
        EXPECT_EQ(r.code, 128 + signal);
        EXPECT_EQ(r.err.toStdString(),
                  std::string("ktrv2: stopped by ") + name + " before anything was sent\n");
    }
    EXPECT_TRUE(untouched());
}

} // namespace
} // namespace ktrv2::test

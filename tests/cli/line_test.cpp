// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ktrv2 on a production line: one run over several simulated devices, each on its
// own pseudo-terminal and all served from this test's event loop, so every wait here
// keeps the loop turning.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include "channel/convert.h"
#include "channel/texts.h"
#include "programs/settingsfile.h"
#include "protocol/protocol.h"
#include "simulator/simulateddevice.h"
#include "support/cliprocess.h"
#include "support/pty.h"

extern char** environ;

namespace ktrv2::test {
namespace {

using sim::Fault;
using sim::SimulatedDevice;

using Result = CliResult;

// A current as the window shows it.
QString text(std::uint16_t word)
{
    return QString::fromStdString(currenttext(word));
}

// A CSV text as rows of fields; quoted fields may hold separators and line breaks.
std::vector<QStringList> parseCsv(const QString& csv)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype k = 0; k < csv.size(); ++k) {
        const QChar c = csv[k];
        if (quoted) {
            if (c == '"' && k + 1 < csv.size() && csv[k + 1] == '"') {
                field += '"';
                ++k;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row += field;
            field.clear();
        } else if (c == '\n') {
            row += field;
            rows.push_back(row);
            row.clear();
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    return rows;
}

class Line : public ::testing::Test {
protected:
    static constexpr std::size_t count = 5;

    Line()
    {
        for (std::size_t k = 0; k < count; ++k) {
            devices[k] = std::make_unique<SimulatedDevice>();
            QString error;
            EXPECT_TRUE(devices[k]->start(&error)) << error.toStdString();
            QObject::connect(devices[k].get(), &SimulatedDevice::commandReceived,
                             [this, k](const QByteArray& f) { frames[k].push_back(f); });
        }
    }

    QProcessEnvironment environment() const { return cliEnvironment(dir.filePath("config")); }

    Result run(const QStringList& args) { return runCli(args, environment()); }

    // The same with standard output on a terminal of this test's own, of the given
    // columns and rows where one is given.
    Result runOnTerminal(const QStringList& args, const QSize& screen = {})
    {
        Pty pty;
        EXPECT_FALSE(pty.path.isEmpty());
        if (screen.isValid()) {
            const winsize size{static_cast<unsigned short>(screen.height()),
                               static_cast<unsigned short>(screen.width()), 0, 0};
            EXPECT_EQ(::ioctl(pty.slave, TIOCSWINSZ, &size), 0);
        }
        std::vector<QByteArray> bytes{QByteArray(KTRV2_CLI)};
        for (const QString& a : args)
            bytes.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        QProcessEnvironment env = environment();
        env.insert("TERM", "xterm");
        std::vector<QByteArray> envBytes;
        for (const QString& e : env.toStringList())
            envBytes.push_back(e.toLocal8Bit());
        std::vector<char*> envp;
        for (QByteArray& e : envBytes)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pty.slave, 1);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        Result r;
        int status = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                r.out += QString::fromUtf8(pty.received());
                return ::waitpid(pid, &status, WNOHANG) == pid;
            },
            30000));
        r.out += QString::fromUtf8(pty.received());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString port(std::size_t k) const { return devices[k]->devicePath(); }
    // Whether device k received a frame that starts with `start`.
    bool received(std::size_t k, const char* start) const
    {
        return std::any_of(frames[k].begin(), frames[k].end(),
                           [&](const QByteArray& f) { return f.startsWith(start); });
    }

    std::array<std::unique_ptr<SimulatedDevice>, count> devices;
    std::array<std::vector<QByteArray>, count> frames;
    QTemporaryDir dir;
};

// The line a unit printed: it starts with the port; empty when there is none.
QString unitLine(const Result& r, const QString& port)
{
    for (const QString& line : r.out.split('\n'))
        if (line.startsWith(port + ' ')) return line;
    return {};
}

TEST_F(Line, EachUnitEndsOnItsOwnAndTheReportHasARowForEach)
{
    // The file: other currents and a name on channel 0, program "Batch 7".
    TChData chdata{};
    for (int ch = 0; ch < channelCount; ++ch) {
        chdata[static_cast<std::size_t>(ch)] = sim::defaultRecord(ch);
        chdata[static_cast<std::size_t>(ch)].current = static_cast<std::uint16_t>(1000 + ch);
    }
    storeShortString(chdata[0].name, "FLOW");
    saveSettingsFile(path("in.KTR"), makeSettingsRecord(chdata, "Batch 7"));

    // Device 1 keeps another current on channel 2 than it is sent, 2 is muted, 3
    // answers with a broken last byte, and the last port is not there at all.
    QObject::connect(devices[1].get(), &SimulatedDevice::commandReceived,
                     [this](const QByteArray& f) {
                         if (f.startsWith("!C2")) devices[1]->program.channels[2].current = 1500;
                     });
    devices[2]->setFault(Fault::NoAnswer);
    devices[3]->setFault(Fault::WrongLastByte);
    const QString missing = path("no-such-port");
    QFile list(path("ports.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(QStringLiteral("# rack 3\n%1\n%2\n%3   # the slow one\n\n%4\n%5\n%6\n")
                   .arg(port(0), port(1), port(2), port(3), missing, port(4))
                   .toUtf8());
    list.close();

    const struct Expected {
        QString port, result, error, version;
    } expected[] = {
        {port(0), "ok", "", "KT-RV2 simulator V1.00"},
        {port(1), "failed",
         QStringLiteral("%1: the device holds other records than %2 after loading: channel 2: "
                        "CURRENT (sent 1002 \"%3\", device has 1500 \"%4\")")
             .arg(port(1), path("in.KTR"), text(1002), text(1500)),
         "KT-RV2 simulator V1.00"},
        {port(2), "failed", port(2) + ": no answer to !V within 1000 ms", ""},
        {port(3), "failed", port(3) + ": broken answer to !R0", "KT-RV2 simulator V1.0"},
        {missing, "failed", "Specified device not found (" + missing + ").", ""},
        {port(4), "ok", "", "KT-RV2 simulator V1.00"},
    };
    const QString command = "load " + path("in.KTR") + " --verify";

    for (const char* format : {"csv", "json"}) {
        for (auto& f : frames)
            f.clear();
        const QString report = path(QStringLiteral("report.%1").arg(format));
        const Result r = run(
            {"--ports", path("ports.txt"), "load", path("in.KTR"), "--verify", "--report", report});
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains('\x1b')) << "no live lines when the output is no terminal";
        EXPECT_TRUE(r.out.endsWith("6 units: 2 ok, 4 failed\n")) << r.out.toStdString();

        // The report's rows, in the order of the list, as plain fields.
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        std::vector<std::map<QString, QString>> rows;
        QStringList differences; // unit 1's, as "channel.field: a → b"
        if (QLatin1String(format) == "csv") {
            const std::vector<QStringList> csv = parseCsv(QString::fromUtf8(file.readAll()));
            ASSERT_EQ(csv.size(), 7U);
            for (std::size_t k = 1; k < csv.size(); ++k) {
                std::map<QString, QString> row;
                for (qsizetype c = 0; c < csv[0].size(); ++c)
                    row[csv[0][c]] = csv[k].value(c);
                rows.push_back(row);
            }
            if (!rows[1]["differences"].isEmpty()) differences += rows[1]["differences"];
        } else {
            const QJsonArray units = QJsonDocument::fromJson(file.readAll())["units"].toArray();
            ASSERT_EQ(units.size(), 6);
            for (const QJsonValue& u : units) {
                std::map<QString, QString> row;
                for (const QString& key : u.toObject().keys())
                    row[key] = u[key].toVariant().toString();
                rows.push_back(row);
            }
            for (const QJsonValue& d : units[1]["differences"].toArray())
                differences += QStringLiteral("%1.%2: %3 \u2192 %4")
                                   .arg(d["channel"].toInt())
                                   .arg(d["label"].toString(), d["a"]["text"].toString().trimmed(),
                                        d["b"]["text"].toString().trimmed());
            EXPECT_EQ(units[1]["differences"][0]["a"]["raw"].toInt(), 1002);
            EXPECT_EQ(units[1]["differences"][0]["b"]["raw"].toInt(), 1500);
        }
        EXPECT_EQ(differences, QStringList{QStringLiteral("2.CURRENT: %1 \u2192 %2")
                                               .arg(text(1002).trimmed(), text(1500).trimmed())});
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const Expected& e = expected[k];
            auto& row = rows[k];
            EXPECT_EQ(row["port"], e.port);
            EXPECT_EQ(row["result"], e.result) << e.port.toStdString();
            if (e.error.isEmpty())
                EXPECT_EQ(row["error"], "");
            else
                EXPECT_TRUE(row["error"].startsWith(e.error)) << row["error"].toStdString();
            EXPECT_EQ(row["version"], e.version);
            EXPECT_EQ(row["program"], "Batch 7");
            EXPECT_EQ(row["command"], command);
            EXPECT_EQ(row["serial"], ""); // pseudo-terminals have no adapter
            EXPECT_TRUE(QDateTime::fromString(row["start"], Qt::ISODateWithMs).isValid());
            // Each unit's line on the terminal: port, result, time, and the message a
            // single run prints.
            const QString line = unitLine(r, e.port);
            EXPECT_TRUE(
                QRegularExpression(QStringLiteral("^\\S+ +%1 +\\d+\\.\\d\\d s").arg(e.result))
                    .match(line)
                    .hasMatch())
                << line.toStdString();
            EXPECT_TRUE(line.contains(e.error.section(" channel 2:", 0, 0))) << line.toStdString();
        }
    }

    // The good devices hold the file's records (1 with its own current), the muted
    // one was never written to, the broken one was loaded and then failed.
    EXPECT_EQ(std::memcmp(&devices[0]->program.channels, &chdata, sizeof chdata), 0);
    EXPECT_EQ(std::memcmp(&devices[4]->program.channels, &chdata, sizeof chdata), 0);
    EXPECT_EQ(devices[1]->program.channels[0].current, 1000);
    EXPECT_FALSE(received(2, "!C"));
    EXPECT_TRUE(received(3, "!C3"));
}

TEST_F(Line, DiffListsEachDifferingFieldWithBothValues)
{
    SimulatedDevice& device = *devices[0];
    TChData same = device.program.channels;
    saveSettingsFile(path("a.KTR"), makeSettingsRecord(same, "A"));
    TChData other = same;
    other[1].current = 1000;
    storeShortString(other[3].unit, "bar");
    saveSettingsFile(path("b.KTR"), makeSettingsRecord(other, "B"));
    const QString a = path("a.KTR");
    const QString b = path("b.KTR");
    // The table's columns are set apart by two spaces or more; values compared trimmed.
    const QString current = text(same[1].current).trimmed();
    const QString changed = text(1000).trimmed();

    const struct {
        QString first, second;
        int code;
        QStringList rows; // channel, field, first, second, separated by "|"
    } cases[] = {
        {a, b, 1, {"1|CURRENT|" + current + "|" + changed, "3|UNIT|%|bar", "-|program name|A|B"}},
        {b, "device", 1, {"1|CURRENT|" + changed + "|" + current, "3|UNIT|bar|%"}},
        {"device", a, 0, {}},
    };
    for (const auto& c : cases) {
        const Result r = run({"-p", port(0), "diff", c.first, c.second});
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        QStringList rows;
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
            rows += line.split(QRegularExpression("  +")).join('|');
        const QStringList header{"channel|field|" + c.first + "|" + c.second};
        EXPECT_EQ(rows, c.rows.isEmpty() ? QStringList() : header + c.rows) << r.out.toStdString();

        const QJsonObject json =
            QJsonDocument::fromJson(
                run({"-p", port(0), "diff", c.first, c.second, "--json"}).out.toUtf8())
                .object();
        EXPECT_EQ(json["equal"].toBool(), c.code == 0);
        EXPECT_EQ(json["differences"].toArray().size(), c.rows.size());
    }
    const QJsonObject json = QJsonDocument::fromJson(run({"diff", a, b, "--json"}).out.toUtf8())
                                 .object()["differences"][0]
                                 .toObject();
    EXPECT_EQ(json["channel"].toInt(), 1);
    EXPECT_EQ(json["field"].toString(), "current");
    EXPECT_EQ(json["a"]["raw"].toInt(), same[1].current);
    EXPECT_EQ(json["b"]["raw"].toInt(), 1000);
    EXPECT_EQ(json["b"]["text"].toString(), text(1000));
}

TEST_F(Line, BackupComesFirstAndOneThatCannotBeWrittenStopsOnlyItsUnit)
{
    // Ports named by links, and a folder of backups for each: the second one's
    // folder cannot be made, as a file is in its place.
    ASSERT_TRUE(QDir().mkpath(path("by-name")));
    const QString good = path("by-name/bench-a");
    const QString blocked = path("by-name/bench-b");
    ASSERT_TRUE(QFile::link(port(0), good));
    ASSERT_TRUE(QFile::link(port(1), blocked));
    ASSERT_TRUE(QDir().mkpath(path("backups")));
    QFile inTheWay(path("backups/bench-b"));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    const TChData before = devices[0]->program.channels;
    devices[0]->program.name = "Before";
    TChData chdata = before;
    chdata[2].current = 1234;
    saveSettingsFile(path("in.KTR"), makeSettingsRecord(chdata, "x"));

    const Result r = run(
        {"-p", good, "-p", blocked, "load", path("in.KTR"), "--backup", path("backups/{port}")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(unitLine(r, good).contains(" ok ")) << r.out.toStdString();
    const QString failed = unitLine(r, blocked);
    EXPECT_TRUE(failed.contains(" failed ") && failed.contains(": backup ") &&
                failed.contains("; nothing loaded [at backup; not touched]"))
        << failed.toStdString();
    EXPECT_TRUE(received(1, "!D"));
    EXPECT_FALSE(received(1, "!C"));

    // The backup holds what the device held before it was loaded.
    const QStringList backups = QDir(path("backups/bench-a")).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(QRegularExpression("^bench-a-\\d{8}-\\d{6}\\.KTR$").match(backups[0]).hasMatch())
        << backups[0].toStdString();
    const TSettingsRecord saved = loadSettingsFile(path("backups/bench-a/" + backups[0]));
    EXPECT_EQ(std::memcmp(&saved.chdata, &before, sizeof before), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(saved.name.data()), saved.namelength),
              "Before");
    EXPECT_EQ(devices[0]->program.channels[2].current, 1234);
    ASSERT_GE(frames[0].size(), 2U);
    EXPECT_TRUE(frames[0][0].startsWith("!D"));
}

TEST_F(Line, SaveWritesAFileAndATracePerUnitByTheirPatterns)
{
    devices[0]->program.name = "Zero";
    devices[1]->program.name = "One";
    const Result r = run({"-p", port(0), "-p", port(1), "--trace", path("{port}.log"), "save",
                          "--out", path("{port}-saved")});
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    for (std::size_t k : {0U, 1U}) {
        const QString name = QFileInfo(port(k)).fileName();
        const TSettingsRecord saved = loadSettingsFile(path(name + "-saved.KTR"));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(saved.name.data()), saved.namelength),
                  devices[k]->program.name);
        QFile trace(path(name + ".log"));
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        EXPECT_TRUE(trace.readAll().contains("|!D.|"));
    }
}

TEST_F(Line, LiveLinesOnlyOnATerminal)
{
    devices[1]->setFault(Fault::NoAnswer); // keeps the run going for a second
    const Result r = runOnTerminal({"-p", port(0), "-p", port(1), "read", "0"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(QRegularExpression(port(1) + " +running").match(r.out).hasMatch())
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("waiting for the answer to !R0"));
    EXPECT_TRUE(r.out.contains("\x1b[1A\r\x1b[J")) << "a live line is drawn over";
    // What stays: the units' lines and the summary below the last live line.
    const QString last = r.out.section("\x1b[J", -1);
    EXPECT_TRUE(QRegularExpression("^" + port(1) + " +failed").match(last).hasMatch())
        << last.toStdString();
    EXPECT_TRUE(last.endsWith("2 units: 1 ok, 1 failed\n")) << last.toStdString();
}

// A screen with fewer rows than running units: the live lines keep to it (the cursor
// never goes up beyond its top), those that do not fit are counted on one line, and
// no live line is wider than the screen.
TEST_F(Line, LiveLinesKeepToAScreenSmallerThanTheLine)
{
    const QSize screen(30, 5); // room for three live lines and the count below them
    QStringList args;
    for (std::size_t k = 0; k < count; ++k) {
        devices[k]->setFault(Fault::NoAnswer); // every unit runs for a second
        args << "-p" << port(k);
    }
    const Result r = runOnTerminal(args << "read"
                                        << "0",
                                   screen);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains("... and 2 more running\n")) << r.out.toStdString();
    int highest = 0;
    QRegularExpressionMatchIterator up = QRegularExpression("\x1b\\[(\\d+)A").globalMatch(r.out);
    while (up.hasNext())
        highest = std::max(highest, up.next().captured(1).toInt());
    EXPECT_EQ(highest, screen.height() - 1) << r.out.toStdString();
    for (const QString& line : r.out.split('\n'))
        if (line.contains(" running ")) {
            EXPECT_LT(line.section("\x1b[J", -1).size(), screen.width()) << line.toStdString();
        }
    // Every unit's own line stays, once, and the summary below the last live line.
    const QString shown = QString(r.out).remove(QRegularExpression("\x1b\\[\\d+A\r\x1b\\[J"));
    for (std::size_t k = 0; k < count; ++k)
        EXPECT_EQ(shown.count(QRegularExpression("(^|\n)" + QRegularExpression::escape(port(k)) +
                                                 " +failed ")),
                  1)
            << port(k).toStdString();
    EXPECT_TRUE(r.out.section("\x1b[J", -1).endsWith("5 units: 0 ok, 5 failed\n"))
        << r.out.toStdString();
}

// A command that ends with a frame the device does not answer ("!P": select a
// program) still gets that frame onto the line before the unit closes its port, also
// where the line takes it only after a while: here a device that has not read what
// came before, so nothing more fits until it does.
TEST_F(Line, TheLastFrameReachesTheLineBeforeTheUnitEndsAlsoOnASlowLine)
{
    Pty slow;
    ASSERT_FALSE(slow.path.isEmpty());
    ASSERT_EQ(::fcntl(slow.slave, F_SETFL, O_NONBLOCK), 0);
    // Full until the device reads: the kernel moves what was written on to the
    // reading side's own buffer a moment later, which makes room once more.
    const QByteArray filler(4096, '#');
    qsizetype waiting = 0;
    for (qsizetype round = -1; round != 0; QThread::msleep(50)) {
        round = 0;
        for (ssize_t n; (n = ::write(slow.slave, filler.constData(), filler.size())) > 0;)
            round += n;
        ASSERT_EQ(errno, EAGAIN);
        waiting += round;
    }
    ASSERT_GT(waiting, 0);

    QByteArray got; // what the slow device reads, from a while after the start
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] { got += slow.received(); });
    QTimer::singleShot(300, &reader, [&] { reader.start(10); });
    const Result r = run({"-p", port(0), "-p", slow.path, "program", "select", "5"});
    got += slow.received();

    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    const QByteArray frame = frames::selectProgram(4);
    EXPECT_EQ(got.size(), waiting + frame.size());
    EXPECT_TRUE(got.endsWith(frame)) << got.right(16).toHex(' ').toStdString();
    EXPECT_EQ(devices[0]->selectedSlot, 4);
}

// A unit that cannot start fails alone: its file name needs the adapter's serial
// number, which the system does not report for it, or its trace file cannot be made.
// The others run, and every unit has its line, its place in the summary and its row
// in the report.
TEST_F(Line, AUnitThatCannotStartFailsAloneWithItsLineAndReportRow)
{
    const QString report = path("report.csv");
    ASSERT_TRUE(QDir().mkpath(path("traces/" + QFileInfo(port(0)).fileName())));
    const QString noSerial = "the system reports no serial number";
    const struct {
        const char* what;
        QString trace;
        QStringList results; // port 0's and port 1's
        QStringList errors;  // a part of each one's message
        const char* summary;
    } cases[] = {
        {"no serial number",
         path("traces/{serial}.log"),
         {"failed", "failed"},
         {noSerial, noSerial},
         "2 units: 0 ok, 2 failed\n"},
        {"a trace file in a folder that is not there",
         path("traces/{port}/t.log"),
         {"ok", "failed"},
         {"", "cannot write the trace file"},
         "2 units: 1 ok, 1 failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto& f : frames)
            f.clear();
        QFile::remove(report);
        const Result r =
            run({"-p", port(0), "-p", port(1), "--trace", c.trace, "--report", report, "version"});
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith(c.summary)) << r.out.toStdString() << r.err.toStdString();
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::vector<QStringList> rows = parseCsv(QString::fromUtf8(file.readAll()));
        ASSERT_EQ(rows.size(), 3U);
        const qsizetype portColumn = rows[0].indexOf("port");
        const qsizetype resultColumn = rows[0].indexOf("result");
        const qsizetype errorColumn = rows[0].indexOf("error");
        for (std::size_t k = 0; k < 2; ++k) {
            const QString line = unitLine(r, port(k));
            EXPECT_TRUE(line.contains(QStringLiteral(" %1 ").arg(c.results[k])))
                << line.toStdString();
            EXPECT_TRUE(line.contains(c.errors[k])) << line.toStdString();
            const QStringList& row = rows[k + 1];
            EXPECT_EQ(row.value(portColumn), port(k));
            EXPECT_EQ(row.value(resultColumn), c.results[k]);
            EXPECT_TRUE(row.value(errorColumn).contains(c.errors[k]))
                << row.value(errorColumn).toStdString();
            // A unit that cannot start sends nothing.
            EXPECT_EQ(frames[k].empty(), c.results[k] == "failed") << k;
        }
    }
}

TEST_F(Line, CommandLinesThatCannotBeUsed)
{
    QFile empty(path("empty.txt"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const struct {
        QStringList args;
        int code;
        const char* says;
    } cases[] = {
        {{"-p", port(0), "-p", port(0), "version"}, 2, "given twice"},
        {{"-p", port(0), "-p", port(1), "save", path("one.KTR")}, 2, "a file of its own"},
        {{"-p", port(0), "-p", port(1), "--trace", path("t.log"), "version"}, 2, "{port}"},
        {{"--ports", path("empty.txt"), "version"}, 2, "names no port"},
        {{"--ports", path("none.txt"), "version"}, 1, "none.txt"},
        {{"-p", port(0), "version", "--report", path("r.txt")}, 2, ".csv or .json"},
        {{"-p", port(0), "read", "--backup", path("b")}, 2, "--backup belongs to load"},
        {{"-p", port(0), "read", "--out", path("x")}, 2, "--out belongs to save"},
        {{"-p", port(0), "diff", "device", "device"}, 2, "with a settings file"},
        // A value refused on each unit: as a single run refuses it.
        {{"-p", port(0), "-p", port(1), "set", "0", "colour=red"}, 2, "unknown field"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE((r.err + r.out).contains(QLatin1String(c.says)))
            << r.err.toStdString() << r.out.toStdString();
    }
    for (const auto& f : frames)
        for (const QByteArray& frame : f)
            EXPECT_TRUE(frame.startsWith("!R0")) << frame.toStdString();
}

} // namespace
} // namespace ktrv2::test

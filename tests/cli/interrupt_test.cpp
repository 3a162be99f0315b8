// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ktrv2 stopped part-way, by a signal, a closed terminal or pipe, a full disk,
// SIGKILL or a line cut in the middle of a load: each unit's line, report row or
// journal must say exactly what its device now holds, as the devices' own received
// frames and records tell.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "channel/convert.h"
#include "channel/texts.h"
#include "programs/settingsfile.h"
#include "simulator/simulateddevice.h"
#include "support/cliprocess.h"
#include "support/pty.h"

extern char** environ;

namespace ktrv2::test {
namespace {

using sim::SimulatedDevice;

using Result = CliResult;

class Stopped : public ::testing::Test {
protected:
    static constexpr std::size_t count = 4;

    Stopped()
    {
        // Every channel of the file differs from what a fresh device holds.
        for (int ch = 0; ch < channelCount; ++ch) {
            TChannelRecord& rec = file[static_cast<std::size_t>(ch)];
            rec = sim::defaultRecord(ch);
            rec.current = static_cast<std::uint16_t>(1000 + ch);
        }
        saveSettingsFile(path("in.KTR"), makeSettingsRecord(file, "Batch 7"));
    }

    // Fresh devices at the line's own pace, their received frames recorded.
    void startDevices()
    {
        for (std::size_t k = 0; k < count; ++k) {
            frames[k].clear();
            devices[k] = std::make_unique<SimulatedDevice>();
            devices[k]->setPaced(true);
            QString error;
            ASSERT_TRUE(devices[k]->start(&error)) << error.toStdString();
            QObject::connect(devices[k].get(), &SimulatedDevice::commandReceived,
                             [this, k](const QByteArray& f) { frames[k].push_back(f); });
        }
    }

    // Runs ktrv2; `onFrame` sees every frame device 0 receives, with the process.
    Result run(const QStringList& args,
               const std::function<void(const QByteArray&, QProcess&)>& onFrame = {})
    {
        QProcess p;
        QMetaObject::Connection watch;
        if (onFrame)
            watch = QObject::connect(devices[0].get(), &SimulatedDevice::commandReceived,
                                     [&](const QByteArray& f) { onFrame(f, p); });
        startCli(p, args, cliEnvironment(path("config")));
        const Result r = finishCli(p);
        QObject::disconnect(watch);
        return r;
    }

    // Runs ktrv2 as a session of its own (a terminal it opens becomes its
    // controlling one), its standard files set by `actions`; `onFrame` sees every
    // frame device 0 receives, with the process id. Returns the exit code, -1
    // when a signal ended it.
    int spawn(const QStringList& args, const posix_spawn_file_actions_t& actions,
              const std::function<void(const QByteArray&, pid_t)>& onFrame)
    {
        std::vector<QByteArray> bytes{QByteArray(KTRV2_CLI)};
        for (const QString& a : args)
            bytes.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        std::vector<QByteArray> envBytes;
        for (const QString& e : cliEnvironment(path("config")).toStringList())
            envBytes.push_back(e.toLocal8Bit());
        std::vector<char*> envp;
        for (QByteArray& e : envBytes)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()), 0);
        posix_spawnattr_destroy(&attr);
        const QMetaObject::Connection watch =
            QObject::connect(devices[0].get(), &SimulatedDevice::commandReceived,
                             [&](const QByteArray& f) { onFrame(f, pid); });
        int status = 0;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000));
        QObject::disconnect(watch);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString port(std::size_t k) const { return devices[k]->devicePath(); }
    QStringList ports(std::size_t units) const
    {
        QStringList args;
        for (std::size_t k = 0; k < units; ++k)
            args << "-p" << port(k);
        return args;
    }
    // The channels device k was sent records for, in order.
    QList<int> written(std::size_t k) const
    {
        QList<int> channels;
        for (const QByteArray& f : frames[k])
            if (f.startsWith("!C")) channels += f.at(2) - '0';
        return channels;
    }

    // What device k holds must be what its row says was written: the file's record
    // on those channels, its own everywhere else, each record whole. A backup
    // named there holds the device's records from before.
    void expectDeviceMatches(std::size_t k, const QJsonObject& row)
    {
        const std::string where = port(k).toStdString() + ": " +
                                  QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString();
        QList<int> reported;
        for (const QJsonValue& ch : row["written"].toArray())
            reported += ch.toInt();
        EXPECT_EQ(reported, written(k)) << where;
        for (int ch = 0; ch < channelCount; ++ch) {
            const TChannelRecord expected =
                reported.contains(ch) ? file[static_cast<std::size_t>(ch)] : sim::defaultRecord(ch);
            EXPECT_EQ(std::memcmp(&devices[k]->program.channels[static_cast<std::size_t>(ch)],
                                  &expected, sizeof expected),
                      0)
                << where << " channel " << ch;
        }
        for (const QJsonValue& ch : row["verified"].toArray())
            EXPECT_TRUE(reported.contains(ch.toInt())) << where;
        if (!reported.isEmpty()) {
            const TSettingsRecord backup = loadSettingsFile(row["backup"].toString());
            for (int ch = 0; ch < channelCount; ++ch) {
                const TChannelRecord before = sim::defaultRecord(ch);
                EXPECT_EQ(std::memcmp(&backup.chdata[static_cast<std::size_t>(ch)], &before,
                                      sizeof before),
                          0)
                    << where;
            }
        }
    }

    // The rows of a JSON report, in the order of the ports.
    static QJsonArray jsonRows(const QString& report)
    {
        QFile f(report);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << report.toStdString();
        return QJsonDocument::fromJson(f.readAll())["units"].toArray();
    }

    QTemporaryDir dir;
    TChData file{};
    std::array<std::unique_ptr<SimulatedDevice>, count> devices;
    std::array<std::vector<QByteArray>, count> frames;
};

TEST_F(Stopped, ASignalStopsEachUnitBetweenFramesAndEveryUnitIsReported)
{
    // The signal goes when device 0 receives a frame: before anything is written
    // (the version request), in the middle of the writes, in the middle of the
    // read-back; on a production line and on a single device.
    const struct {
        const char* at;
        int signal;
        std::size_t units;
        // What device 0's unit did at most (written, verified): it stops at the
        // next step after the frame.
        int writtenAtMost, verifiedAtMost;
    } cases[] = {
        {"!V", SIGINT, count, 0, 0},   {"!C0", SIGINT, count, 3, 0}, {"!C1", SIGTERM, count, 3, 0},
        {"!R1", SIGTERM, count, 4, 3}, {"!C0", SIGTERM, 1, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.at) + (c.signal == SIGINT ? " SIGINT" : " SIGTERM") + " on " +
                     std::to_string(c.units));
        startDevices();
        const QString report = path("report.json");
        QFile::remove(report);
        bool sent = false;
        const Result r =
            run(ports(c.units) + QStringList{"load", path("in.KTR"), "--verify", "--backup",
                                             path("backups"), "--report", report},
                [&](const QByteArray& frame, QProcess& p) {
                    if (sent || !frame.startsWith(c.at)) return;
                    sent = true;
                    ::kill(static_cast<pid_t>(p.processId()), c.signal);
                });
        ASSERT_TRUE(sent);
        EXPECT_EQ(r.code, 128 + c.signal) << r.out.toStdString() << r.err.toStdString();
        const QJsonArray rows = jsonRows(report);
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(c.units));
        for (std::size_t k = 0; k < c.units; ++k) {
            const QJsonObject row = rows[static_cast<qsizetype>(k)].toObject();
            EXPECT_EQ(row["port"].toString().toStdString(), port(k).toStdString());
            expectDeviceMatches(k, row);
            const QString result = row["result"].toString();
            if (result == "ok") {
                EXPECT_EQ(row["verified"].toArray().size(), channelCount);
                continue;
            }
            EXPECT_EQ(result, "interrupted");
            // Nothing begun after the signal: the step it stopped before never came.
            EXPECT_FALSE(row["step"].toString().isEmpty());
            if (k == 0) {
                EXPECT_LE(row["written"].toArray().size(), c.writtenAtMost);
                EXPECT_LE(row["verified"].toArray().size(), c.verifiedAtMost);
            }
        }
        EXPECT_EQ(rows[0]["result"].toString(), "interrupted");

        // The terminal: a line per unit that says the same; the summary on a line
        // run, the message on a single run.
        const QString signalName = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
        if (c.units == 1) {
            EXPECT_TRUE(r.err.contains(port(0) + ": stopped by " + signalName + " before " +
                                       rows[0]["step"].toString() + "; " +
                                       rows[0]["device"].toString()))
                << r.err.toStdString();
            continue;
        }
        EXPECT_TRUE(r.err.contains("stopped by " + signalName)) << r.err.toStdString();
        for (std::size_t k = 0; k < c.units; ++k) {
            const QJsonObject row = rows[static_cast<qsizetype>(k)].toObject();
            const QString line = r.out.section(port(k) + " ", 1, 1).section('\n', 0, 0);
            EXPECT_TRUE(line.trimmed().startsWith(row["result"].toString()) &&
                        line.contains(row["device"].toString()))
                << line.toStdString();
        }
        EXPECT_TRUE(r.out.contains(QRegularExpression(
            QStringLiteral("^%1 units: \\d ok, 0 failed, \\d interrupted\n$").arg(c.units),
            QRegularExpression::MultilineOption)))
            << r.out.toStdString();
    }
}

TEST_F(Stopped, AClosedTerminalOrPipeStopsTheRunAsASignalDoesAndTheReportFollows)
{
    // SIGHUP: the terminal the run was started on goes away. A closed pipe: the
    // reader of its standard output ends (as `| head -1` does); standard error
    // still goes to a file.
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal closed" : "pipe closed");
        startDevices();
        const QString report = path("report.json");
        const QString err = path("err.txt");
        QFile::remove(report);
        Pty pty;
        int pipeFds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (terminal) {
            posix_spawn_file_actions_addopen(&actions, 0, pty.path.toLocal8Bit().constData(),
                                             O_RDWR, 0);
            posix_spawn_file_actions_adddup2(&actions, 0, 1);
            posix_spawn_file_actions_adddup2(&actions, 0, 2);
            // The terminal hangs up when the last copy of its master side closes.
            posix_spawn_file_actions_addclose(&actions, pty.master);
            posix_spawn_file_actions_addclose(&actions, pty.slave);
        } else {
            ASSERT_EQ(::pipe(pipeFds), 0);
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
            posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
            posix_spawn_file_actions_addopen(&actions, 2, err.toLocal8Bit().constData(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        bool closed = false;
        const int code =
            spawn(ports(count) + QStringList{"load", path("in.KTR"), "--verify", "--backup",
                                             path("backups"), "--report", report},
                  actions, [&](const QByteArray& frame, pid_t) {
                      if (closed || !frame.startsWith("!C1")) return;
                      closed = true;
                      if (terminal)
                          pty.hangUp();
                      else
                          ::close(std::exchange(pipeFds[0], -1));
                  });
        posix_spawn_file_actions_destroy(&actions);
        for (int& fd : pipeFds)
            if (fd >= 0) ::close(std::exchange(fd, -1));
        ASSERT_TRUE(closed);
        EXPECT_EQ(code, terminal ? 129 : 141);

        const QJsonArray rows = jsonRows(report);
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(count));
        for (std::size_t k = 0; k < count; ++k)
            expectDeviceMatches(k, rows[static_cast<qsizetype>(k)].toObject());
        EXPECT_EQ(rows[0]["result"].toString(), "interrupted");
        EXPECT_LT(rows[0]["written"].toArray().size(), channelCount);
        if (!terminal) {
            QFile f(err);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), "ktrv2: stopped by a closed standard output\n");
        }
    }
}

// Every step the journal says was begun on each device.
std::map<QString, QStringList> journalSteps(const QString& journal)
{
    QFile f(journal);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << journal.toStdString();
    std::map<QString, QStringList> steps;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry["event"] == "begin") steps[entry["port"].toString()] += entry["step"].toString();
    }
    return steps;
}

TEST_F(Stopped, AfterSigkillTheJournalHoldsEveryStepThatReachedADeviceAndTheNextRunSaysSo)
{
    startDevices();
    const QString report = path("rack.csv");
    bool killed = false;
    const Result r =
        run(ports(count) + QStringList{"load", path("in.KTR"), "--verify", "--report", report},
            [&](const QByteArray& frame, QProcess& p) {
                if (killed || !frame.startsWith("!C1")) return;
                killed = true;
                ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            });
    ASSERT_TRUE(killed);
    EXPECT_EQ(r.code, -1);
    EXPECT_FALSE(QFile::exists(report));
    const QString journal = report + ".journal";
    const std::map<QString, QStringList> steps = journalSteps(journal);
    for (std::size_t k = 0; k < count; ++k)
        for (int ch : written(k))
            EXPECT_TRUE(steps.count(port(k)) &&
                        steps.at(port(k)).contains(QStringLiteral("write channel %1").arg(ch)))
                << port(k).toStdString() << " channel " << ch;

    // The next run with the same report says what the journal holds, before it
    // starts, and keeps it; its own journal goes once its report is written.
    const QString unfinished = steps.at(port(0)).last();
    startDevices();
    const Result next = run(ports(1) + QStringList{"version", "--report", report});
    EXPECT_EQ(next.code, 0) << next.err.toStdString();
    EXPECT_TRUE(
        next.err.startsWith("ktrv2: " + journal + ": a run whose report was never written (load "))
        << next.err.toStdString();
    EXPECT_TRUE(next.err.contains(port(0) + ": unfinished: " + unfinished + " begun"))
        << next.err.toStdString();
    const QStringList kept = QDir(dir.path()).entryList({"rack.csv.journal-*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(next.err.contains("kept as " + path(kept[0]))) << next.err.toStdString();
    EXPECT_EQ(journalSteps(path(kept[0])), steps);
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_TRUE(QFile::exists(report));
}

TEST_F(Stopped, AFullDiskKeepsTheOldReportStopsTheUnitsAndSaysSo)
{
    // A file system of its own, filled while the units write.
    const QString disk = path("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    if (::mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                     << "): the full-disk test needs root in a namespace that may mount";
    const auto unmount =
        qScopeGuard([&] { ::umount2(disk.toLocal8Bit().constData(), MNT_DETACH); });
    const QString report = disk + "/rack.csv";
    QFile old(report);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the last run's report\n");
    old.close();

    startDevices();
    bool filled = false;
    const Result r =
        run(ports(count) + QStringList{"load", path("in.KTR"), "--verify", "--report", report},
            [&](const QByteArray& frame, QProcess&) {
                if (filled || !frame.startsWith("!C0")) return;
                filled = true;
                QFile filler(disk + "/filler");
                ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
                const QByteArray block(4096, 'x');
                while (filler.write(block) == block.size() && filler.flush()) {
                }
            });
    ASSERT_TRUE(filled);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("ktrv2: cannot write the report " + report + ": "))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("the journal " + report + ".journal keeps the run's record"))
        << r.err.toStdString();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the last run's report\n");
    // The units stopped at the step the journal could not take: nothing reached
    // a device that the journal does not hold.
    const std::map<QString, QStringList> steps = journalSteps(report + ".journal");
    for (std::size_t k = 0; k < count; ++k) {
        for (int ch : written(k))
            EXPECT_TRUE(steps.count(port(k)) &&
                        steps.at(port(k)).contains(QStringLiteral("write channel %1").arg(ch)))
                << port(k).toStdString() << " channel " << ch;
        EXPECT_TRUE(r.out.contains(QRegularExpression(QRegularExpression::escape(port(k)) +
                                                      " +failed .*cannot write the journal")))
            << r.out.toStdString();
    }
}

// The CSV report as Python's csv module reads it: the header's names to each row's
// fields.
QJsonArray csvRows(const QString& report)
{
    // Debian's own (scripts/setup.sh installs it): a version manager's shim found
    // first on PATH can take seconds to start.
    const QString debian = "/usr/bin/python3";
    QProcess python;
    python.start(QFile::exists(debian) ? debian : "python3",
                 {"-c",
                  "import csv, json, sys\n"
                  "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                  "    print(json.dumps(list(csv.DictReader(f))))\n",
                  report});
    EXPECT_TRUE(python.waitForFinished(10000)) << "python3 is needed (scripts/setup.sh)";
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

TEST_F(Stopped, ALineCutMidWriteIsPartlyWrittenAndEachUnitStaysOneCsvRow)
{
    startDevices();
    // Device 1's line is cut once its first record has arrived, as when a cable is
    // pulled; device 2 keeps its own current and name on channel 2.
    QObject::connect(devices[1].get(), &SimulatedDevice::commandReceived,
                     [this](const QByteArray& f) {
                         if (f.startsWith("!C0"))
                             QTimer::singleShot(0, devices[1].get(), &SimulatedDevice::stop);
                     });
    QObject::connect(devices[2].get(), &SimulatedDevice::commandReceived,
                     [this](const QByteArray& f) {
                         if (!f.startsWith("!C2")) return;
                         TChannelRecord& rec = devices[2]->program.channels[2];
                         rec.current = 1500;
                         storeShortString(rec.name, "PUMP");
                     });
    const QString report = path("rack.csv");
    const Result r = run(ports(count) + QStringList{"load", path("in.KTR"), "--verify", "--backup",
                                                    path("backups"), "--report", report});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();

    QFile raw(report);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll().count('\n'), 1 + static_cast<qsizetype>(count))
        << "a header line and one line per unit";
    const QJsonArray rows = csvRows(report);
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(count));

    const auto current = [](std::uint16_t word) {
        return QString::fromStdString(currenttext(word)).trimmed();
    };
    const struct {
        QString result, step, device, differences;
    } expected[] = {
        {"ok", "", "written: channels 0-3; verified: channels 0-3", ""},
        {"failed", "write channel 1", "partly written: channel 0 of 0-3", ""},
        {"failed", "verify", "written: channels 0-3; verified: channels 0, 1, 3",
         QStringLiteral("2.NAME: CH 2 \u2192 PUMP; 2.CURRENT: %1 \u2192 %2")
             .arg(current(1002), current(1500))},
        {"ok", "", "written: channels 0-3; verified: channels 0-3", ""},
    };
    for (std::size_t k = 0; k < count; ++k) {
        const QJsonObject row = rows[static_cast<qsizetype>(k)].toObject();
        const auto& e = expected[k];
        EXPECT_EQ(row["port"].toString().toStdString(), port(k).toStdString());
        EXPECT_EQ(row["result"].toString().toStdString(), e.result.toStdString());
        EXPECT_EQ(row["step"].toString().toStdString(), e.step.toStdString());
        EXPECT_EQ(row["device"].toString().toStdString(), e.device.toStdString());
        EXPECT_EQ(row["differences"].toString().toStdString(), e.differences.toStdString());
        EXPECT_TRUE(QFile::exists(row["backup"].toString()))
            << row["backup"].toString().toStdString();
    }
    EXPECT_EQ(written(1), QList<int>{0});
    EXPECT_TRUE(rows[1]["error"].toString().contains("Input/output error"))
        << rows[1]["error"].toString().toStdString();
    // Its line on the terminal says the same.
    const QString line = r.out.section(port(1) + " ", 1, 1).section('\n', 0, 0);
    EXPECT_TRUE(line.contains("[at write channel 1; partly written: channel 0 of 0-3; backup: "))
        << line.toStdString();
}

} // namespace
} // namespace ktrv2::test

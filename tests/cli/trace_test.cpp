// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The traffic trace: one line per frame, also when a reply arrives in pieces or
// holds a CR inside its record; both programs take --trace FILE.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/commandline.h"
#include "app/tracestart.h"
#include "serial/trace.h"
#include "simulator/simulateddevice.h"
#include "support/recorders.h"

namespace ktrv2::test {
namespace {

QStringList traffic(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QString& line : QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith('#')) lines += line.mid(12); // without the time
    return lines;
}

TEST(Trace, OneLinePerFrameWhateverPiecesTheLineDelivers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.log");
    {
        Trace trace(path);
        ASSERT_TRUE(trace.isOpen());
        trace.sent("!R0\r", 4);
        QByteArray frame = "#C0" + QByteArray(46, 'a') + "\r";
        frame[10] = '\r';
        trace.received(frame.left(2));
        trace.received(frame.mid(2, 20));
        trace.received(frame.mid(22) + "V1.0");
        trace.sent("!V\r", 3); // a send ends the text that came before it
        trace.received("X");
        QTest::qWait(Trace::silenceMs + 20);
        trace.received("Y\rZ"); // after a silence: a line of its own
    }
    const QStringList lines = traffic(path);
    ASSERT_EQ(lines.size(), 7) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "> 21 52 30 0D  |!R0.|");
    EXPECT_TRUE(lines[1].startsWith("< 23 43 30 61")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" 61 0D  |#C0aaaaaaa.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.|"));
    EXPECT_EQ(lines[2], "< 56 31 2E 30  |V1.0|");
    EXPECT_EQ(lines[3], "> 21 56 0D  |!V.|");
    EXPECT_EQ(lines[4], "< 58  |X|");
    EXPECT_EQ(lines[5], "< 59 0D  |Y.|");
    EXPECT_EQ(lines[6], "< 5A  |Z|");
}

TEST(Trace, BothProgramsTakeTheOption)
{
    CommandLine line;
    EXPECT_TRUE(parseCommandLine({"ktrv2-setup", "--trace", "/tmp/t.log"}, "1", line).run);
    EXPECT_EQ(line.trace, "/tmp/t.log");

    sim::SimulatedDevice device;
    ASSERT_TRUE(device.start());
    device.setFault(sim::Fault::Split);
    device.setSplit(7, 20);
    QTemporaryDir dir;
    const QString path = dir.filePath("cli.log");
    QProcess p;
    p.start(QStringLiteral(KTRV2_CLI), {"--trace", path, "-p", device.devicePath(), "read", "2"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = traffic(path);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "> 21 52 32 0D  |!R2.|");
    // The whole reply on one line: the direction and 50 bytes.
    EXPECT_EQ(lines[1].section("  |", 0, 0).split(' ').size(), 1 + 50) << lines[1].toStdString();
}

// A trace file that cannot be written is a file that fails, not a wrong command line:
// ktrv2 ends with exit code 1 and names the file; the window tells it in the error box
// and runs without a trace.
TEST(Trace, AFileThatCannotBeWrittenFailsKtrv2AndLeavesTheWindowWithoutATrace)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("no/dir/t.log");
    QProcess cli;
    cli.start(QStringLiteral(KTRV2_CLI), {"--trace", bad, "ports"});
    ASSERT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    EXPECT_TRUE(err.startsWith("ktrv2: cannot write the trace file " + bad + ": "))
        << err.toStdString();
    EXPECT_FALSE(err.contains("--help")) << err.toStdString();

    MessageBoxRecorder box;
    EXPECT_EQ(startTrace(bad), nullptr);
    ASSERT_EQ(box.shown.size(), 1u);
    const QString shown = QString::fromStdString(box.shown[0]);
    EXPECT_TRUE(shown.startsWith("Cannot write the trace file " + bad + ": ")) << box.shown[0];
    EXPECT_TRUE(shown.endsWith("; running without a trace.")) << box.shown[0];

    EXPECT_EQ(startTrace(QString()), nullptr); // no --trace: no trace, no box
    const std::unique_ptr<Trace> good = startTrace(dir.filePath("t.log"));
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(good->isOpen());
    EXPECT_EQ(box.shown.size(), 1u);
}

} // namespace
} // namespace ktrv2::test

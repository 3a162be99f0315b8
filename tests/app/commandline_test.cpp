// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The command line: mappings, the simulation switch, the settings file to load,
// help and version, and the exit code 2 with a message for anything that cannot be
// used.
#include <gtest/gtest.h>

#include "app/commandline.h"

namespace ktrv2 {
namespace {

// Checks parseCommandLine by comparing the outcome it returns (run, exit code, output and error
// text) and the CommandLine it fills in with what each argument list should give. Every test goes
// through this helper, which puts a program path in front, as in argv, and fixes the version at
// 1.2.3, the text the version test looks for. The CommandLine is passed by reference and is input
// as well as result, so a test can put mappings in it before the parse.
CommandLineOutcome parse(const QStringList& args, CommandLine& line)
{
    return parseCommandLine(QStringList{"/usr/bin/ktrv2-setup"} + args, "1.2.3", line);
}

TEST(CommandLineTest, MappingsAndSimulation)
{
    CommandLine line;
    // Covers both ways to give a value, as the next argument and after an equals sign. In the
    // joined form only the first equals sign ends the option name, and lower-case com8 must be
    // found as COM8.
    const CommandLineOutcome o =
        parse({"--port", "COM3=/dev/ttyUSB0", "--port=com8=/tmp/p", "--simulate"}, line);
    EXPECT_TRUE(o.run);
    EXPECT_TRUE(o.out.isEmpty());
    EXPECT_TRUE(o.err.isEmpty());
    EXPECT_TRUE(line.simulate);
    EXPECT_EQ(line.ports.devicePath("COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(line.ports.devicePath("COM8"), "/tmp/p");
    EXPECT_FALSE(line.ports.isMapped(1));

    CommandLine plain;
    EXPECT_TRUE(parse({}, plain).run);
    EXPECT_FALSE(plain.simulate);
    // Reconnecting is on unless switched off; this has to be checked before the next parse, which
    // reuses the same object.
    EXPECT_TRUE(plain.reconnect);
    EXPECT_TRUE(parse({"--no-reconnect"}, plain).run);
    EXPECT_FALSE(plain.reconnect);
}

TEST(CommandLineTest, MappingsGivenChangeTheRememberedOnes)
{
    CommandLine line;
    line.ports.map(2, "/dev/ttyUSB0"); // remembered from an earlier start
    line.ports.map(4, "/dev/ttyACM0");
    // An empty path removes a mapping: COM4 goes, COM5 is added and the unnamed COM2 stays, so
    // ports {2, 4} become {2, 5}.
    EXPECT_TRUE(parse({"--port", "COM4=", "--port", "COM5=/dev/pts/9", "--list-ports"}, line).run);
    EXPECT_TRUE(line.portsGiven);
    EXPECT_TRUE(line.listPorts);
    EXPECT_EQ(line.ports.mappings(),
              (std::map<int, QString>{{2, "/dev/ttyUSB0"}, {5, "/dev/pts/9"}}));

    CommandLine none;
    none.ports.map(2, "/dev/ttyUSB0");
    EXPECT_TRUE(parse({"--simulate"}, none).run);
    EXPECT_FALSE(none.portsGiven); // nothing to write back
    EXPECT_FALSE(none.listPorts);
    EXPECT_TRUE(none.ports.isMapped(2));

    // One bad mapping changes none of them.
    CommandLine bad;
    bad.ports.map(2, "/dev/ttyUSB0");
    // The valid removal of COM2 comes first on purpose: applying mappings one by one would lose it
    // before COM9 is refused.
    EXPECT_FALSE(parse({"--port", "COM2=", "--port", "COM9=/dev/x"}, bad).run);
    EXPECT_TRUE(bad.ports.isMapped(2));
}

TEST(CommandLineTest, OneSettingsFileMayBeNamed)
{
    // A lone "--" ends the options, which lets a file name begin with a dash.
    const struct {
        QStringList args;
        const char* file;
    } cases[] = {
        {{}, ""},
        {{"bench.KTR"}, "bench.KTR"},
        {{"--simulate", "C:\\Users\\a b\\line 2.KTR"}, "C:\\Users\\a b\\line 2.KTR"},
        {{"up", "--port", "COM2=/dev/x"}, "up"}, // options may follow
        {{"--", "-dash.KTR"}, "-dash.KTR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        CommandLine line;
        EXPECT_TRUE(parse(c.args, line).run);
        EXPECT_EQ(line.file, c.file);
    }
}

TEST(CommandLineTest, HelpAndVersionPrintAndEnd)
{
    CommandLine line;
    const CommandLineOutcome help = parse({"--help"}, line);
    EXPECT_FALSE(help.run);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"--port", "COMn=PATH", "--simulate", "--list-ports", "--version",
                             "[SETTINGS-FILE]", "Load From File"})
        EXPECT_TRUE(help.out.contains(word)) << word;

    const CommandLineOutcome version = parse({"--version"}, line);
    EXPECT_FALSE(version.run);
    EXPECT_EQ(version.exitCode, 0);
    // The version line stays first and alone for scripts that read it; the
    // licence follows.
    EXPECT_TRUE(version.out.startsWith("ktrv2-setup 1.2.3\nCopyright (C) 2026 "))
        << version.out.toStdString();
    EXPECT_TRUE(version.out.contains("Licence: GPL-3.0-or-later")) << version.out.toStdString();
}

TEST(CommandLineTest, UnusableArgumentsEndWithCodeTwoAndAMessage)
{
    // COM0 and COM9 lie just outside the accepted numbers. A blank after the equals sign is
    // refused, unlike the empty path that removes a mapping.
    const struct {
        QStringList args;
        const char* mentions;
    } cases[] = {
        {{"--bogus"}, "bogus"},
        {{"--port"}, "port"},
        {{"--port", "COM3"}, "COM3"},
        {{"--port", "COM9=/dev/x"}, "COM9"},
        {{"--port", "COM0=/dev/x"}, "COM0"},
        {{"--port", "COM2= "}, "COM2= "},
        {{"--port", "LPT1=/dev/x"}, "LPT1"},
        {{"a.KTR", "b.KTR"}, "b.KTR"},
        {{"a.KTR", "--bogus"}, "bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // A new object for each row, so a file name taken from one row cannot affect the next.
        CommandLine line;
        const CommandLineOutcome o = parse(c.args, line);
        EXPECT_FALSE(o.run);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_TRUE(o.out.isEmpty());
        EXPECT_TRUE(o.err.contains(c.mentions)) << o.err.toStdString();
    }
}

} // namespace
} // namespace ktrv2

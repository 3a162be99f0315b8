// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ktrv2 as a user runs it: a separate process on the simulated device's pseudo-
// terminal. The device runs in this test's event loop, so every wait here keeps the
// loop turning.
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

#include "app/mainwindow.h"
#include "channel/convert.h"
#include "channel/texts.h"
#include "controls/button.h"
#include "controls/edit.h"
#include "controls/radiogroup.h"
#include "programs/settingsfile.h"
#include "serial/portmap.h"
#include "serial/systemserialport.h"
#include "simulator/simulateddevice.h"
#include "support/cliprocess.h"
#include "support/dialogstub.h"
#include "support/recorders.h"

namespace ktrv2::test {
namespace {

using sim::Fault;
using sim::SimulatedDevice;

using Result = CliResult;

// Starts the command-line program for each command and checks its exit code, its two outputs and
// what it did to the simulated device. A command travels from the child process over the
// pseudo-terminal to the device, whose signal adds the received frame to the shared list; the test
// then reads that list and the device's state. Exit code 0 means done, 1 a failure of port, device
// or file, 2 a wrong command line. Some commands get no answer, so the process can end before the
// device has acted; tests wait for the frame count before they look. That count runs over the
// whole test, not per command.
QByteArray bytesOf(const void* p, std::size_t n)
{
    return QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(n));
}

// Upper-case byte pairs with a blank between them, as in "0D 2E", the form the JSON output uses
// for raw records.
QString hexOf(const void* p, std::size_t n)
{
    return QString::fromLatin1(bytesOf(p, n).toHex(' ').toUpper());
}

// GoogleTest builds a new object for each test, so the device, the frame list and the folder start
// fresh and no test sees another's commands.
class Cli : public ::testing::Test {
protected:
    // A failed start is reported with EXPECT because the ASSERT macros return from the function,
    // which a constructor does not allow.
    Cli()
    {
        QString error;
        EXPECT_TRUE(device.start(&error)) << error.toStdString();
        // Keeps every command in the order it arrived; the tests use the positions in this list to
        // check the sequence.
        QObject::connect(&device, &SimulatedDevice::commandReceived,
                         [this](const QByteArray& f) { frames.push_back(f); });
        // Records that show the conversions: a current, a scale, a name, a list entry.
        auto& rec = device.program.channels[1];
        // At 200 steps per mA this is 6.17 mA. The maximum below holds its whole part in the upper
        // 32 bits, so it reads as 250.
        rec.current = 1234;
        rec.maximum = std::int64_t{250} << 32;
        rec.swavef = 3;
        storeShortString(rec.name, "PUMP 1");
    }

    // Runs ktrv2 with the arguments; waits with the event loop turning.
    Result run(const QStringList& args) { return runCli(args, cliEnvironment(config())); }
    // The same on the device.
    Result onDevice(const QStringList& args)
    {
        return run(QStringList{QStringLiteral("-p"), device.devicePath()} + args);
    }
    // A parse error is reported but does not stop the test: the object is then empty and lookups
    // in it give default values.
    static QJsonObject json(const Result& r)
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        return doc.object();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // A settings folder inside the temporary one, handed to the child through its environment, so
    // that port mappings remembered on the machine play no part.
    QString config() const { return dir.filePath("config"); }
    // Waits until the device has acted on `count` commands in all.
    bool acted(std::size_t count)
    {
        // The count includes commands from earlier runs in the same test: after one "set" with
        // three frames, the next has to wait for six. Returns false once five seconds have passed.
        return QTest::qWaitFor([&] { return frames.size() >= count; }, 5000);
    }

    SimulatedDevice device;
    std::vector<QByteArray> frames;
    QTemporaryDir dir;
};

TEST_F(Cli, UsageErrorsEndWithCode2AndSayWhat)
{
    // Refused before any port is opened; were one opened, it would be nothing of the
    // machine's.
    const QString unused = path("no-port");
    // The numbers lie just past their limits: channel 4 of 0 to 3, slot 21 of 1 to 20, and a name
    // of 17 characters where 16 fit. Mapping COM9 is a usage error in itself, unlike merely asking
    // for a port called COM9.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command"},
        {{"--bogus", "version"}, "bogus"},
        {{"version"}, "-p PORT"},
        {{"-p", unused, "read", "4"}, "not 0 to 3"},
        {{"-p", unused, "program", "select", "21"}, "not 1 to 20"},
        {{"-p", unused, "program", "name", "seventeen chars!!"}, "longer than 16"},
        {{"-p", unused, "read", "--verify"}, "--verify"},
        {{"--map", "COM9=" + unused, "-p", "COM9", "version"}, "COM9"},
        {{"show"}, "missing argument"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
        // A usage error closes with a pointer to the help, whatever the mistake was.
        EXPECT_TRUE(r.err.endsWith("--help'.\n")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_TRUE(frames.empty());
}

// A slip on the command line: what the message names to get on. COM9 is no usage
// error: the name is tried as a path, and exit code 1 stays.
TEST_F(Cli, SlipsNameTheWayOn)
{
    // The command word is judged even when --help follows it, so a misspelt one still ends with
    // code 2. A close misspelling gets one suggestion, while a word like nothing known gets the
    // list of commands. The last line of the message depends on the slip: general help, the help
    // of the command already recognised, or how to map a port.
    const struct {
        QStringList args;
        int code;
        const char* says;
        const char* ends;
    } cases[] = {
        {{"reed"},
         2,
         "ktrv2: unknown command \"reed\"; did you mean \"read\"?\n",
         "\nTry 'ktrv2 --help'.\n"},
        {{"verison", "--help"}, 2, "did you mean \"version\"?", "\nTry 'ktrv2 --help'.\n"},
        {{"-p", "/dev/null", "prgoram", "read"},
         2,
         "did you mean \"program\"?",
         "\nTry 'ktrv2 --help'.\n"},
        {{"xyzzy"},
         2,
         "unknown command \"xyzzy\"; the commands are ports, version, read,",
         "\nTry 'ktrv2 --help'.\n"},
        {{"-p", "/dev/null", "read", "4"},
         2,
         "channel \"4\" is not 0 to 3",
         "\nTry 'ktrv2 read --help'.\n"},
        {{"--map", "COM3=/dev/ttyUSB7", "-p", "COM9", "version"},
         1,
         "COM9 is no port name: the names are COM1 to COM8, each /dev/ttyS(n-1) unless "
         "mapped.\nMapped now: COM3=/dev/ttyUSB7.\n",
         "map a name to it with --map COMn=PATH, or give its path: -p /dev/ttyUSB0.\n"},
        {{"-p", "com12", "read"},
         1,
         "com12 is no port name: the names are COM1 to COM8",
         "\nMapped now: none.\nTo open another device, map a name to it with --map COMn=PATH, "
         "or give its path: -p /dev/ttyUSB0.\n"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        // The arguments and the whole error text go with each check, since the rows share the same
        // lines of code.
        const std::string what = c.args.join(' ').toStdString() + ": " + r.err.toStdString();
        EXPECT_EQ(r.code, c.code) << what;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << what;
        EXPECT_TRUE(r.err.endsWith(QString::fromUtf8(c.ends))) << what;
        EXPECT_TRUE(r.out.isEmpty()) << what;
    }
}

TEST_F(Cli, HelpOfEachCommand)
{
    const Result all = run({"--help"});
    EXPECT_EQ(all.code, 0);
    // Each name has to appear in the general help and also answer --help by itself, with no port
    // given.
    for (const char* command : {"ports", "version", "read", "save", "load", "set", "program",
                                "reset-overvoltage", "show"}) {
        EXPECT_TRUE(all.out.contains(QLatin1String(command)));
        const Result one = run({command, "--help"});
        EXPECT_EQ(one.code, 0);
        EXPECT_TRUE(one.out.startsWith("Usage: ktrv2")) << one.out.toStdString();
    }
    EXPECT_TRUE(run({"set", "--help"}).out.contains("SIN(X)/X"));
}

TEST_F(Cli, ReadPrintsTheWindowsTextsAndJsonWithTheRawRecord)
{
    const Result text = onDevice({"read", "1"});
    ASSERT_EQ(text.code, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.startsWith("Channel 1\n"));
    EXPECT_TRUE(text.out.contains(QStringLiteral("CURRENT:")));
    // The expected text comes from the conversion function itself, so this checks that the program
    // prints that text, not how the text is made.
    EXPECT_TRUE(text.out.contains(QString::fromStdString(currenttext(1234))));
    EXPECT_TRUE(text.out.contains("SIN(X)/X"));
    EXPECT_TRUE(text.out.contains("PUMP 1"));
    // Asking for one channel must not print the others.
    EXPECT_FALSE(text.out.contains("Channel 0"));

    const Result r = onDevice({"read", "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonArray channels = json(r)["channels"].toArray();
    // Ends the test on a wrong count, as the loop below indexes all four channels.
    ASSERT_EQ(channels.size(), 4);
    for (int ch = 0; ch < channelCount; ++ch) {
        const auto& rec = device.program.channels[static_cast<std::size_t>(ch)];
        const QJsonObject c = channels[ch].toObject();
        EXPECT_EQ(c["channel"].toInt(), ch);
        // The record is compared byte for byte, so the reserved bytes that have no field of their
        // own are covered as well.
        EXPECT_EQ(c["record"].toString(), hexOf(&rec, sizeof rec));
        const QJsonObject f = c["fields"].toObject();
        EXPECT_EQ(f["current"]["raw"].toInt(), rec.current);
        EXPECT_EQ(f["current"]["text"].toString().toStdString(), currenttext(rec.current));
        // The raw maximum is a string in the JSON: it has 64 bits, and a JSON number read as a
        // double is exact only up to 53.
        EXPECT_EQ(f["maximum"]["raw"].toString(), QString::number(rec.maximum));
        // The conversion gets a copy, so nothing it does can reach the device's own records.
        TChData data = device.program.channels;
        EXPECT_EQ(f["value"]["text"].toString().toStdString(), currtoval(data, ch));
    }
    const QJsonObject f1 = channels[1].toObject()["fields"].toObject();
    EXPECT_EQ(f1["swavef"]["text"].toString(), "SIN(X)/X");
    EXPECT_EQ(f1["name"]["text"].toString(), "PUMP 1");
    EXPECT_EQ(f1["on"]["raw"].toBool(), (device.program.channels[1].flags & flagOn) != 0);
}

TEST_F(Cli, DeviceFaultsEndWithCode1AndSayWhatCameBack)
{
    // An answer that arrives in pieces is no fault, so the Split rows end with code 0. With
    // StrayByte the message quotes the first bytes received: the extra 00 stands in front of 23
    // 43, the characters #C, and raises the count to 50.
    const struct {
        Fault fault;
        QStringList args;
        int code;
        const char* says;
    } cases[] = {
        {Fault::NoAnswer, {"read", "0"}, 1, "no answer to !R0 within 1000 ms"},
        {Fault::NoAnswer, {"version"}, 1, "no answer to !V"},
        {Fault::NoAnswer, {"program", "names"}, 1, "no answer to !N"},
        {Fault::WrongLastByte, {"read", "2"}, 1, "broken answer to !R2"},
        {Fault::WrongLastByte, {"program", "read"}, 1, "broken answer to !D"},
        {Fault::StrayByte, {"read", "0"}, 1, "broken answer to !R0: 50 bytes from 00 23 43"},
        {Fault::Split, {"read", "3"}, 0, ""},
        {Fault::Split, {"program", "names"}, 0, ""},
    };
    device.setSplit(20, 30);
    for (const auto& c : cases) {
        device.setFault(c.fault);
        const Result r = onDevice(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << r.err.toStdString();
        // In the Split rows the expected text is empty and any string contains it; what counts
        // there is the exit code.
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
        // If there is a message, it has to name the port it is about.
        EXPECT_TRUE(r.err.isEmpty() || r.err.contains(device.devicePath()));
    }
}

TEST_F(Cli, VersionWholeEvenWhenSplitAndAsJson)
{
    device.setFault(Fault::Split);
    device.setSplit(5, 60);
    const Result r = onDevice({"version"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString::fromLatin1(device.versionText) + "\n");

    device.setFault(Fault::None);
    // Escape followed by [2J is the terminal sequence that clears the screen; the closing CR ends
    // the answer.
    device.versionText = "V2.0\x1b[2J\r";
    const QJsonObject j = json(onDevice({"version", "--json"}));
    // The text loses the closing CR but keeps the escape character, while the raw field shows all
    // nine bytes with 0D at the end.
    EXPECT_EQ(j["text"].toString(), "V2.0\x1b[2J");
    EXPECT_EQ(j["raw"].toString(), "56 32 2E 30 1B 5B 32 4A 0D");
    // On a terminal, a control character in the text is shown, not obeyed.
    EXPECT_EQ(onDevice({"version"}).out, "V2.0\\x1b[2J\n");
}

// On a terminal a text shows every byte it holds: a control character as \xNN, and a
// backslash doubled, so that "\x00" in the output is a NUL and "\\x00" four characters.
TEST_F(Cli, TextOutputEscapesControlBytesAndTheBackslash)
{
    // Doubling the backslash keeps the output unambiguous: a sent NUL prints as \x00, while the
    // four characters \x00 print with two backslashes. Byte 80 is the euro sign in Windows-1252
    // and prints as such, but 81 has no character there and is escaped. The row with a NUL gives
    // its length, as the literal would otherwise end at that byte.
    const struct {
        QByteArray sent; // the version text, before its CR
        const char* printed;
    } cases[] = {
        {"V1\\2", "V1\\\\2"},
        {"\\x00", "\\\\x00"},
        {QByteArray("N\0L", 3), "N\\x00L"},
        {"\\\x01", "\\\\\\x01"},
        {"\x1b[2J\x7f\x81", "\\x1b[2J\\x7f\\x81"},
        {"\x80\xe9 \\", "\u20ac\u00e9 \\\\"}, // Windows-1252 letters print as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.toHex(' ').toStdString());
        device.versionText = c.sent + '\r';
        const Result r = onDevice({"version"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QString::fromUtf8(c.printed) + '\n');
    }
    // Record texts the same way; JSON, which has escapes of its own, keeps the text.
    storeShortString(device.program.channels[1].name, "C:\\x1b");
    // The name is six plain characters with a backslash among them, not an escape byte, so in the
    // text output only the backslash is doubled.
    EXPECT_TRUE(onDevice({"read", "1"}).out.contains("C:\\\\x1b\n"));
    const QJsonObject j = json(onDevice({"read", "1", "--json"}));
    EXPECT_EQ(j["channels"][0]["fields"]["name"]["text"].toString(), "C:\\x1b");
}

TEST_F(Cli, SaveWritesTheFileTheWindowWritesForTheSameDevice)
{
    device.program.name = "Line 7";
    // CR also ends commands and the version text. A reader that took the first CR as the end of an
    // answer would cut this record short.
    device.program.channels[3].reserved2[1] = 0x0D; // a CR inside a record
    // The path has no suffix; the file is opened further down as cli.KTR.
    const Result r = onDevice({"save", path("cli")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    // The window: connect, "Read program from KT-RV2", the name typed, "Save To File".
    PortMap map;
    // Number 1 stands for COM1, so the first radio button, clicked below, leads to the simulated
    // device. The mapping is given to the port before the form gets to use it.
    map.map(1, device.devicePath());
    SystemSerialPort port;
    port.setPortMap(map);
    MessageBoxRecorder errors;
    auto dialogs = std::make_unique<FileDialogStub>();
    // Set before the stub is moved into the form, which owns it from then on.
    dialogs->saveChoice = path("window.KTR");
    TForm1 form(port, std::move(dialogs));
    form.show();
    QTest::mouseClick(form.radioGroup()->item(0), Qt::LeftButton);
    // The device answers in this same event loop, so the test has to wait here and let the loop
    // turn instead of checking right after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.portopen; }, 5000));
    form.findChild<Button*>("Button3")->click();
    // Waits until all four records have arrived; a file saved earlier would hold only part of
    // them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::memcmp(&form.chdata, &device.program.channels, sizeof(TChData)) == 0; },
        5000));
    form.findChild<Edit*>("Edit12")->setText(std::string("Line 7"));
    form.findChild<Button*>("Button14")->click();
    EXPECT_TRUE(errors.shown.empty());
    form.close();

    QFile cli(path("cli.KTR")), window(path("window.KTR"));
    ASSERT_TRUE(cli.open(QIODevice::ReadOnly));
    ASSERT_TRUE(window.open(QIODevice::ReadOnly));
    const QByteArray saved = cli.readAll();
    // The four channels take 184 bytes; the 17 left over fit a name of 16 characters with its
    // length byte.
    EXPECT_EQ(saved.size(), 201);
    EXPECT_EQ(saved, window.readAll());

    // `show` reads it back without a device.
    const QJsonObject shown = json(run({"show", path("cli.KTR"), "--json"}));
    EXPECT_EQ(shown["program"]["name"]["text"].toString(), "Line 7");
    EXPECT_EQ(shown["channels"][3]["record"].toString(),
              hexOf(&device.program.channels[3], sizeof(TChannelRecord)));
}

TEST_F(Cli, SaveIntoAFolderThatIsNotThereFailsAndSaysWhere)
{
    const Result r = onDevice({"save", path("no/such/folder/x.KTR")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("x.KTR: Invalid filename")) << r.err.toStdString();
}

TEST_F(Cli, LoadSendsEveryChannelAndVerifyNamesTheFieldThatDiffers)
{
    // Starts from the device's present records and changes three different channels, so a load
    // that skipped one of those would show in the comparison below.
    TChData chdata = device.program.channels;
    chdata[0].current = 800;
    chdata[2].ulim = 7;
    storeShortString(chdata[3].unit, "bar");
    saveSettingsFile(path("in.KTR"), makeSettingsRecord(chdata, "x"));

    const Result ok = onDevice({"load", path("in.KTR"), "--verify"});
    ASSERT_EQ(ok.code, 0) << ok.err.toStdString();
    // Compares all 184 bytes, which covers channel 1, left as it was, along with the changed ones.
    EXPECT_EQ(std::memcmp(&device.program.channels, &chdata, sizeof chdata), 0);

    // A device that keeps another current on channel 2 than it was sent.
    chdata[2].current = 900;
    saveSettingsFile(path("in.KTR"), makeSettingsRecord(chdata, "x"));
    // Overwrites the current as soon as the record for channel 2 has been received. This works
    // only if the signal comes after the device has stored the record; otherwise the 901 would be
    // replaced by the 900 sent. The connection stays for the rest of the test.
    QObject::connect(&device, &SimulatedDevice::commandReceived, [this](const QByteArray& f) {
        if (f.startsWith("!C2")) device.program.channels[2].current = 901;
    });
    const Result bad = onDevice({"load", path("in.KTR"), "--verify"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.contains("channel 2: CURRENT (sent 900")) << bad.err.toStdString();
    // Channels that read back as sent are not mentioned.
    EXPECT_FALSE(bad.err.contains("channel 0"));

    const Result missing = onDevice({"load", path("none.KTR")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("none.KTR: File not found")) << missing.err.toStdString();
}

TEST_F(Cli, SetChangesFieldsAsTheWindowDoesAndSendsTheCurrentLive)
{
    const Result r = onDevice({"set", "1", "current=5", "name=Flow", "4-20mA=on", "ulim=12.5",
                               "maximum=100.00", "swavef=random"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Three frames: the channel is read, the new current goes out on its own, then the full
    // record. The wait also protects the indexing below.
    ASSERT_TRUE(acted(3));
    // Reading first is what lets fields not named on the command line keep their values.
    EXPECT_TRUE(frames[0].startsWith("!R1"));
    // The flags travel as one raw byte and the current as four hex digits: 5 mA x 200 = 1000 =
    // 03E8. The byte equals the flags the channel ends up with, so changes given after the current
    // are already in it.
    EXPECT_EQ(frames[1], QByteArray("!I1") + char(device.program.channels[1].flags) + "03E8\r");
    EXPECT_TRUE(frames[2].startsWith("!C1"));
    const auto& rec = device.program.channels[1];
    EXPECT_EQ(rec.current, 1000);
    EXPECT_EQ(shortStringText(rec.name), "Flow");
    EXPECT_TRUE(rec.flags & flag4to20);
    EXPECT_EQ(ulimTexts()[rec.ulim], "12.5V");
    EXPECT_EQ(std::int64_t{rec.maximum}, std::int64_t{100} << 32); // a copy: the field is packed
    EXPECT_EQ(rec.flags & dotpos, 4); // "100.00": the point after the fourth character
    EXPECT_EQ(swavefTexts()[rec.swavef], "RANDOM");

    // VALUE on the channel's scale: 4-20 mA, MAXIMUM 100, so 50 is 12 mA.
    ASSERT_EQ(onDevice({"set", "1", "value=50"}).code, 0);
    ASSERT_TRUE(acted(6));
    // 4 mA + 50 / 100 x 16 mA = 12 mA, and 12 x 200 = 2400.
    EXPECT_EQ(device.program.channels[1].current, 2400);

    // The 4-20mA switch in Value mode keeps the value: 50 of 100 is 10 mA on 0-20 mA
    // and 12 mA on 4-20 mA. Out of Value mode it keeps the current.
    ASSERT_EQ(
        onDevice({"set", "2", "valueMode=on", "4-20mA=off", "maximum=100", "value=50", "4-20mA=on"})
            .code,
        0);
    ASSERT_TRUE(acted(9));
    // The fields take effect from left to right. The value of 50 is set on 0-20 mA, which is 2000
    // steps; switching to 4-20 mA then keeps the value and moves the current to 2400.
    EXPECT_EQ(device.program.channels[2].current, 2400);
    ASSERT_EQ(onDevice({"set", "2", "valueMode=off", "4-20mA=off"}).code, 0);
    ASSERT_TRUE(acted(12));
    // With Value mode off the same switch leaves the current at 2400, and the value it stands for
    // changes instead.
    EXPECT_EQ(device.program.channels[2].current, 2400);
}

TEST_F(Cli, SetRefusesWhatTheWindowWouldNotStoreAndSendsNothing)
{
    const TChannelRecord before = device.program.channels[0];
    // Each run begins with a valid field, so the refusal of the second one has to hold back the
    // first as well. A current of 20.48 would be 4096 steps, "1,5" has a comma the number grammar
    // refuses, and "ninechars" is one character more than a name holds.
    for (const char* field : {"current=20.48", "current=-1", "current=1,5", "value=1e9", "ulim=5",
                              "name=ninechars", "on=maybe", "colour=red", "nothing"}) {
        const Result r = onDevice({"set", "0", "usr1=1", field});
        EXPECT_EQ(r.code, 2) << field;
        // The message has to name the field: the part before the equals sign, or the whole
        // argument where there is none.
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(field).section('=', 0, 0)))
            << r.err.toStdString();
    }
    // Gives a frame still on its way time to arrive, so that the check below would catch it.
    QTest::qWait(50);
    // Reading the channel is allowed before the refusal; any other command would mean that
    // something was changed.
    for (const QByteArray& f : frames)
        EXPECT_TRUE(f.startsWith("!R0")) << f.toStdString();
    EXPECT_EQ(std::memcmp(&before, &device.program.channels[0], sizeof before), 0);
}

TEST_F(Cli, ProgramSlotsAndOvervoltage)
{
    device.overvoltage = true;
    ASSERT_EQ(onDevice({"program", "name", "Batch-A"}).code, 0);
    ASSERT_EQ(onDevice({"program", "store", "5"}).code, 0);
    ASSERT_EQ(onDevice({"reset-overvoltage"}).code, 0);
    ASSERT_TRUE(acted(3));
    // Slots count from 1 on the command line and from 0 in the device, so slot 5 is index 4.
    // Storing takes the name sent just before, so the order of the two commands matters.
    EXPECT_EQ(device.stored[4].name, "Batch-A");
    EXPECT_FALSE(device.overvoltage);
    ASSERT_EQ(onDevice({"program", "select", "2"}).code, 0);
    ASSERT_TRUE(acted(4));
    // Slot 2 on the command line, index 1 in the device.
    EXPECT_EQ(device.selectedSlot, 1);

    const Result names = onDevice({"program", "names"});
    ASSERT_EQ(names.code, 0) << names.err.toStdString();
    EXPECT_TRUE(names.out.contains("Pr. 05. Batch-A\n")) << names.out.toStdString();
    EXPECT_EQ(
        json(onDevice({"program", "names", "--json"}))["programs"][4]["name"]["text"].toString(),
        "Batch-A");

    const QJsonObject program = json(onDevice({"program", "read", "--json"}));
    // The slot is the one selected above, given in the command line's counting from 1.
    EXPECT_EQ(program["program"]["slot"].toInt(), 2);
    EXPECT_EQ(program["channels"].toArray().size(), 4);
}

TEST_F(Cli, ComPortsGoThroughTheWindowsRememberedMappingsAndMap)
{
    {
        // The file lies where the child process looks for its settings, below its own
        // configuration folder. The block ends before the child starts, as QSettings writes its
        // changes to disk at the latest when it is destroyed.
        QSettings remembered(QStringLiteral("%1/%2/%3.conf")
                                 .arg(config(), settingsOrganization(), settingsApplication()),
                             QSettings::IniFormat);
        PortMap map;
        map.map(4, device.devicePath());
        ASSERT_TRUE(rememberPorts(remembered, map).isEmpty());
    }
    // COM4 is not mapped on this command line, so success means the remembered mapping was read.
    EXPECT_EQ(run({"-p", "COM4", "version"}).code, 0);
    // COM3 is mapped by the option alone and asked for in small letters, so the names must match
    // without regard to case.
    const Result r = run({"--map", "COM3=" + device.devicePath(), "-p", "com3", "version"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const Result absent = run({"-p", path("no-such-port"), "version"});
    // A port that cannot be opened is a failure at run time, code 1, not a usage error.
    EXPECT_EQ(absent.code, 1);
    EXPECT_TRUE(absent.err.contains("no-such-port")) << absent.err.toStdString();

    // Listing opens no port.
    EXPECT_EQ(run({"ports"}).code, 0);
    EXPECT_TRUE(json(run({"ports", "--json"}))["ports"].isArray());
}

} // namespace
} // namespace ktrv2::test

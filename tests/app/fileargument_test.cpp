// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A settings file named on the command line: loaded into the window at start exactly
// as "Load From File" loads a chosen one, with nothing sent (no port is open yet).
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "app/commandline.h"
#include "editor/channelpanel.h"
#include "form_fixture.h"

namespace ktrv2::test {
namespace {

QByteArray bytesOf(const TChData& chdata)
{
    return QByteArray(reinterpret_cast<const char*>(&chdata), sizeof chdata);
}

// Four records that differ in every panel: names, units, numbers and switches.
QByteArray sampleFile()
{
    TChData chdata{};
    const char* const names[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA"};
    for (int c = 0; c < channelCount; ++c) {
        TChannelRecord& rec = chdata[static_cast<std::size_t>(c)];
        rec.current = static_cast<std::uint16_t>(800 + 400 * c); // 4, 6, 8, 10 mA
        rec.usr1 = static_cast<std::uint16_t>(11 * (c + 1));
        rec.preset = static_cast<std::uint16_t>(1000 + c);
        rec.swavef = static_cast<std::uint8_t>(c);
        rec.flags = static_cast<std::uint8_t>(c % 2 ? flagOn : flag4to20);
        const std::size_t n = std::strlen(names[c]);
        rec.name[0] = static_cast<std::uint8_t>(n);
        std::memcpy(&rec.name[1], names[c], n);
        rec.unit[0] = 3;
        std::memcpy(&rec.unit[1], "m3h", 3);
    }
    return bytesOf(chdata) + QByteArray("\x04TEST", 5) + QByteArray(12, '\0');
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// What the four panels show: every edit's text, every box's state and every list's
// text, by control name.
std::map<QString, std::string> shown(const TForm1& form)
{
    std::map<QString, std::string> out;
    for (int c = 0; c < channelCount; ++c) {
        const QWidget* panel = form.findChild<QWidget*>(ChannelPanel::panelName(c));
        for (const Edit* e : panel->findChildren<Edit*>())
            out[e->objectName()] = e->text();
        for (const QCheckBox* b : panel->findChildren<QCheckBox*>())
            out[b->objectName()] = b->isChecked() ? "checked" : "unchecked";
        for (const ComboBox* b : panel->findChildren<ComboBox*>())
            out[b->objectName()] = b->text();
    }
    return out;
}

class FileArgumentTest : public FormTest {
protected:
    CommandLine parse(const QStringList& args)
    {
        CommandLine line;
        const CommandLineOutcome o =
            parseCommandLine(QStringList{"ktrv2-setup"} + args, "1.0.0", line);
        EXPECT_TRUE(o.run) << o.err.toStdString();
        return line;
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(FileArgumentTest, LoadsAsLoadFromFileDoesAndSendsNothing)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("bench folder"));
    const QByteArray file = sampleFile();
    writeFile(path("bench folder/line 2.KTR"), file);

    // The same file loaded by "Load From File" in a second window, to compare with.
    FakePort otherPort;
    auto stub = std::make_unique<FileDialogStub>();
    stub->openChoice = path("bench folder/line 2.KTR");
    TForm1 other(otherPort, std::move(stub));
    runUserAction([&] { other.programGroup()->Button13Click(); });
    ASSERT_TRUE(errors.shown.empty()) << errors.shown.front();

    // Given relative to the folder the program starts in, without the extension.
    QDir::setCurrent(dir.path());
    const std::map<QString, std::string> atStart = shown(*form);
    loadFileArgument(*form->programGroup(), parse({"bench folder/line 2"}));

    EXPECT_TRUE(errors.shown.empty()) << errors.shown.front();
    EXPECT_EQ(bytesOf(form->chdata), file.left(184));
    EXPECT_EQ(editText("Edit7"), "ALPHA");
    EXPECT_EQ(editText("Edit41"), "DELTA");
    EXPECT_NE(shown(*form), atStart);
    EXPECT_EQ(shown(*form), shown(other));
    // The program name in the file is not used, as with "Load From File".
    EXPECT_EQ(form->programGroup()->nameEdit()->text(), other.programGroup()->nameEdit()->text());
    // The next file dialog opens where the file is.
    EXPECT_EQ(QDir::currentPath(), QDir(path("bench folder")).canonicalPath());
    EXPECT_EQ(dialogs->openShown, 0);
    EXPECT_TRUE(port.opened.isEmpty());
    EXPECT_TRUE(port.written.isEmpty());
    EXPECT_FALSE(form->portopen);
}

TEST_F(FileArgumentTest, AFileThatCannotBeLoadedShowsTheLoadErrorAndKeepsTheStartState)
{
    writeFile(path("short.KTR"), sampleFile().left(200));
    writeFile(path("-dash.KTR"), sampleFile().left(10));
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{path("missing.KTR")}, "File not found."},
        {{path("short.KTR")}, "Read beyond end of file."},
        {{"--", "-dash"}, "Read beyond end of file."}, // relative, ".KTR" added
    };
    QDir::setCurrent(dir.path());
    const std::map<QString, std::string> atStart = shown(*form);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        errors.shown.clear();
        loadFileArgument(*form->programGroup(), parse(c.args));
        EXPECT_EQ(errors.shown, std::vector<std::string>{c.message});
        EXPECT_EQ(shown(*form), atStart);
        EXPECT_EQ(bytesOf(form->chdata), bytesOf(TChData{}));
    }
    EXPECT_TRUE(port.written.isEmpty());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(FileArgumentTest, NoFileLoadsNothing)
{
    const std::map<QString, std::string> atStart = shown(*form);
    loadFileArgument(*form->programGroup(), parse({"--simulate"}));
    EXPECT_EQ(shown(*form), atStart);
    EXPECT_TRUE(errors.shown.empty());
}

} // namespace
} // namespace ktrv2::test

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The settings file on disk: the exact bytes written, what loads and what fails with
// which message, and that a failed save leaves the previous file as it was.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "permissionbits.h"
#include "programs/settingsfile.h"

namespace ktrv2 {
namespace {

// Saves and loads records through real files in a temporary folder that each test gets for itself,
// then compares the bytes, the error codes or the folder's listing with what is expected. The
// helpers turn a thrown FileError into a plain value, so tables of cases can be checked in a loop.
// A record is 201 bytes: 184 of channel data, one name length and 16 of name. Some steps lower the
// process's file size limit or take write permission from a folder, and put it back afterwards.
QByteArray bytesOfRecord(const TSettingsRecord& r)
{
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
}

// chdata with every byte different from its neighbour, so a shifted copy shows.
TChData patternedChdata()
{
    TChData d{};
    auto* p = reinterpret_cast<std::uint8_t*>(d.data());
    // The step of 7 shares no factor with 256, so the 184 bytes are all different: 1, 8, 15, and
    // at index 37 the value 260 wraps to 4.
    for (std::size_t i = 0; i < sizeof d; ++i)
        p[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return d;
}

using test::PermissionBitsHold;

// Saving with the file size limited to `limit` bytes: the write fails part-way, as it
// would on a full disk.
std::string saveErrorTextWithSizeLimit(const QString& p, rlim_t limit)
{
    struct rlimit saved {};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return "getrlimit failed";
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns EFBIG instead, and that error can reach the caller as a
    // FileError.
    auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise the soft
    // one back afterwards.
    small.rlim_cur = limit;
    std::string error = "setrlimit failed";
    if (::setrlimit(RLIMIT_FSIZE, &small) == 0) {
        try {
            saveSettingsFile(p, makeSettingsRecord(patternedChdata(), "new"));
            // Reached only when the save throws nothing, so an empty text means success and
            // "setrlimit failed" remains only if the limit was never set.
            error.clear();
        } catch (const FileError& e) {
            error = e.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    std::signal(SIGXFSZ, oldHandler);
    return error;
}

class SettingsFileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper but not
    // the test that called it.
    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray readFile(const QString& p)
    {
        QFile f(p);
        // The marker keeps a file that cannot be opened apart from an empty one, which gives an
        // empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Gives the code of the FileError that loading throws, or 0 when the load succeeds.
    static int loadErrorCode(const QString& p)
    {
        try {
            loadSettingsFile(p);
        } catch (const FileError& e) {
            return e.code();
        }
        return 0;
    }
    // An empty text means the save went through. The record is the same one that
    // saveErrorTextWithSizeLimit writes.
    static std::string saveErrorText(const QString& p)
    {
        try {
            saveSettingsFile(p, makeSettingsRecord(patternedChdata(), "new"));
        } catch (const FileError& e) {
            return e.what();
        }
        return "";
    }

    QTemporaryDir dir;
};

TEST_F(SettingsFileTest, SavedFileIsChdataThenLengthThenNameWithZeroPadding)
{
    const TChData chdata = patternedChdata();
    saveSettingsFile(path("a.KTR"), makeSettingsRecord(chdata, "0"));

    const QByteArray file = readFile(path("a.KTR"));
    // 184 + 1 + 16 = 201, so there is no padding between the fields. The name "0" gives length
    // byte 1, then the character '0' and 15 zero bytes.
    ASSERT_EQ(file.size(), 201);
    EXPECT_EQ(file.left(184), QByteArray(reinterpret_cast<const char*>(chdata.data()), 184));
    EXPECT_EQ(file[184], 1);
    EXPECT_EQ(file.mid(185), QByteArray("0") + QByteArray(15, '\0'));
}

TEST_F(SettingsFileTest, NameIsCutToSixteenBytesAndKeepsEveryByteValue)
{
    // 0xFF and 0x01 would show a name that had been passed through a text conversion or had its
    // control characters dropped.
    const QByteArray name = QByteArray("\xFF\x01 name with more than sixteen");
    const TSettingsRecord rec = makeSettingsRecord({}, name);
    EXPECT_EQ(rec.namelength, 16);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(rec.name.data()), 16), name.left(16));

    const TSettingsRecord empty = makeSettingsRecord({}, "");
    EXPECT_EQ(empty.namelength, 0);
    EXPECT_EQ(bytesOfRecord(empty).mid(185), QByteArray(16, '\0'));
}

TEST_F(SettingsFileTest, LoadTakesTheFirst201BytesOfAFileOfAtLeastThatSize)
{
    const TSettingsRecord rec = makeSettingsRecord(patternedChdata(), "name");
    // Sizes 201, 202 and 701: the exact fit, one byte over and far over. The filler is 0x55, not
    // zero, so a byte taken from it would show.
    for (int extra : {0, 1, 500}) {
        SCOPED_TRACE(extra);
        writeFile("f.KTR", bytesOfRecord(rec) + QByteArray(extra, '\x55'));
        const TSettingsRecord loaded = loadSettingsFile(path("f.KTR"));
        EXPECT_EQ(bytesOfRecord(loaded), bytesOfRecord(rec));
    }
}

TEST_F(SettingsFileTest, LoadFailuresGiveTheRunTimeCodeAndMessage)
{
    // One byte short of a record, the largest size that must still fail.
    writeFile("short.KTR", QByteArray(200, '\1'));
    writeFile("empty.KTR", {});
    // Long enough to load by itself, so the case that uses it as a folder fails because of the
    // path and not the size.
    writeFile("plainfile", QByteArray(201, '\0'));
    QDir(dir.path()).mkdir("folder");
    const QString fifo = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        QString path;
        int code;
        const char* message;
    };
    // A missing file and a missing folder both make the system report ENOENT, yet they must give 2
    // and 3, so the system error alone does not settle the code. /dev/zero would supply 201 bytes
    // without complaint; it is refused for what it is.
    const Case cases[] = {
        {path("short.KTR"), 100, "Read beyond end of file"},
        {path("empty.KTR"), 100, "Read beyond end of file"},
        {path("missing.KTR"), 2, "File not found"},
        {path("nofolder/x.KTR"), 3, "Invalid filename"},
        {path("plainfile/x.KTR"), 3, "Invalid filename"},
        // Neither a folder nor a pipe is a settings file; the pipe must not hang.
        {path("folder"), 5, "File access denied"},
        {fifo, 5, "File access denied"},
        {QStringLiteral("/dev/zero"), 5, "File access denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(loadErrorCode(c.path), c.code);
        EXPECT_EQ(fileErrorMessage(c.code), c.message);
    }
}

TEST_F(SettingsFileTest, ReadOnlyFileLoads)
{
    const TSettingsRecord rec = makeSettingsRecord(patternedChdata(), "ro");
    writeFile("ro.KTR", bytesOfRecord(rec));
    // With no write permission, an open that also asked for writing would fail for an ordinary
    // user.
    ASSERT_TRUE(QFile::setPermissions(path("ro.KTR"), QFile::ReadOwner | QFile::ReadGroup));
    EXPECT_EQ(bytesOfRecord(loadSettingsFile(path("ro.KTR"))), bytesOfRecord(rec));
}

TEST_F(SettingsFileTest, MessagesForEveryCode)
{
    const std::pair<int, const char*> table[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {1234, "I/O error 1234"},
    };
    // 1234 has no text of its own and shows the fallback, which puts the number into the message.
    for (const auto& [code, text] : table)
        EXPECT_EQ(FileError(code).what(), std::string(text));
}

TEST_F(SettingsFileTest, SystemErrorsMapToRunTimeCodes)
{
    // EIO stands for errors without a mapping: the system's number comes back unchanged.
    const std::pair<int, int> table[] = {
        {ENOENT, 2},  {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4},
        {EACCES, 5},  {EPERM, 5},    {EROFS, 5},        {EISDIR, 5}, {ENOSPC, 101},
        {EFBIG, 101}, {EDQUOT, 101}, {EIO, EIO},
    };
    for (const auto& [os, code] : table) {
        SCOPED_TRACE(os);
        EXPECT_EQ(fileErrorCode(os), code);
    }
}

TEST_F(SettingsFileTest, FailedSaveKeepsThePreviousFileByteForByte)
{
    const QByteArray old = QByteArray("previous contents, not a record");
    writeFile("keep.KTR", old);

    // The limit of 100 falls inside the 201 bytes of the record, so the save starts writing and
    // then fails. EFBIG maps to 101, hence "Disk full".
    EXPECT_EQ(saveErrorTextWithSizeLimit(path("keep.KTR"), 100), "Disk full");
    EXPECT_EQ(readFile(path("keep.KTR")), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.KTR"})
        << "no temporary file is left behind";
}

// Every place here is this test's own: a save that wrongly goes ahead replaces
// nothing of the machine's.
TEST_F(SettingsFileTest, SaveToAPlaceThatCannotHoldTheFileFails)
{
    writeFile("plainfile", "x");
    QDir(dir.path()).mkdir("folder");
    const QString fifo = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // lstat looks at the node itself and does not follow a link. The result is its file type bits,
    // or 0 where nothing exists, so a node that appears, vanishes or changes type is noticed.
    const auto kind = [](const QString& p) {
        struct stat st {};
        return ::lstat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };
    const struct {
        QString path;
        const char* error;
    } cases[] = {
        {path("plainfile/x.KTR"), "Invalid filename"},
        {path("nofolder/x.KTR"), "Invalid filename"},
        {path(QString(300, 'n') + ".KTR"), "Invalid filename"}, // longer than a name may be
        // No file, so no place for one: the node stays what it is, and a pipe nobody
        // reads must not hang the save.
        {path("folder"), "File access denied"},
        {fifo, "File access denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto before = kind(c.path);
        EXPECT_EQ(saveErrorText(c.path), c.error);
        EXPECT_EQ(kind(c.path), before);
    }
    // QDir::System is needed for the pipe to be listed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"folder", "pipe", "plainfile"}))
        << "no temporary file is left behind";
}

// No temporary copy can be made in a folder that takes no new file; a writable file
// there is written in place, over its old bytes: a write failing part-way leaves it
// whole in size, never emptied or cut off.
TEST_F(SettingsFileTest, InAFolderThatTakesNoNewFileAWritableFileIsWrittenInPlace)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    // Made before the folder is locked, as it could not be created later. At 500 bytes it is
    // longer than a record, so the save in place must also cut it down to 201.
    writeFile("locked/x.KTR", QByteArray(500, 'z'));
    const QString folder = path("locked");
    const auto readAndEnter = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(folder, readAndEnter));
    // Gives the write permission back on each way out, including a failed ASSERT or a skip, since
    // QTemporaryDir can't delete the contents of a folder that is not writable.
    struct Unlock {
        QString folder;
        QFile::Permissions readAndEnter;
        ~Unlock()
        {
            QFile::setPermissions(folder, readAndEnter | QFile::WriteOwner | QFile::WriteUser);
        }
    } unlock{folder, readAndEnter};

    PermissionBitsHold bits;
    if (!bits.holding()) GTEST_SKIP() << "the superuser's override cannot be turned off here";
    // Permission bits may have no effect on some file systems, so the folder is tried out before
    // the test relies on them.
    if (QFile probe(path("locked/probe")); probe.open(QIODevice::WriteOnly))
        GTEST_SKIP() << "the folder still takes new files here";

    const TSettingsRecord rec = makeSettingsRecord(patternedChdata(), "in place");
    EXPECT_NO_THROW(saveSettingsFile(path("locked/x.KTR"), rec));
    EXPECT_EQ(readFile(path("locked/x.KTR")), bytesOfRecord(rec));

    const TSettingsRecord other = makeSettingsRecord({}, "other");
    // Opening an existing file for writing needs no write permission on its folder, so this works
    // while the folder is locked.
    writeFile("locked/x.KTR", bytesOfRecord(other));
    EXPECT_EQ(saveErrorTextWithSizeLimit(path("locked/x.KTR"), 100), "Disk full");
    const QByteArray mixed = readFile(path("locked/x.KTR"));
    ASSERT_EQ(mixed.size(), 201) << "never emptied or cut off";
    const QByteArray newer = bytesOfRecord(makeSettingsRecord(patternedChdata(), "new"));
    // Bytes 0 to 99 are from the failed save, and bytes 100 to 200 are still those of "other". The
    // name "new" must match the record that saveErrorTextWithSizeLimit saves.
    EXPECT_EQ(mixed, newer.left(100) + bytesOfRecord(other).mid(100));

    // A new file still cannot be made there.
    EXPECT_EQ(saveErrorText(path("locked/new.KTR")), "File access denied");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"x.KTR"});
}

TEST_F(SettingsFileTest, LinkThatLoopsIsRefusedAndKept)
{
    const QString a = path("a.KTR");
    const QString b = path("b.KTR");
    // The targets are relative and resolve from the links' own folder, so a leads to b and b back
    // to a.
    ASSERT_EQ(::symlink("b.KTR", QFile::encodeName(a).constData()), 0);
    ASSERT_EQ(::symlink("a.KTR", QFile::encodeName(b).constData()), 0);
    EXPECT_EQ(saveErrorText(a), "File access denied");
    EXPECT_EQ(QFile::symLinkTarget(a), b) << "the link is still a link";
}

// A save that was killed can leave its temporary copy, "<target>.XXXXXX", beside the
// target; the next save there removes it, and nothing that only looks similar.
TEST_F(SettingsFileTest, SaveRemovesStaleTemporariesOfItsTargetOnly)
{
    // The suffix counts as a temporary's only with exactly six letters or digits. The kept names
    // have three, seven or other characters, a different target, different case or a longer front
    // part.
    const QStringList stale = {"x.KTR.a1B2c3", "x.KTR.ZZZZZZ"};
    const QStringList kept = {"x.KTR.abc",    "x.KTR.abcdefg", "x.KTR.ab-cd_", "y.KTR.a1B2c3",
                              "x.ktr.a1B2c3", "ax.KTR.000000", "x.KTR",        "notes.txt"};
    for (const QString& n : stale + kept)
        if (n != "x.KTR") writeFile(n, "leftover");
    // "folder" and "link00" do fit the six-character pattern, but a folder and a link must
    // survive: the name alone is not enough for removal.
    ASSERT_TRUE(QDir(dir.path()).mkdir("x.KTR.folder"));
    ASSERT_EQ(::symlink("notes.txt", QFile::encodeName(path("x.KTR.link00"))), 0);

    saveSettingsFile(path("x.KTR"), makeSettingsRecord({}, "x"));
    QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList expected = kept + QStringList{"x.KTR.folder", "x.KTR.link00"};
    // The listing and the expected names come in different orders, so both are sorted the same way
    // before comparing.
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(SettingsFileTest, SaveReplacesAnExistingFile)
{
    // Longer than a record, so old bytes left after the new 201 would show.
    writeFile("x.KTR", QByteArray(500, 'z'));
    const TSettingsRecord rec = makeSettingsRecord(patternedChdata(), "again");
    saveSettingsFile(path("x.KTR"), rec);
    EXPECT_EQ(readFile(path("x.KTR")), bytesOfRecord(rec));
}

TEST_F(SettingsFileTest, ExtensionIsAddedOnlyWhenTheNameHasNone)
{
    // An extension in any case or of another kind is kept. The dot in "dir.d" belongs to the
    // folder, so "a" there still gets ".KTR".
    const std::pair<const char*, const char*> table[] = {
        {"/tmp/a", "/tmp/a.KTR"},     {"/tmp/a.ktr", "/tmp/a.ktr"},
        {"/tmp/a.bin", "/tmp/a.bin"}, {"/tmp/dir.d/a", "/tmp/dir.d/a.KTR"},
        {"rel", "rel.KTR"},
    };
    for (const auto& [in, out] : table)
        EXPECT_EQ(withSettingsExtension(QString::fromLatin1(in)), QString::fromLatin1(out));
}

} // namespace
} // namespace ktrv2

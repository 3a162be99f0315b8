// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "programs/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ktrv2 {

std::string fileErrorMessage(int code)
{
    switch (code) {
    case filecode::fileNotFound:
        return "File not found";
    case filecode::invalidFilename:
        return "Invalid filename";
    case filecode::tooManyOpenFiles:
        return "Too many open files";
    case filecode::accessDenied:
        return "File access denied";
    case filecode::readBeyondEnd:
        return "Read beyond end of file";
    case filecode::diskFull:
        return "Disk full";
    case filecode::invalidNumericInput:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

FileError::FileError(int code) : AppError(fileErrorMessage(code)), code_(code) {}

int fileErrorCode(int osError)
{
    switch (osError) {
    case ENOENT:
        return filecode::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
        return filecode::invalidFilename;
    case EMFILE:
    case ENFILE:
        return filecode::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
        return filecode::accessDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
        return filecode::diskFull;
    default:
        return osError;
    }
}

namespace {

// A missing folder on the way to the file is a bad name, a missing file in an
// existing folder is "File not found".
int codeForPath(int osError, const QString& path)
{
    if (osError == ENOENT && !path.isEmpty() && !QFileInfo(path).absoluteDir().exists())
        return filecode::invalidFilename;
    return fileErrorCode(osError);
}

// Anything but a regular file (a folder, a device, a pipe) is refused before it is
// read or replaced: reading a pipe would wait for a writer, and replacing a device
// node with a file would be worse than an error.
void refuseNonRegular(const struct stat& st)
{
    if (!S_ISREG(st.st_mode)) throw FileError(filecode::accessDenied);
}

#ifdef Q_OS_WIN
// Qt's file classes call the Windows API, which leaves errno alone. Its codes
// for the common failures are the file codes themselves.
int windowsFileCode(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return filecode::fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
        return filecode::invalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES:
        return filecode::tooManyOpenFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return filecode::diskFull;
    default:
        return filecode::accessDenied;
    }
}
#endif

#ifdef O_BINARY
// Windows: a file opened in text mode ends at the first 0x1A and loses every CR
// before an LF; records are raw bytes.
constexpr int readFlags = O_RDONLY | O_BINARY;
#else
constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() { ::close(fd_); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};

} // namespace

TSettingsRecord makeSettingsRecord(const TChData& chdata, const QByteArray& name)
{
    TSettingsRecord rec{};
    rec.chdata = chdata;
    const auto n = static_cast<std::size_t>(std::min<qsizetype>(name.size(), programNameLength));
    rec.namelength = static_cast<std::uint8_t>(n);
    std::memcpy(rec.name.data(), name.constData(), n);
    return rec;
}

namespace {

// Writes the record over the existing bytes and only then sets the size: a save
// that is killed part-way leaves each byte old or new, never an emptied file.
#ifdef Q_OS_WIN
void writeInPlace(const QString& path, const TSettingsRecord& record)
{
    QFile file(path);
    ::SetLastError(ERROR_SUCCESS);
    // Opened for reading too, so that opening does not empty the file.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw FileError(windowsFileCode(::GetLastError()));
    const auto* src = reinterpret_cast<const char*>(&record);
    if (file.write(src, sizeof record) != static_cast<qint64>(sizeof record) ||
        !file.resize(sizeof record) || !file.flush())
        throw FileError(windowsFileCode(::GetLastError()));
}
#else
void writeInPlace(const QString& path, const TSettingsRecord& record)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw FileError(codeForPath(errno, path));
    FdCloser closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileError(fileErrorCode(errno));
    refuseNonRegular(st);

    const auto* src = reinterpret_cast<const char*>(&record);
    std::size_t done = 0;
    while (done < sizeof record) {
        const ssize_t n = ::pwrite(fd, src + done, sizeof record - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(fileErrorCode(errno));
        }
        if (n == 0) throw FileError(filecode::diskFull);
        done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(fd, sizeof record) != 0 || ::fsync(fd) != 0)
        throw FileError(fileErrorCode(errno));
}
#endif

// The temporary copy of a save is named after its target plus "." and six letters
// or digits. One left by a save that was killed is removed by the next save to the
// same target; nothing else in the folder is touched.
void removeStaleTemporaries(const QString& path)
{
    const QFileInfo target(path);
    const QString prefix = target.fileName() + u'.';
    QDir folder = target.absoluteDir();
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) continue;
        const bool ours = std::all_of(name.cbegin() + prefix.size(), name.cend(), [](QChar c) {
            return c.unicode() < 128 && std::isalnum(static_cast<unsigned char>(c.unicode()));
        });
        if (ours) folder.remove(name);
    }
}

} // namespace

void saveSettingsFile(const QString& path, const TSettingsRecord& record)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0) {
        refuseNonRegular(st);
    } else if (errno == ELOOP) {
        // A link that leads round in a circle names no file to write; replacing the
        // link itself would destroy it.
        throw FileError(filecode::accessDenied);
    }

    QSaveFile file(path);
    errno = 0;
#ifdef Q_OS_WIN
    ::SetLastError(ERROR_SUCCESS);
#endif
    // Unbuffered: a short write must show here. Through the buffer, a write that
    // fails inside commit() can still be reported as a success, and the target
    // replaced by a cut-off file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int e = errno;
        // A folder that takes no new file cannot hold the temporary copy, though the
        // file itself may still be writable.
        if (e == EACCES) {
            writeInPlace(path, record);
            return;
        }
#ifdef Q_OS_WIN
        if (!e) throw FileError(windowsFileCode(::GetLastError()));
#endif
        throw FileError(e ? codeForPath(e, path) : filecode::accessDenied);
    }
    errno = 0;
    const qint64 written =
        file.write(reinterpret_cast<const char*>(&record), sizeof(TSettingsRecord));
    if (written != static_cast<qint64>(sizeof(TSettingsRecord)) ||
        file.error() != QFileDevice::NoError) {
        const int e = errno;
        file.cancelWriting();
        throw FileError(e ? fileErrorCode(e) : filecode::diskFull);
    }
    errno = 0;
    if (!file.commit()) {
        const int e = errno;
        throw FileError(e ? fileErrorCode(e) : filecode::diskFull);
    }
    removeStaleTemporaries(path);
}

TSettingsRecord loadSettingsFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that opening a pipe cannot hang the program.
    const int fd = ::open(native.constData(), readFlags);
    if (fd < 0) throw FileError(codeForPath(errno, path));
    FdCloser closer(fd);

    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileError(fileErrorCode(errno));
    refuseNonRegular(st);

    TSettingsRecord rec{};
    auto* dest = reinterpret_cast<char*>(&rec);
    std::size_t got = 0;
    while (got < sizeof rec) {
        const ssize_t n = ::read(fd, dest + got, sizeof rec - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(fileErrorCode(errno));
        }
        if (n == 0) throw FileError(filecode::readBeyondEnd);
        got += static_cast<std::size_t>(n);
    }
    return rec;
}

QString withSettingsExtension(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).fileName().contains(u'.')) return path;
    return path + QStringLiteral(".KTR");
}

} // namespace ktrv2

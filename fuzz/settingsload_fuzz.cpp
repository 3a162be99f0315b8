// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Loading a settings file of any content and size: 201 bytes or more load as
// exactly their first 201 bytes, anything shorter fails with "Read beyond end of
// file", and nothing else happens.
#include <QDir>
#include <QTemporaryFile>
#include <cstdint>
#include <cstring>
#include <memory>

#include "check.h"
#include "programs/settingsfile.h"

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace ktrv2;

namespace {

// The file each input is written to, and the name the loader opens it by. On Linux
// it lives in memory: a file on disk emptied and rewritten for every input cost more
// than everything else (the file system writes a truncated file back when it is
// closed), and the loader cannot tell the difference, since it opens the name as any
// other regular file.
class InputFile {
public:
    InputFile()
    {
#ifdef Q_OS_LINUX
        fd_ = ::memfd_create("ktrv2-fuzz.KTR", MFD_CLOEXEC);
        FUZZ_CHECK(fd_ >= 0);
        name_ = QStringLiteral("/proc/self/fd/%1").arg(fd_);
#else
        file_ = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                 QStringLiteral("/ktrv2-fuzz-XXXXXX.KTR"));
        FUZZ_CHECK(file_->open());
        name_ = file_->fileName();
#endif
    }

    void write(const std::uint8_t* data, std::size_t size)
    {
#ifdef Q_OS_LINUX
        FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
#else
        FUZZ_CHECK(file_->resize(0) && file_->seek(0));
        FUZZ_CHECK(file_->write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                   static_cast<qint64>(size));
        FUZZ_CHECK(file_->flush());
#endif
    }

    const QString& name() const
    {
        return name_;
    }

private:
#ifdef Q_OS_LINUX
    int fd_ = -1;
#else
    std::unique_ptr<QTemporaryFile> file_;
#endif
    QString name_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static InputFile file;
    file.write(data, size);

    try {
        const TSettingsRecord rec = loadSettingsFile(file.name());
        FUZZ_CHECK(size >= sizeof rec);
        FUZZ_CHECK(std::memcmp(&rec, data, sizeof rec) == 0);
    } catch (const FileError& e) {
        FUZZ_CHECK(size < sizeof(TSettingsRecord));
        FUZZ_CHECK(e.code() == filecode::readBeyondEnd);
    }
    return 0;
}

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

using namespace ktrv2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::unique_ptr<QTemporaryFile> file = [] {
        auto f = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                  QStringLiteral("/ktrv2-fuzz-XXXXXX.KTR"));
        FUZZ_CHECK(f->open());
        return f;
    }();
    FUZZ_CHECK(file->resize(0) && file->seek(0));
    FUZZ_CHECK(file->write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
               static_cast<qint64>(size));
    FUZZ_CHECK(file->flush());

    try {
        const TSettingsRecord rec = loadSettingsFile(file->fileName());
        FUZZ_CHECK(size >= sizeof rec);
        FUZZ_CHECK(std::memcmp(&rec, data, sizeof rec) == 0);
    } catch (const FileError& e) {
        FUZZ_CHECK(size < sizeof(TSettingsRecord));
        FUZZ_CHECK(e.code() == filecode::readBeyondEnd);
    }
    return 0;
}

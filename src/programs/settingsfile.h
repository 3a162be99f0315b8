// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The settings file: one 201-byte record, the four channel records followed by the
// program name as a length byte and 16 character bytes. No header, no checksum.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "channel/errors.h"
#include "channel/record.h"

namespace ktrv2 {

#pragma pack(push, 1)
struct TSettingsRecord {
    TChData chdata;
    std::uint8_t namelength;                          // 0..16
    std::array<std::uint8_t, programNameLength> name; // bytes after namelength are 0
};
#pragma pack(pop)

static_assert(sizeof(TSettingsRecord) == 201);
static_assert(offsetof(TSettingsRecord, namelength) == 184);
static_assert(offsetof(TSettingsRecord, name) == 185);

// A failed file operation. code() is the run time's code (2, 3, 4, 5, 100, 101, or
// the system's own error number); what() is the message shown.
class FileError : public AppError {
public:
    explicit FileError(int code);
    int code() const { return code_; }

private:
    int code_;
};

// The codes the messages are keyed on.
namespace filecode {
constexpr int fileNotFound = 2;
constexpr int invalidFilename = 3;
constexpr int tooManyOpenFiles = 4;
constexpr int accessDenied = 5;
constexpr int readBeyondEnd = 100;
constexpr int diskFull = 101;
constexpr int invalidNumericInput = 106;
} // namespace filecode

std::string fileErrorMessage(int code);
// The code for a failed system call's errno.
int fileErrorCode(int osError);

// The record to save: the whole of chdata and the name cut to 16 bytes, the unused
// name bytes zero.
TSettingsRecord makeSettingsRecord(const TChData& chdata, const QByteArray& name);

// Writes the record to a new file and moves it over the target only once it is
// complete, so a failed save leaves an existing file as it was. Only where the folder
// takes no new file is an existing, writable file written in place, over its old
// bytes and without emptying it first. A link that loops is refused ("File access
// denied"). Throws FileError.
void saveSettingsFile(const QString& path, const TSettingsRecord& record);

// Reads the first 201 bytes of a regular file; the file is opened for reading only.
// Throws FileError (fewer than 201 bytes: "Read beyond end of file").
TSettingsRecord loadSettingsFile(const QString& path);

// A chosen file name without an extension gets ".KTR".
QString withSettingsExtension(const QString& path);

} // namespace ktrv2

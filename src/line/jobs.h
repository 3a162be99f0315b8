// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The jobs: what each command does on one device, step by step. Their parameters
// are copies, kept with the job while it waits.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "line/compare.h"
#include "line/plan.h"
#include "programs/settingsfile.h"

namespace ktrv2::line {

inline const QList<int> allChannels{0, 1, 2, 3};

// A settings file, or a Failure that names it.
TSettingsRecord loadFile(const QString& path);
// The program name's bytes in a settings file.
QByteArray fileProgramName(const TSettingsRecord& file);
// {"raw": "<hex>", "text": "..."} of a name's bytes.
QJsonObject nameJson(const QByteArray& bytes);
// The version text as printed: without its line end, control characters shown.
QString versionText(const QByteArray& raw);

// What a single run prints: the text, or with --json the document.
void print(Unit& unit, const Options& options, const QString& text, const QJsonObject& json);
// Records (all four, or the chosen channels) with an optional program.
void printRecords(Unit& unit, const TChData& chdata, const QList<int>& channels,
                  const QJsonObject& program, const QString& programText, const Options& options);

Job versionJob(Unit& unit, Device& device, Options options);
Job readJob(Unit& unit, Device& device, QList<int> channels, Options options);
Job saveJob(Unit& unit, Device& device, QString path, std::optional<QByteArray> name);
Job loadJob(Unit& unit, Device& device, TSettingsRecord file, QString name, Options options);
Job setJob(Unit& unit, Device& device, int ch, QStringList assignments);

// Commands that are only written: the step, what the device holds after it, and
// the write.
struct Write {
    QString step;
    QString change;
    std::function<void(Device&)> write;
};
Job writeJob(Unit& unit, Device& device, Write w);

Job programReadJob(Unit& unit, Device& device, Options options);
Job programNamesJob(Unit& unit, Device& device, Options options);
Job diffJob(Unit& unit, Device* device, Records a, Records b, Options options);
// The version text first, for a report, then `job`.
Job versionFirst(Unit& unit, Device& device, Job job);

} // namespace ktrv2::line

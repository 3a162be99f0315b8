// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The two file dialogs of "Save To File" and "Load From File", behind a small
// interface so that tests can pick a file without a modal dialog.
#include <QString>
#include <optional>

class QWidget;

namespace ktrv2 {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> chooseSaveFile() = 0;
    virtual std::optional<QString> chooseOpenFile() = 0;
};

// Qt's file dialogs. Each opens in the process's current folder and offers the name
// last chosen in it again; the save dialog returns and remembers the name with the
// ".KTR" it gets when it has no extension, and refuses read-only files. The open
// dialog returns the name as chosen: the loader appends ".KTR" when it has none.
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* parent) : parent_(parent) {}
    std::optional<QString> chooseSaveFile() override;
    std::optional<QString> chooseOpenFile() override;

    static inline const QString allFilesFilter = QStringLiteral("All files (*)");
    static inline const QString settingsFilter = QStringLiteral("KT-RV2 Format (*.KTR)");

private:
    QWidget* parent_;
    QString lastSaveName_;
    QString lastOpenName_;
};

} // namespace ktrv2

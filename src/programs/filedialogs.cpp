// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "programs/filedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "controls/focusreturn.h"
#include "programs/settingsfile.h"

namespace ktrv2 {

namespace {

// Marked read-only (no write permission for anyone) or not writable by this process.
// The permission bits count on their own because the superuser may write any file,
// yet a file marked read-only is not one to replace by accident.
bool isReadOnlyFile(const QFileInfo& info)
{
    constexpr QFile::Permissions anyWrite{QFile::WriteOwner | QFile::WriteGroup |
                                          QFile::WriteOther};
    return info.isFile() && (!info.isWritable() || !(info.permissions() & anyWrite));
}

// The save dialog judges the file that will be written, that is the chosen name with
// ".KTR" when it has no extension: a read-only file is refused and the dialog stays
// open for another choice; an existing one is replaced only when the user agrees. Qt's
// own overwrite question is turned off, as it would ask about the name as chosen.
class SaveFileDialog : public QFileDialog {
public:
    explicit SaveFileDialog(QWidget* parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontConfirmOverwrite);
    }

protected:
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        // A folder is entered by the base class; nothing is written there.
        if (chosen.isEmpty() || QFileInfo(chosen.first()).isDir()) {
            QFileDialog::accept();
            return;
        }
        const QFileInfo target(withSettingsExtension(chosen.first()));
        if (isReadOnlyFile(target)) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("%1\nThis file is set to read-only.\n"
                                                "Try again with a different file name.")
                                     .arg(target.fileName()));
            return;
        }
        if (target.exists() &&
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                     .arg(target.fileName()),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) != QMessageBox::Yes)
            return;
        QFileDialog::accept();
    }
};

std::optional<QString> runDialog(QFileDialog& dialog, const QString& lastName)
{
    const FocusReturn focusBack;
    // Qt's own dialog everywhere: refusing a read-only file has to keep the dialog
    // open, which a platform dialog, already closed when accept() runs, cannot do.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(QDir::currentPath());
    // No default suffix: Qt would append ".ktr" to a name typed without an extension
    // before the program appends ".KTR" (see withSettingsExtension), and on a system
    // whose names are case-sensitive "up" would then miss the file "up.KTR".
    if (!lastName.isEmpty()) dialog.selectFile(lastName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    // Absolute while the folder it was chosen in is still the current one.
    return QFileInfo(chosen.first()).absoluteFilePath();
}

} // namespace

std::optional<QString> QtFileDialogs::chooseSaveFile()
{
    SaveFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // "All files" must list every file, also those without an extension, which a
    // "*.*" pattern would hide here.
    dialog.setNameFilters({allFilesFilter, settingsFilter});
    dialog.selectNameFilter(allFilesFilter);
    std::optional<QString> chosen = runDialog(dialog, lastSaveName_);
    if (!chosen) return std::nullopt;
    // The name with its extension is what this dialog holds and offers next time.
    chosen = withSettingsExtension(*chosen);
    lastSaveName_ = QFileInfo(*chosen).fileName();
    return chosen;
}

std::optional<QString> QtFileDialogs::chooseOpenFile()
{
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A name that does not exist may be typed; loading it reports "File not found".
    dialog.setFileMode(QFileDialog::AnyFile);
    std::optional<QString> chosen = runDialog(dialog, lastOpenName_);
    if (chosen) lastOpenName_ = QFileInfo(*chosen).fileName();
    return chosen;
}

} // namespace ktrv2

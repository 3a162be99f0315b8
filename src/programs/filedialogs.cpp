#include "programs/filedialogs.h"

#include <QDir>
#include <QFileDialog>

namespace ktrv2 {

namespace {
std::optional<QString> runDialog(QFileDialog& dialog, QString& lastName)
{
    dialog.setDirectory(QDir::currentPath());
    dialog.setDefaultSuffix(QtFileDialogs::defaultSuffix);
    if (!lastName.isEmpty()) dialog.selectFile(lastName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    lastName = QFileInfo(chosen.first()).fileName();
    return chosen.first();
}
} // namespace

std::optional<QString> QtFileDialogs::chooseSaveFile()
{
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // "All files" must list every file, also those without an extension, which a
    // "*.*" pattern would hide here.
    dialog.setNameFilters({allFilesFilter, settingsFilter});
    dialog.selectNameFilter(allFilesFilter);
    return runDialog(dialog, lastSaveName_);
}

std::optional<QString> QtFileDialogs::chooseOpenFile()
{
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A name that does not exist may be typed; loading it reports "File not found".
    dialog.setFileMode(QFileDialog::AnyFile);
    return runDialog(dialog, lastOpenName_);
}

} // namespace ktrv2

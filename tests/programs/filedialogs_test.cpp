// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Qt's file dialogs as the program opens them: where they start, what they list and
// offer, which names they take, and that the save dialog judges the file it will
// write. Each dialog is driven from inside its own exec() and always closed.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "programs/filedialogs.h"
#include "support/modalboxes.h"

// Readable paths in failure messages.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace ktrv2 {
namespace {

QLineEdit* nameEdit(QFileDialog* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Picking a file in the list, as a click would.
void pick(QFileDialog* dialog, const QString& path)
{
    auto* model = dialog->findChild<QFileSystemModel*>();
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_TRUE(model && list);
    const QModelIndex file = model->index(path);
    ASSERT_TRUE(file.isValid());
    list->selectionModel()->select(file,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Qt on Windows lists the name with the default suffix after it; the first counts.
    ASSERT_EQ(dialog->selectedFiles().value(0), path);
}

// Typing a name, which takes the place of whatever was picked in the list.
void typeAndAccept(QFileDialog* dialog, const QString& name)
{
    QLineEdit* edit = nameEdit(dialog);
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_TRUE(edit && list);
    list->clearSelection();
    edit->setText(name);
    static_cast<QDialog*>(dialog)->accept();
}

// Whether the dialog's current filter lists a file of that name.
bool lists(QFileDialog* dialog, const QString& name)
{
    const auto* model = dialog->findChild<QFileSystemModel*>();
    return model && (model->nameFilters().isEmpty() || QDir::match(model->nameFilters(), name));
}

class QtFileDialogsTest : public ::testing::Test {
protected:
    QtFileDialogsTest()
    {
        QDir::setCurrent(dir.path());
        top = QDir::currentPath();
        // Should a dialog or box come up that no step answers, it is closed after a
        // while, and the test fails on what it then finds instead of waiting for ever.
        QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [] {
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
        watchdog.start(10000);
    }
    ~QtFileDialogsTest() override { QDir::setCurrent(startFolder); }

    template <class T> void whenShown(std::function<void(T*)> act)
    {
        test::whenShown<T>(pending, std::move(act));
    }

    static QString inCurrent(const QString& name) { return QDir::current().filePath(name); }
    static void touch(const QString& name)
    {
        QFile f(inCurrent(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Answers the next message box with `answer` and records its text.
    void answerNextBox(QMessageBox::StandardButton answer)
    {
        whenShown<QMessageBox>([this, answer](QMessageBox* box) {
            boxes.push_back(box->text());
            if (QAbstractButton* b = box->button(answer)) b->click();
        });
    }

    const QString startFolder = QDir::currentPath();
    QTemporaryDir dir;
    QString top; // dir, as the current folder spells it
    QtFileDialogs dialogs{nullptr};
    QStringList boxes;
    QObject pending; // owns the waits for dialogs, which end with the test
    QTimer watchdog;
};

TEST_F(QtFileDialogsTest, EachDialogStartsInTheCurrentFolderAndOffersTheLastNameAgain)
{
    struct Case {
        const char* name;
        std::optional<QString> (QtFileDialogs::*choose)();
        QFileDialog::AcceptMode mode;
        QStringList filters;
        const char* returned; // for the name "first", typed without an extension
    };
    const Case cases[] = {
        {"save",
         &QtFileDialogs::chooseSaveFile,
         QFileDialog::AcceptSave,
         {QtFileDialogs::allFilesFilter, QtFileDialogs::settingsFilter},
         "first.KTR"},
        // No filter list of its own: what a dialog shows untouched.
        // The loader appends ".KTR" itself.
        {"open", &QtFileDialogs::chooseOpenFile, QFileDialog::AcceptOpen,
         QFileDialog().nameFilters(), "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = top + "/" + c.name;
        ASSERT_TRUE(QDir().mkpath(folder + "/next"));
        ASSERT_TRUE(QDir::setCurrent(folder));

        bool inspected = false;
        whenShown<QFileDialog>([&](QFileDialog* d) {
            inspected = true;
            EXPECT_EQ(d->acceptMode(), c.mode);
            EXPECT_EQ(d->nameFilters(), c.filters);
            EXPECT_EQ(d->selectedNameFilter(), c.filters.first());
            EXPECT_TRUE(lists(d, "plain")) << "a file without an extension is listed";
            EXPECT_EQ(d->defaultSuffix(), "") << "Qt appends no \".ktr\" of its own";
            EXPECT_EQ(d->directory().absolutePath(), folder);
            ASSERT_NE(nameEdit(d), nullptr);
            EXPECT_EQ(nameEdit(d)->text(), "");
            // A name that does not exist is taken by both dialogs.
            typeAndAccept(d, "first");
        });
        EXPECT_EQ((dialogs.*c.choose)(), folder + "/" + c.returned);
        EXPECT_TRUE(inspected);
        EXPECT_FALSE(QFile::exists(folder + "/" + c.returned));

        // After a choice the program moves on to the chosen file's folder.
        ASSERT_TRUE(QDir::setCurrent(folder + "/next"));
        inspected = false;
        whenShown<QFileDialog>([&](QFileDialog* d) {
            inspected = true;
            EXPECT_EQ(d->directory().absolutePath(), folder + "/next");
            ASSERT_NE(nameEdit(d), nullptr);
            EXPECT_EQ(nameEdit(d)->text(), c.returned);
            d->reject();
        });
        EXPECT_EQ((dialogs.*c.choose)(), std::nullopt);
        EXPECT_TRUE(inspected);
    }
}

// A file picked from the list is taken as it is, so one without an extension comes
// back bare; the save writes it with ".KTR", and that is the file the dialog must
// ask about and offer again.
TEST_F(QtFileDialogsTest, SaveDialogAsksAboutAndRemembersTheNameWithItsExtension)
{
    touch("plain");
    touch("plain.KTR");
    const QString plain = inCurrent("plain");
    whenShown<QFileDialog>([&](QFileDialog* d) {
        pick(d, plain);
        answerNextBox(QMessageBox::No);
        static_cast<QDialog*>(d)->accept();
        EXPECT_TRUE(d->isVisible()) << "not replaced without consent";
        answerNextBox(QMessageBox::Yes);
        static_cast<QDialog*>(d)->accept();
    });
    EXPECT_EQ(dialogs.chooseSaveFile(), inCurrent("plain.KTR"));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith("plain.KTR already exists")) << boxes[0].toStdString();

    whenShown<QFileDialog>([](QFileDialog* d) {
        ASSERT_NE(nameEdit(d), nullptr);
        EXPECT_EQ(nameEdit(d)->text(), "plain.KTR");
        d->reject();
    });
    EXPECT_EQ(dialogs.chooseSaveFile(), std::nullopt);
}

// Marked read-only by its permission bits, which hold here even for the superuser.
TEST_F(QtFileDialogsTest, SaveDialogRefusesAReadOnlyFileAndLetsTheUserChooseAgain)
{
    touch("locked.KTR");
    touch("plain");
    touch("plain.KTR");
    const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(inCurrent("locked.KTR"), readOnly));
    ASSERT_TRUE(QFile::setPermissions(inCurrent("plain.KTR"), readOnly));

    whenShown<QFileDialog>([&](QFileDialog* d) {
        answerNextBox(QMessageBox::Ok);
        typeAndAccept(d, "locked.KTR");
        EXPECT_TRUE(d->isVisible());
        // Saved as plain.KTR, so it is that file which is read-only.
        answerNextBox(QMessageBox::Ok);
        pick(d, inCurrent("plain"));
        static_cast<QDialog*>(d)->accept();
        EXPECT_TRUE(d->isVisible());
        typeAndAccept(d, "free");
    });
    EXPECT_EQ(dialogs.chooseSaveFile(), inCurrent("free.KTR"));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith("locked.KTR\nThis file is set to read-only"))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].startsWith("plain.KTR\n")) << boxes[1].toStdString();
}

} // namespace
} // namespace ktrv2

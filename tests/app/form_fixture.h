// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The main window on the offscreen platform with a fake port, recorded error and
// time-out boxes and stubbed file dialogs.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "app/mainwindow.h"
#include "boundary/boundary.h"
#include "controls/button.h"
#include "controls/checkbox.h"
#include "controls/combobox.h"
#include "controls/edit.h"
#include "controls/label.h"
#include "controls/radiogroup.h"
#include "programs/programgroup.h"
#include "support/dialogstub.h"
#include "support/fakeport.h"
#include "support/recorders.h"

namespace ktrv2::test {

// Builds and shows a real TForm1 on a FakePort for each test, so that clicks and timer calls run
// the window's own code while the test reads what was opened, written or shown. A test usually
// calls connect() first, which selects a COM item, fires Timer1 by hand and expects an open port.
// The window uses the port by reference, so the port must outlive it.
class FormTest : public ::testing::Test {
protected:
    FormTest()
    {
        auto stub = std::make_unique<FileDialogStub>();
        // Kept before ownership moves to the window; the pointer is valid only as long as the
        // form.
        dialogs = stub.get();
        form = std::make_unique<TForm1>(port, std::move(stub));
        form->show();
    }
    ~FormTest() override
    {
        form.reset();
        QDir::setCurrent(startFolder);
    }

    template <class T = QWidget> T* find(const char* name) const
    {
        // A missing name fails the test but still returns null, so a caller that dereferences it
        // at once will crash.
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void clickComItem(int index)
    {
        QTest::mouseClick(form->radioGroup()->item(index), Qt::LeftButton);
    }
    // Timer1 firing, without waiting for it.
    void fireTimer1()
    {
        ASSERT_TRUE(form->timer1().isActive());
        runUserAction([this] { form->Timer1Timer(); });
    }
    void connect(int index = 0)
    {
        clickComItem(index);
        fireTimer1();
        ASSERT_TRUE(form->portopen);
        // Drops what connecting recorded, except the list of opened ports, which tests still read
        // afterwards.
        port.clearRecord();
    }
    static void processEventsFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::string editText(const char* name) const { return find<Edit>(name)->text(); }

    const QString startFolder = QDir::currentPath();
    FakePort port;
    MessageBoxRecorder errors;
    std::vector<QString>& timeouts = errors.captioned; // the reply time-out boxes
    FileDialogStub* dialogs = nullptr;
    std::unique_ptr<TForm1> form;
};

} // namespace ktrv2::test

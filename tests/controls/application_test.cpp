// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The application object's last guard: an exception that escapes an event handler
// ends in the error box, not in the event loop.
#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>

#include "channel/errors.h"
#include "controls/application.h"
#include "support/recorders.h"

using namespace ktrv2;

namespace {
class ThrowingObject : public QObject {
public:
    bool event(QEvent*) override { throw RangeCheckError(); }
};
} // namespace

TEST(GuardedApplication, CatchesWhatEscapesAnEventHandler)
{
    static int argc = 1;
    static char name[] = "controls_app_tests";
    static char* argv[] = {name, nullptr};
    GuardedApplication app(argc, argv);
    test::MessageBoxRecorder box;

    ThrowingObject target;
    QEvent event(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
    EXPECT_EQ(box.shown, std::vector<std::string>{"Range check error."});
}

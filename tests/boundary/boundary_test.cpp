// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <stdexcept>

#include "boundary/boundary.h"
#include "channel/errors.h"
#include "support/recorders.h"

using namespace ktrv2;

// Checks how an error reaches the user: its message gets a closing full stop, and an exception
// thrown inside a user action stops that action and appears in one recorded box. The first test
// covers the text alone; the second runs the whole path, so its expected text already carries the
// stop.
TEST(ErrorBoxText, AddsFullStopOnlyAfterCharactersSortingAfterIt)
{
    struct Case {
        const char* message;
        const char* shown;
    };
    // The last character decides: 'r' and '5' sort above '.', ')' and '-' below it.
    const Case cases[] = {
        {"Range check error", "Range check error."},
        {"Specified device not found (/dev/x).", "Specified device not found (/dev/x)."},
        {"Can't open specified device /dev/x (Error 13, Permission denied)",
         "Can't open specified device /dev/x (Error 13, Permission denied)"},
        {"I/O error 5", "I/O error 5."},
        {"ends with -", "ends with -"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorBoxText(c.message), c.shown) << c.message;
}

TEST(RunUserAction, ErrorEndsTheHandlerAtThatPointAndIsShownOnce)
{
    test::MessageBoxRecorder box;
    int before = 0, after = 0;
    runUserAction([&] {
        ++before;
        throw RangeCheckError();
        ++after; // never reached
    });
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0], "Range check error.");
}

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Displaying chdata in the four panels: every write that changes what a control shows
// runs that control's handler, nested; writes that change nothing run nothing.
#include <QRadioButton>

#include "boundary/boundary.h"
#include "panelfixture.h"

using namespace ktrv2;
using namespace ktrv2::test;

namespace {
void setShort(ShortString8& s, const std::string& text)
{
    s = {};
    s[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(s.data() + 1, text.data(), std::min<std::size_t>(text.size(), 8));
}

// A port whose writes fail, as a real port can.
class FailingPort : public FakePort {
public:
    bool writeText(const QByteArray&) override { throw SerialError("Write error"); }
    int writeBytes(const char*, int) override { throw SerialError("Write error"); }
};
} // namespace

class PanelDisplay : public PanelFixture {
protected:
    PanelDisplay()
    {
        for (int c = 1; c < channelCount; ++c)
            panels[static_cast<std::size_t>(c)] =
                std::make_unique<ChannelPanel>(c, chdata, protocol);
    }

    ChannelPanel& at(int c) { return c == 0 ? panel : *panels[static_cast<std::size_t>(c)]; }
    Edit* editOf(int c, const char* name) { return find<Edit>(at(c), name); }

    // What the main window does after a reply: all four panels, in channel order, as
    // one user-level action.
    void filltable()
    {
        runUserAction([this] {
            for (int c = 0; c < channelCount; ++c)
                at(c).display();
        });
    }

    // Counts every edit-change and box-click handler run in all panels.
    void countHandlers()
    {
        for (int c = 0; c < channelCount; ++c) {
            for (Edit* e : at(c).findChildren<Edit*>())
                if (e->onChange)
                    e->onChange = [this, h = e->onChange] {
                        ++handlerRuns;
                        h();
                    };
            for (CheckBox* b : at(c).findChildren<CheckBox*>())
                if (b->onClick)
                    b->onClick = [this, h = b->onClick] {
                        ++handlerRuns;
                        h();
                    };
        }
    }

    std::array<std::unique_ptr<ChannelPanel>, channelCount> panels;
    int handlerRuns = 0;
};

TEST_F(PanelDisplay, ShowsEveryChannelInItsPanelReplacingUnconfirmedNumbers)
{
    type(editOf(2, "Edit31"), "7"); // typed, never confirmed
    type(editOf(0, "Edit1"), "9");
    for (int c = 0; c < channelCount; ++c) {
        TChannelRecord& r = rec(c);
        r.current = static_cast<std::uint16_t>(400 * (c + 1));
        r.usr1 = 1;
        r.smax = 4000;
        r.maximum = maximumOf(10 * (c + 1));
        r.swavef = static_cast<std::uint8_t>(c);
        r.ulim = 49;
        r.flags = (c % 2) ? (flagOn | flagSweep) : 0;
        setShort(r.name, "CH" + std::to_string(c));
        setShort(r.unit, "mA");
    }
    filltable();

    struct Shown {
        const char* current;
        const char* value;
        const char* maximum;
        const char* smax;
        const char* swavef;
    };
    const Shown expected[] = {
        {" 2.000", "1.00000000", "10.00000000", "10.00000000", "LINEAR"},
        {" 4.000", "4.00000000", "20.00000000", "20.00000000", "SQUARE"},
        {" 6.000", "9.00000000", "30.00000000", "30.00000000", "TRIANGLE"},
        {" 8.000", "16.00000000", "40.00000000", "40.00000000", "SIN(X)/X"},
    };
    // Designer names per channel: CURRENT, VALUE, MAXIMUM, SMAX, USR-1, NAME, UNIT,
    // SWAVEF, ULIM, ON box, Sweep box.
    const char* names[4][11] = {
        {"Edit8", "Edit9", "Edit10", "Edit4", "Edit1", "Edit7", "Edit11", "ComboBox3", "ComboBox2",
         "CheckBox4", "CheckBox3"},
        {"Edit20", "Edit21", "Edit23", "Edit16", "Edit13", "Edit19", "Edit22", "ComboBox6",
         "ComboBox5", "CheckBox8", "CheckBox7"},
        {"Edit31", "Edit32", "Edit34", "Edit27", "Edit24", "Edit30", "Edit33", "ComboBox9",
         "ComboBox8", "CheckBox12", "CheckBox11"},
        {"Edit42", "Edit43", "Edit45", "Edit38", "Edit35", "Edit41", "Edit44", "ComboBox12",
         "ComboBox11", "CheckBox16", "CheckBox15"},
    };
    for (int c = 0; c < channelCount; ++c) {
        SCOPED_TRACE(c);
        const auto& n = names[c];
        const Shown& s = expected[c];
        EXPECT_EQ(editOf(c, n[0])->text(), s.current);
        EXPECT_EQ(editOf(c, n[1])->text(), s.value);
        EXPECT_EQ(editOf(c, n[2])->text(), s.maximum);
        EXPECT_EQ(editOf(c, n[3])->text(), s.smax);
        EXPECT_EQ(editOf(c, n[4])->text(), " 0.005");
        EXPECT_EQ(editOf(c, n[5])->text(), "CH" + std::to_string(c));
        EXPECT_EQ(editOf(c, n[6])->text(), "mA");
        EXPECT_EQ(find<ComboBox>(at(c), n[7])->text(), s.swavef);
        EXPECT_EQ(find<ComboBox>(at(c), n[8])->text(), "25.0V");
        EXPECT_EQ(find<CheckBox>(at(c), n[9])->isChecked(), c % 2 == 1);
        EXPECT_EQ(find<CheckBox>(at(c), n[10])->isChecked(), c % 2 == 1);
        EXPECT_EQ(editOf(c, n[0])->color(), EditColor::White);
    }
    EXPECT_EQ(+rec(1).flags, flagOn | flagSweep); // the box handlers set the bits again
    EXPECT_TRUE(port.writes.empty());
    EXPECT_TRUE(errors.shown.empty());
}

TEST_F(PanelDisplay, SameDataTwiceRunsNoHandlerAndSendsNothing)
{
    countHandlers();
    rec(1).flags = flag4to20 | flagValueMode | flagOn;
    rec(1).current = 2000;
    rec(1).maximum = maximumOf(50);
    setShort(rec(3).name, "NAME");
    filltable();
    EXPECT_GT(handlerRuns, 0);
    EXPECT_EQ(port.writes,
              std::vector<QByteArray>{currentFrame(1, flag4to20 | flagValueMode | flagOn, "07D0")});

    handlerRuns = 0;
    port.clearRecord();
    const TChData before = chdata;
    filltable();
    EXPECT_EQ(handlerRuns, 0);
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(std::memcmp(&before, &chdata, sizeof chdata), 0);
}

TEST_F(PanelDisplay, ChangedFourToTwentySendsTheChannelsCurrentWhilePortIsOpen)
{
    for (bool open : {true, false}) {
        SCOPED_TRACE(open);
        portopen = open;
        port.clearRecord();
        rec(2).flags = open ? flag4to20 : 0;
        rec(2).current = 1000;
        rec(2).maximum = maximumOf(100);
        filltable();
        const std::vector<QByteArray> sent =
            open ? std::vector<QByteArray>{currentFrame(2, flag4to20, "03E8")}
                 : std::vector<QByteArray>{};
        EXPECT_EQ(port.writes, sent);
        EXPECT_EQ(editOf(2, "Edit32")->text(), open ? "6.25000000" : "25.00000000");
        EXPECT_EQ(+rec(2).current, 1000);
    }
}

TEST_F(PanelDisplay, RecordInValueModeSwapsTheEnabledEdits)
{
    rec(3).flags = flagValueMode;
    filltable();
    EXPECT_TRUE(find<CheckBox>(at(3), "CheckBox13")->isChecked());
    EXPECT_FALSE(editOf(3, "Edit42")->isEnabled());
    EXPECT_TRUE(editOf(3, "Edit43")->isEnabled());
    rec(3).flags = 0;
    filltable();
    EXPECT_TRUE(editOf(3, "Edit42")->isEnabled());
    EXPECT_FALSE(editOf(3, "Edit43")->isEnabled());
    EXPECT_TRUE(port.writes.empty());
}

// With the Value mode box ticked from before the display, the nested 4-20mA handler
// converts the VALUE text just written back into the current, on the new scale, and
// sends that: a current below the 4 mA offset comes back as 4 mA, and a MAXIMUM of 0
// becomes one unit first.
TEST_F(PanelDisplay, ValueModeTickedBeforeRecomputesTheCurrentFromTheShownValue)
{
    struct Case {
        std::uint16_t current;
        std::int64_t maximum;
        std::uint16_t currentAfter;
        std::int64_t maximumAfter;
        const char* hex;
    };
    for (const Case& c :
         {Case{2400, maximumOf(100), 2400, maximumOf(100), "0960"},
          Case{720, maximumOf(100), 800, maximumOf(100), "0320"}, Case{2000, 0, 800, 1, "0320"}}) {
        SCOPED_TRACE(c.current);
        rec(1) = {};
        filltable();
        click(find<CheckBox>(at(1), "CheckBox5")); // Value mode, by the user
        port.clearRecord();

        rec(1).current = c.current;
        rec(1).maximum = c.maximum;
        rec(1).flags = flag4to20;
        filltable();
        EXPECT_EQ(+rec(1).current, c.currentAfter);
        EXPECT_EQ(+rec(1).maximum, c.maximumAfter);
        EXPECT_EQ(port.writes, std::vector<QByteArray>{currentFrame(1, flag4to20, c.hex)});
        EXPECT_TRUE(errors.shown.empty());
    }
}

TEST_F(PanelDisplay, ErrorOfANestedHandlerEndsTheDisplayAtThatWrite)
{
    FailingPort failing;
    failing.setDeviceName("COM2");
    failing.open();
    Protocol failingProtocol(failing, chdata, portopen);
    ChannelPanel p0(0, chdata, failingProtocol);
    rec(0).flags = flagOn | flag4to20 | flagSweep | flagValueMode;
    rec(1).current = 200;

    runUserAction([&] {
        p0.display();
        at(1).display();
    });
    EXPECT_EQ(errors.shown, std::vector<std::string>{"Write error."});
    EXPECT_TRUE(find<CheckBox>(p0, "CheckBox4")->isChecked());  // ON, before
    EXPECT_TRUE(find<CheckBox>(p0, "CheckBox2")->isChecked());  // 4-20mA, the failing one
    EXPECT_FALSE(find<CheckBox>(p0, "CheckBox3")->isChecked()); // Sweep, after
    EXPECT_FALSE(find<CheckBox>(p0, "CheckBox1")->isChecked()); // Value mode, after
    EXPECT_EQ(editOf(1, "Edit20")->text(), "0");                // next panel untouched
}

TEST_F(PanelDisplay, RecordContentsThePanelCannotShowAsSuch)
{
    rec(0).stype = 0;
    rec(0).swavef = 12;
    rec(0).ulim = 51;
    rec(0).name = {5, 0, 0, 0, 0, 0, 0, 0, 0};                   // all NUL
    rec(0).unit = {200, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}; // length beyond 8
    rec(1).maximum = -maximumOf(100);
    rec(1).current = 2000;
    rec(2).name = {3, 0xC4, 0xD6, 0xFF, 0, 0, 0, 0, 0};    // Latin-1 bytes
    rec(3).unit = {4, 0x80, 0x9A, 0x81, 0x1B, 0, 0, 0, 0}; // Windows-1252 and controls
    rec(3).maximum = maximumOf(123456);
    filltable();

    for (const char* name : {"ComboBox1", "ComboBox3", "ComboBox2"}) {
        EXPECT_EQ(combo(name)->itemIndex(), -1) << name;
        EXPECT_EQ(combo(name)->text(), "") << name;
    }
    EXPECT_EQ(edit("Edit7")->text(), "");
    EXPECT_EQ(+rec(0).name[0], 0);
    EXPECT_EQ(edit("Edit11")->text(), "ABCDEFGH");
    EXPECT_EQ(shortText(rec(0).unit), "ABCDEFGH");
    EXPECT_EQ(+rec(0).unit[0], 8);
    EXPECT_EQ(editOf(2, "Edit30")->text(), "\xC4\xD6\xFF");
    EXPECT_EQ(shortText(rec(2).name), "\xC4\xD6\xFF");
#ifndef _WIN32
    EXPECT_EQ(editOf(3, "Edit44")->QLineEdit::text(), QStringLiteral(u"\u20AC\u0161\u0081\u001B"));
#endif
    EXPECT_EQ(shortText(rec(3).unit), "\x80\x9A\x81\x1B");
    // A text wider than its edit shows its leading digits.
    EXPECT_EQ(editOf(3, "Edit45")->text(), "123456.00000000");
    EXPECT_EQ(editOf(3, "Edit45")->cursorPosition(), 0);
    EXPECT_EQ(editOf(1, "Edit21")->text(), "-50.00000000");
    EXPECT_EQ(editOf(1, "Edit21")->color(), EditColor::Red);
    EXPECT_EQ(editOf(1, "Edit23")->color(), EditColor::Red);
    EXPECT_TRUE(errors.shown.empty());

    // The same NUL-laden fields arriving again, while the edits already show their
    // visible part, are still stored back as the edits hold them.
    rec(0).name = {8, 'A', 'B', 0, 0, 0, 0, 0, 0};
    filltable();
    rec(0).name = {8, 'A', 'B', 0, 0, 0, 0, 0, 0};
    filltable();
    EXPECT_EQ(edit("Edit7")->text(), "AB");
    EXPECT_EQ(+rec(0).name[0], 2);
}

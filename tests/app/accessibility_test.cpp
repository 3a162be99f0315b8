// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window as a screen reader and a keyboard user meet it: every control read
// through Qt's accessibility interface, F6 between the regions with real keys, and the
// window cut down to a screen it does not fit, every control still reachable.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <map>

#include "editor/channelpanel.h"
#include "form_fixture.h"

namespace ktrv2 {
namespace {

using test::FormTest;

// The controls a user can operate, in the order the window holds them.
QList<QWidget*> controlsOf(const QWidget& form)
{
    QList<QWidget*> controls;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (qobject_cast<Edit*>(w) || qobject_cast<ComboBox*>(w) || qobject_cast<CheckBox*>(w) ||
            qobject_cast<QRadioButton*>(w) || qobject_cast<Button*>(w))
            controls << w;
    }
    return controls;
}

const ChannelPanel* panelOf(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (const auto* panel = qobject_cast<const ChannelPanel*>(p)) return panel;
    return nullptr;
}

QString accessibleText(QWidget* w, QAccessible::Text t)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(t) : QString();
}

using AccessibilityTest = FormTest;

// Each control has a name of its own that says what it is and, in a panel, which
// channel; a caption beside a field is its label; panels and groups are named.
TEST_F(AccessibilityTest, EveryControlHasAUniqueNameWithItsChannelAndItsLabel)
{
    const QList<QWidget*> controls = controlsOf(*form);
    ASSERT_EQ(controls.size(), 99); // 45 edits, 13 combo boxes, 16 check boxes, 8 radio, 17 buttons
    std::map<QString, QString> owners; // name -> object name
    for (QWidget* w : controls) {
        SCOPED_TRACE(w->objectName().toStdString());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(iface, nullptr);
        const QString name = iface->text(QAccessible::Name);
        EXPECT_FALSE(name.trimmed().isEmpty());
        const auto [at, fresh] = owners.emplace(name, w->objectName());
        EXPECT_TRUE(fresh) << name.toStdString() << " also names " << at->second.toStdString();

        const ChannelPanel* panel = panelOf(w);
        if (panel) {
            EXPECT_TRUE(name.endsWith(QStringLiteral(", channel %1").arg(panel->channel())))
                << name.toStdString();
        }
        // Where a caption stands beside the field (the panels' edits and lists, and
        // PROGRAM NAME), it is the field's label.
        const bool captioned = (panel && (qobject_cast<Edit*>(w) || qobject_cast<ComboBox*>(w))) ||
                               w == form->programGroup()->nameEdit();
        // A caption's label, not the group box whose title Qt also offers as one.
        auto labels = iface->relations(QAccessible::Label);
        labels.removeIf([](const auto& r) { return r.first->role() != QAccessible::StaticText; });
        EXPECT_EQ(labels.size(), captioned ? 1 : 0);
        if (captioned && !labels.isEmpty()) {
            // Screen readers speak a labelled field by its label's name: in a panel
            // that name carries the channel, while the caption shows the field alone.
            auto* caption = qobject_cast<QLabel*>(labels.first().first->object());
            ASSERT_NE(caption, nullptr);
            QString field = caption->text();
            field.remove(QLatin1Char(':'));
            EXPECT_TRUE(name.startsWith(field))
                << caption->text().toStdString() << " / " << name.toStdString();
            if (panel) {
                EXPECT_EQ(labels.first().first->text(QAccessible::Name), name);
                EXPECT_FALSE(caption->text().contains(QStringLiteral("channel")));
            }
        }
        // An editable list's text field, which the typing goes to, is named as its list.
        if (auto* combo = qobject_cast<ComboBox*>(w)) {
            EXPECT_EQ(accessibleText(combo->lineEdit(), QAccessible::Name), name);
        }
    }
    struct Named {
        const char* object;
        const char* name;
    };
    for (const Named& n :
         {Named{"Edit31", "CURRENT, channel 2"}, Named{"Edit1", "USR-1, channel 0"},
          Named{"ComboBox11", "ULIM, channel 3"}, Named{"CheckBox6", "4-20mA, channel 1"},
          Named{"Button6", "Set channel data, channel 2"}, Named{"ComboBox13", "Program slot"},
          Named{"Edit12", "PROGRAM NAME"}, Named{"Button13", "Load From File"}})
        EXPECT_EQ(accessibleText(find(n.object), QAccessible::Name), n.name) << n.object;

    // A desktop window, whose title a screen reader reads as a window's.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.get())->role(), QAccessible::Window);
    for (int ch = 0; ch < channelCount; ++ch) {
        QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(form->panel(ch));
        EXPECT_EQ(panel->role(), QAccessible::Grouping);
        EXPECT_EQ(panel->text(QAccessible::Name), QStringLiteral("Channel %1").arg(ch));
    }
    for (const char* group : {"RadioGroup1", "GroupBox1"})
        EXPECT_FALSE(accessibleText(find(group), QAccessible::Name).isEmpty()) << group;
}

// Red (invalid) and the unconfirmed mark are told in the description. (That each
// change reaches a screen reader as an event is seen in the screen-reader run: the
// offscreen platform has no accessibility bridge to send events to.)
TEST_F(AccessibilityTest, InvalidAndUnconfirmedEntriesAreDescribed)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    Edit* maximum = find<Edit>("Edit23"); // MAXIMUM, channel 1
    const auto description = [&] { return accessibleText(maximum, QAccessible::Description); };
    EXPECT_EQ(description(), "");
    maximum->setFocus();
    maximum->selectAll();
    QTest::keyClicks(maximum, "abc");
    EXPECT_EQ(description(), "Invalid entry. Not sent: press Enter to confirm");

    QTest::keyClick(maximum, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(maximum, "5");
    EXPECT_EQ(description(), "Not sent: press Enter to confirm");

    QTest::keyClick(maximum, Qt::Key_Return);
    EXPECT_EQ(description(), "Stored");

    // NAME and UNIT store what is typed: nothing waits for Enter there.
    for (const char* name : {"Edit19", "Edit22"}) {
        Edit* e = find<Edit>(name);
        e->setFocus();
        QTest::keyClicks(e, "X");
        QTest::keyClick(e, Qt::Key_Tab);
        EXPECT_FALSE(e->unconfirmed()) << name;
        EXPECT_EQ(e->toolTip(), "") << name;
        EXPECT_EQ(accessibleText(e, QAccessible::Description), "") << name;
    }
}

class RegionKeysTest : public FormTest {
protected:
    RegionKeysTest()
    {
        form->activateWindow();
        active = QTest::qWaitForWindowActive(form.get());
    }
    // A key as the keyboard sends it: to the window, which passes it on.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(form->windowHandle(), k, m);
        ++presses;
    }
    QString focused() const
    {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    }
    // The region that holds the focus, by its object name.
    QString region() const
    {
        for (QWidget* r : form->regions())
            if (r->isAncestorOf(QApplication::focusWidget())) return r->objectName();
        return {};
    }

    bool active = false;
    int presses = 0;
};

// F6 and Shift+F6 go round the regions in their Tab order, each time to the region's
// first control that takes the focus.
TEST_F(RegionKeysTest, F6AndShiftF6GoRoundTheRegionsToTheirFirstControl)
{
    ASSERT_TRUE(active);
    form->radioGroup()->item(0)->setFocus();
    struct Step {
        Qt::KeyboardModifiers modifiers;
        const char* region;
        const char* control;
    };
    const Step steps[] = {
        {Qt::NoModifier, "Panel1", "CheckBox1"}, // "Set channel data" is disabled
        {Qt::NoModifier, "Panel3", "CheckBox5"},
        {Qt::NoModifier, "Panel4", "CheckBox9"},
        {Qt::NoModifier, "Panel5", "CheckBox13"},
        {Qt::NoModifier, "GroupBox1", "ComboBox13"},
        {Qt::NoModifier, "RadioGroup1", "RadioGroup1_0"},
        {Qt::ShiftModifier, "GroupBox1", "ComboBox13"},
        {Qt::ShiftModifier, "Panel5", "CheckBox13"},
    };
    for (const Step& s : steps) {
        key(Qt::Key_F6, s.modifiers);
        EXPECT_EQ(region(), s.region);
        EXPECT_EQ(focused(), s.control) << s.region;
    }

    // With the port open the panels start at "Set channel data"; the COM group at the
    // chosen item.
    connect(2);
    form->radioGroup()->item(2)->setFocus();
    key(Qt::Key_F6);
    EXPECT_EQ(focused(), "Button1");
    for (int i = 0; i < 5; ++i)
        key(Qt::Key_F6);
    EXPECT_EQ(focused(), "RadioGroup1_2");
}

// From the first control, the third panel's CURRENT in a handful of keys.
TEST_F(RegionKeysTest, ThirdPanelsCurrentIsReachedWithF6AndTab)
{
    ASSERT_TRUE(active);
    form->radioGroup()->item(0)->setFocus();
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_F6);
    while (focused() != "Edit31" && presses < 20)
        key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "Edit31");
    EXPECT_LE(presses, 20);
}

// A screen smaller than the window: the window fits it and scrolls, and every control
// is on view when the focus reaches it.
TEST_F(AccessibilityTest, WindowCutDownToTheScreenScrollsEveryControlIntoView)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.width() >= TForm1::clientWidth && area.height() >= TForm1::clientHeight)
        GTEST_SKIP() << "the test screen holds the whole window";
    form->placeOnScreen();
    EXPECT_LE(form->width(), area.width());
    EXPECT_LE(form->height(), area.height());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    const QList<QWidget*> controls = controlsOf(*form);
    QSet<QWidget*> seen;
    form->radioGroup()->item(0)->setFocus();
    for (int i = 0; i < 2 * controls.size() && seen.size() < controls.size(); ++i) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        const QRect shown(w->mapTo(form.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(form->rect().contains(shown)) << w->objectName().toStdString();
        seen << w;
        QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
    }
    for (QWidget* w : controls)
        if (w->isEnabled() && !qobject_cast<QRadioButton*>(w)) {
            EXPECT_TRUE(seen.contains(w)) << w->objectName().toStdString();
        }
}

// What a screen reader is told as it happens: the text of the notification that the
// window shows anew for it (on the offscreen platform no bridge passes it on).
class AnnouncementTest : public FormTest {
protected:
    AnnouncementTest()
    {
        form->activateWindow();
        active = QTest::qWaitForWindowActive(form.get());
        heard();
    }
    // What was announced since the last look; "" for nothing.
    QString heard()
    {
        QApplication::processEvents();
        auto* announcer = form->findChild<QWidget*>(QStringLiteral("Announcer"));
        if (!announcer || !announcer->isVisible()) return {};
        const QString text = accessibleText(announcer, QAccessible::Name);
        announcer->hide();
        return text;
    }
    QString description(const char* name) const
    {
        return accessibleText(find(name), QAccessible::Description);
    }
    void typeInto(const char* name, const char* text)
    {
        Edit* e = find<Edit>(name);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }

    bool active = false;
};

// States of an entry as they come and go, and what Enter made of it, with the port
// open or not. Edit8 is channel 0's CURRENT, Edit1 its USR-1, Edit23 channel 1's
// MAXIMUM.
TEST_F(AnnouncementTest, EntryStatesAndTheOutcomeOfEnterAreSpoken)
{
    ASSERT_TRUE(active);
    struct Case {
        const char* edit;
        const char* typed;
        bool portOpen;
        const char* whileTyping; // announced while typing
        const char* afterEnter;  // announced after Enter, and then in the description
    };
    const Case cases[] = {
        {"Edit8", "12.5", true, "Not sent: press Enter to confirm", "Sent"},
        {"Edit8", "12.5", false, "Not sent: press Enter to confirm",
         "Stored, not sent: no port open"},
        {"Edit8", "abc", true, "Invalid entry. Not sent: press Enter to confirm",
         "Entry refused, kept 12.500"},
        {"Edit8", "99", true, "Not sent: press Enter to confirm", "Entry refused, kept 12.500"},
        {"Edit1", "3", false, "Not sent: press Enter to confirm", "Stored"},
        {"Edit1", "x", false, "Invalid entry. Not sent: press Enter to confirm",
         "Entry refused, kept 3.000"},
        {"Edit23", "x", false, "Invalid entry. Not sent: press Enter to confirm", "Entry refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
        if (c.portOpen && !form->portopen) connect();
        if (!c.portOpen && form->portopen) clickComItem(1); // another item: closed
        heard();
        typeInto(c.edit, c.typed);
        EXPECT_EQ(heard(), c.whileTyping);
        QTest::keyClick(find(c.edit), Qt::Key_Return);
        EXPECT_EQ(heard(), c.afterEnter);
        EXPECT_TRUE(description(c.edit).contains(QString::fromLatin1(c.afterEnter)))
            << description(c.edit).toStdString();
        // The same outcome again is news again.
        typeInto(c.edit, c.typed);
        QTest::keyClick(find(c.edit), Qt::Key_Return);
        EXPECT_TRUE(heard().endsWith(QString::fromLatin1(c.afterEnter)));
        runUserAction([this] { form->filltable(); }); // back to the record's texts
    }

    // An invalid entry mended is told too; typing takes the last outcome away.
    typeInto("Edit1", "x");
    heard();
    QTest::keyClick(find("Edit1"), Qt::Key_Backspace);
    QTest::keyClicks(find("Edit1"), "4");
    EXPECT_EQ(heard(), "Valid entry");
    EXPECT_EQ(description("Edit1"), "Not sent: press Enter to confirm");
}

// The device buttons, the reply to a read and the port are told where the user is.
TEST_F(AnnouncementTest, ButtonsRepliesAndThePortAreSpoken)
{
    ASSERT_TRUE(active);
    clickComItem(0);
    fireTimer1();
    EXPECT_EQ(heard(), QStringLiteral("COM1 open (%1)").arg(port.devicePath()));

    Button* set = form->panel(2)->setButton();
    set->setFocus();
    QTest::keyClick(set, Qt::Key_Space);
    EXPECT_EQ(heard(), "Sent");
    EXPECT_EQ(accessibleText(set, QAccessible::Description), "Sent");

    Button* read = form->panel(2)->readButton();
    read->setFocus();
    QTest::keyClick(read, Qt::Key_Space);
    TChannelRecord rec{};
    rec.flags = flag4to20;
    QByteArray reply("#C2");
    reply.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    reply += '\r';
    port.deliver(reply);
    EXPECT_EQ(heard(), "Reply read");

    // A closed port: what the buttons did is over.
    clickComItem(1);
    EXPECT_EQ(accessibleText(set, QAccessible::Description), "");
}

// The greyed one of CURRENT and VALUE is heard with the one the user edits.
TEST_F(AnnouncementTest, TheComputedValueIsInTheEditedFieldsDescription)
{
    const auto text = [this](const char* name) {
        return QString::fromStdString(find<Edit>(name)->text()).trimmed();
    };
    typeInto("Edit8", "12.5");
    QTest::keyClick(find("Edit8"), Qt::Key_Return);
    EXPECT_TRUE(description("Edit8").endsWith("VALUE: " + text("Edit9")))
        << description("Edit8").toStdString();
    EXPECT_EQ(description("Edit9"), "");

    find<CheckBox>("CheckBox1")->click(); // Value mode: VALUE is edited
    EXPECT_EQ(description("Edit9"), "CURRENT: " + text("Edit8"));
    EXPECT_FALSE(description("Edit8").contains("VALUE"));
}

} // namespace
} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A channel panel on real widgets, with a fake port behind a real protocol.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "controls/checkbox.h"
#include "controls/combobox.h"
#include "controls/edit.h"
#include "editor/channelpanel.h"
#include "protocol/protocol.h"
#include "support/fakeport.h"
#include "support/recorders.h"

namespace ktrv2::test {

constexpr std::int64_t maximumOf(std::int64_t whole)
{
    return whole << 32;
}

// The "!I" frame as the device receives it.
inline QByteArray currentFrame(int channel, std::uint8_t flags, const char* hexWord)
{
    QByteArray f("!I");
    f += static_cast<char>('0' + channel);
    f += static_cast<char>(flags);
    f += hexWord;
    f += '\r';
    return f;
}

// Words are read bytewise: the record is packed.
inline std::uint16_t wordAt(const TChannelRecord& rec, std::size_t offset)
{
    std::uint16_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(&rec) + offset, sizeof w);
    return w;
}
inline void setWordAt(TChannelRecord& rec, std::size_t offset, std::uint16_t w)
{
    std::memcpy(reinterpret_cast<char*>(&rec) + offset, &w, sizeof w);
}

inline std::string shortText(const ShortString8& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()) + 1, std::min<std::size_t>(s[0], 8));
}

class PanelFixture : public ::testing::Test {
protected:
    PanelFixture()
    {
        port.setDeviceName("COM1");
        port.open();
    }

    template <class T = Edit> T* find(const QWidget& root, const char* name)
    {
        T* w = root.findChild<T*>(QString::fromLatin1(name));
        if (!w) ADD_FAILURE() << "no control " << name;
        return w;
    }
    Edit* edit(const char* name) { return find<Edit>(panel, name); }
    CheckBox* box(const char* name) { return find<CheckBox>(panel, name); }
    ComboBox* combo(const char* name) { return find<ComboBox>(panel, name); }

    // Replaces the edit's text by typing, as a user does.
    static void type(QLineEdit* e, const QString& text)
    {
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else
            QTest::keyClicks(e, text);
    }
    static void enter(QWidget* w, Qt::KeyboardModifiers mods = {})
    {
        QTest::keyClick(w, Qt::Key_Return, mods);
    }
    static void click(QWidget* w)
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
    }

    // Shows the record in the panel and forgets what that sent.
    void redraw(ChannelPanel& p)
    {
        p.display();
        port.clearRecord();
    }
    void redraw() { redraw(panel); }

    TChannelRecord& rec(int channel = 0) { return chdata[static_cast<std::size_t>(channel)]; }

    MessageBoxRecorder errors;
    FakePort port;
    TChData chdata{};
    bool portopen = true;
    Protocol protocol{port, chdata, portopen};
    ChannelPanel panel{0, chdata, protocol};
};

} // namespace ktrv2::test

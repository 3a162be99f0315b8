// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// One channel's panel: the controls that show and edit one record of chdata, and the
// "Set channel data" / "Read channel data" buttons. The main window makes four of
// them, one per channel; every handler is written once here and works on the panel's
// own channel and controls.
#include <QFrame>
#include <array>
#include <cstddef>
#include <cstdint>

#include "channel/record.h"
#include "controls/button.h"

namespace ktrv2 {

class CheckBox;
class ComboBox;
class Edit;
class Label;
class Protocol;

class ChannelPanel : public QFrame {
    Q_OBJECT
public:
    // Object name Panel1, Panel3, Panel4 or Panel5 by channel; the controls carry
    // their designer names (Edit8, CheckBox2, ComboBox3, Button1, ...).
    ChannelPanel(int channel, TChData& chdata, Protocol& protocol, QWidget* parent = nullptr);

    // Writes this channel's record into the controls in the fixed order. A write that
    // changes what a control shows runs that control's handler, nested; an error from
    // such a handler ends the display at that write and propagates to the caller.
    void display();

    Button* setButton() const { return setButton_; }   // "Set channel data"
    Button* readButton() const { return readButton_; } // "Read channel data"
    int channel() const { return channel_; }

    // The panel's own design name, which is its object name.
    static QString panelName(int channel);
    static constexpr int panelWidth = 193;
    static constexpr int panelHeight = 577;

private:
    // The current-word rows that are confirmed with Enter in mA. Words are reached by
    // offset and copied bytewise: the record is packed, so a word may sit unaligned.
    struct WordRow {
        Edit* edit;
        std::size_t offset; // of the word inside TChannelRecord
    };
    using TextField = ShortString8 TChannelRecord::*;
    using ListField = std::uint8_t TChannelRecord::*;

    TChannelRecord& record();

    void build();
    void wire();

    // Handler kinds, each for this panel's channel.
    void numberChanged(Edit& edit);                // colour only
    void wordEnter(const WordRow& row);            // USR-1..SMIN
    void currentEnter();                           // CURRENT
    void valueEnter();                             // VALUE
    void maximumKey(int qtKey);                    // MAXIMUM
    void textChanged(Edit& edit, TextField field); // NAME, UNIT typing
    void textEnter(Edit& edit, TextField field);   // NAME, UNIT Enter
    void valueModeClick();
    void fourToTwentyClick();
    void flagClick(CheckBox& box, std::uint8_t bit); // Sweep, ON
    void listChange(ComboBox& box, ListField field); // STYPE, SWAVEF, ULIM
    void describeComputed();
    QString sentOutcome() const;

    const int channel_;
    TChData& chdata_;
    Protocol& protocol_;

    CheckBox* valueMode_ = nullptr;
    CheckBox* fourToTwenty_ = nullptr;
    CheckBox* sweep_ = nullptr;
    CheckBox* on_ = nullptr;
    Edit* usr1_ = nullptr;
    Edit* usr2_ = nullptr;
    Edit* preset_ = nullptr;
    Edit* smax_ = nullptr;
    Edit* smin_ = nullptr;
    ComboBox* stype_ = nullptr;
    ComboBox* swavef_ = nullptr;
    Edit* stime_ = nullptr;
    Edit* name_ = nullptr;
    Edit* current_ = nullptr;
    Edit* value_ = nullptr;
    Edit* maximum_ = nullptr;
    Edit* unit_ = nullptr;
    ComboBox* ulim_ = nullptr;
    Button* setButton_ = nullptr;
    Button* readButton_ = nullptr;
    std::array<WordRow, 5> wordRows_{};
};

} // namespace ktrv2

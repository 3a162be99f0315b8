// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The group "Program Selection and Control": the program selector, the program name
// edit, the program and device buttons, and the settings-file buttons.
#include <QGroupBox>
#include <array>
#include <functional>

#include "channel/record.h"
#include "protocol/protocol.h"

namespace ktrv2 {

class Button;
class ComboBox;
class Edit;
class FileDialogs;
class Label;

class ProgramGroup : public QGroupBox {
public:
    // filltable redraws the four channel panels after a load.
    ProgramGroup(TChData& chdata, Protocol& protocol, FileDialogs& dialogs,
                 std::function<void()> filltable, QWidget* parent = nullptr);

    // Start state: entry 0 selected; runs no handler and sends nothing.
    void selectFirstSlot();

    // Handlers.
    void ComboBox13Change();
    void Edit12KeyUp(int qtKey);
    void Button9Click();  // store program
    void Button3Click();  // read program
    void Button12Click(); // read program names
    void Button16Click(); // reset overvoltage
    void Button19Click(); // read version
    void Button13Click(); // load from file
    void Button14Click(); // save to file

    // What "Load From File" does with the chosen name: ".KTR" added when it has no
    // extension, its folder made the one the next file dialog opens in, the
    // records loaded and the panels redrawn. Throws FileError.
    void loadFile(const QString& chosen);

    // The answer to "Read Program Names".
    void showProgramNames(const ProgramNames& names);

    ComboBox* selector() const { return slotSelector_; }
    Edit* nameEdit() const { return programNameEdit_; }
    // The four device buttons of this group, in their enabling order:
    // Button15, Button9, Button3, Button12.
    std::array<Button*, 4> deviceButtons() const;

    // The entry texts at start: "Pr. 01. <Empty> " .. "Pr. 20. <Empty> ".
    static std::string slotText(int slot);

private:
    void build();
    void wire();
    // The selected slot, or -1 while typed text leaves no entry selected.
    int selectedSlot() const;
    void nameSlot(int slot, std::string_view name);

    TChData& chdata_;
    Protocol& protocol_;
    FileDialogs& dialogs_;
    std::function<void()> filltable_;

    // Named for their job; each control's design name (ComboBox13, Edit12, Button9,
    // ...) is its object name.
    ComboBox* slotSelector_ = nullptr;
    Label* programNameLabel_ = nullptr;
    Edit* programNameEdit_ = nullptr;
    Button* sendAllButton_ = nullptr;
    Button* storeButton_ = nullptr;
    Button* readProgramButton_ = nullptr;
    Button* readNamesButton_ = nullptr;
    Button* resetOvervoltageButton_ = nullptr;
    Button* versionButton_ = nullptr;
    Button* initAllButton_ = nullptr;
    Button* loadButton_ = nullptr;
    Button* saveButton_ = nullptr;
};

} // namespace ktrv2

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
    static constexpr int slotCount = programSlotCount;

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

    // The answer to "Read Program Names".
    void showProgramNames(const ProgramNames& names);

    ComboBox* selector() const { return ComboBox13_; }
    Edit* nameEdit() const { return Edit12_; }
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

    ComboBox* ComboBox13_ = nullptr;
    Label* Label13_ = nullptr;
    Edit* Edit12_ = nullptr;
    Button* Button15_ = nullptr;
    Button* Button9_ = nullptr;
    Button* Button3_ = nullptr;
    Button* Button12_ = nullptr;
    Button* Button16_ = nullptr;
    Button* Button19_ = nullptr;
    Button* Button10_ = nullptr;
    Button* Button13_ = nullptr;
    Button* Button14_ = nullptr;
};

} // namespace ktrv2

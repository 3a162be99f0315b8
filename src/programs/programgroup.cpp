// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "programs/programgroup.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "channel/convert.h"
#include "controls/accessibility.h"
#include "controls/button.h"
#include "controls/combobox.h"
#include "controls/edit.h"
#include "controls/keys.h"
#include "controls/label.h"
#include "programs/filedialogs.h"
#include "programs/settingsfile.h"
#include "protocol/protocol.h"

namespace ktrv2 {

namespace {

QByteArray bytesOf(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// A file chosen in either dialog makes its folder the current one, so the next
// dialog opens where the user was last. The path is made absolute first: a relative
// one would afterwards be resolved again from the new folder.
QString acceptChosenFile(const QString& chosen)
{
    QString path = QFileInfo(withSettingsExtension(chosen)).absoluteFilePath();
    QDir::setCurrent(QFileInfo(path).absolutePath());
    return path;
}

} // namespace

ProgramGroup::ProgramGroup(TChData& chdata, Protocol& protocol, FileDialogs& dialogs,
                           std::function<void()> filltable, QWidget* parent)
    : QGroupBox(QStringLiteral("Program Selection and Control"), parent), chdata_(chdata),
      protocol_(protocol), dialogs_(dialogs), filltable_(std::move(filltable))
{
    setObjectName(QStringLiteral("GroupBox1"));
    build();
    wire();
}

std::string ProgramGroup::slotText(int slot)
{
    const int n = slot + 1;
    return std::string("Pr. ") + static_cast<char>('0' + n / 10 % 10) +
           static_cast<char>('0' + n % 10) + ". <Empty> ";
}

void ProgramGroup::build()
{
    slotSelector_ = new ComboBox(this, QStringLiteral("ComboBox13"), QStringLiteral("ComboBox13"));
    slotSelector_->setGeometry(8, 20, 153, 21);
    std::vector<std::string> items;
    items.reserve(programSlotCount);
    for (int slot = 0; slot < programSlotCount; ++slot)
        items.push_back(slotText(slot));
    slotSelector_->setItems(items);
    slotSelector_->setTextMaxLength(programNameLength);
    // Named for what it chooses, not by the entry it happens to show.
    setControlName(*slotSelector_, QStringLiteral("Program slot"));

    programNameLabel_ = new Label(this, QStringLiteral("Label13"), QStringLiteral("PROGRAM NAME:"));
    programNameLabel_->setGeometry(32, 48, 92, 13);
    // A label is as wide as its caption: the stand-in font may run wider.
    programNameLabel_->resize(std::max(92, programNameLabel_->sizeHint().width()), 13);

    programNameEdit_ = new Edit(this, QStringLiteral("Edit12"));
    programNameEdit_->setGeometry(8, 70, 153, 21);
    programNameEdit_->setMaxLength(programNameLength);
    programNameEdit_->setRecordText();
    programNameEdit_->setText(std::string("0"));
    programNameLabel_->setBuddy(programNameEdit_);
    setControlName(*programNameEdit_, QStringLiteral("PROGRAM NAME"));

    struct ButtonLayout {
        Button** button;
        const char* name;
        const char* caption;
        int y;
        int height;
        bool enabled;
    };
    const ButtonLayout layouts[] = {
        {&sendAllButton_, "Button15", "Send All Data To KT-RV2", 104, 25, false},
        {&storeButton_, "Button9", "Store program in KT-RV2", 142, 27, false},
        {&readProgramButton_, "Button3", "Read program from KT-RV2", 184, 25, false},
        {&readNamesButton_, "Button12", "Read Program Names", 224, 25, false},
        {&resetOvervoltageButton_, "Button16", "Reset OVERVOLTAGE", 256, 25, true},
        {&versionButton_, "Button19", "Read KT program version", 288, 25, true},
        {&initAllButton_, "Button10", "Init All", 320, 25, true},
        {&loadButton_, "Button13", "Load From File", 352, 25, true},
        {&saveButton_, "Button14", "Save To File", 384, 25, true},
    };
    for (const ButtonLayout& s : layouts) {
        *s.button = new Button(this, QString::fromLatin1(s.name), QString::fromLatin1(s.caption));
        (*s.button)->setGeometry(8, s.y, 153, s.height);
        (*s.button)->setEnabled(s.enabled);
    }

    // Tab order of the group's controls.
    QWidget* const order[] = {
        slotSelector_,      programNameEdit_,        storeButton_,  initAllButton_,
        readProgramButton_, readNamesButton_,        loadButton_,   saveButton_,
        sendAllButton_,     resetOvervoltageButton_, versionButton_};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void ProgramGroup::wire()
{
    slotSelector_->onChange = [this] { ComboBox13Change(); };
    programNameEdit_->onKeyUp = [this](int key, Qt::KeyboardModifiers) { Edit12KeyUp(key); };
    programNameEdit_->setConfirmedByEnter();
    storeButton_->onClick = [this] { Button9Click(); };
    readProgramButton_->onClick = [this] { Button3Click(); };
    readNamesButton_->onClick = [this] { Button12Click(); };
    resetOvervoltageButton_->onClick = [this] { Button16Click(); };
    versionButton_->onClick = [this] { Button19Click(); };
    loadButton_->onClick = [this] { Button13Click(); };
    saveButton_->onClick = [this] { Button14Click(); };
    // Button15 "Send All Data To KT-RV2" and Button10 "Init All" do nothing.
}

void ProgramGroup::selectFirstSlot()
{
    slotSelector_->setItemIndex(0);
}

std::array<Button*, 4> ProgramGroup::deviceButtons() const
{
    return {sendAllButton_, storeButton_, readProgramButton_, readNamesButton_};
}

int ProgramGroup::selectedSlot() const
{
    return slotSelector_->itemIndex();
}

// Typed text in the selector leaves no entry selected. The slot handlers then have
// neither a slot number nor an entry to work on: they change nothing and send
// nothing until an entry is picked again.

void ProgramGroup::ComboBox13Change()
{
    const int slot = selectedSlot();
    if (slot < 0) return;
    programNameEdit_->setText(slotSelector_->itemBytes(slot));
    protocol_.sendProgramSelect(slot);
}

void ProgramGroup::Edit12KeyUp(int qtKey)
{
    if (!isEnterKey(qtKey)) return;
    const int slot = selectedSlot();
    if (slot < 0) return;
    const std::string name = programNameEdit_->text();
    nameSlot(slot, name);
    programNameEdit_->confirmText();
    slotSelector_->setItemIndex(slot); // the selector shows the new text
    protocol_.sendProgramName(bytesOf(name));
}

// An entry shows its program's name filled up with blanks to 16 characters.
void ProgramGroup::nameSlot(int slot, std::string_view name)
{
    const std::string entry = formattx(name);
    slotSelector_->setItemBytes(slot, entry);
}

// The device's names replace the entries it has a name for; an unnamed slot keeps
// its entry. The selection and the name edit stay as they are.
void ProgramGroup::showProgramNames(const ProgramNames& names)
{
    for (int slot = 0; slot < programSlotCount; ++slot) {
        const QByteArray& name = names[static_cast<std::size_t>(slot)];
        if (!name.isEmpty()) nameSlot(slot, std::string_view(name.constData(), name.size()));
    }
    const int selected = selectedSlot();
    if (selected >= 0) slotSelector_->setItemIndex(selected); // the selector shows the new text
}

void ProgramGroup::Button9Click()
{
    const int slot = selectedSlot();
    if (slot < 0) return;
    protocol_.sendProgramStore(slot);
    tellOutcome(*storeButton_, QStringLiteral("Sent"));
}

void ProgramGroup::Button3Click()
{
    protocol_.sendProgramRead();
}
void ProgramGroup::Button12Click()
{
    protocol_.sendProgramNamesRequest();
}
void ProgramGroup::Button16Click()
{
    protocol_.sendOvervoltageReset();
    tellOutcome(*resetOvervoltageButton_, QStringLiteral("Sent"));
}
void ProgramGroup::Button19Click()
{
    protocol_.sendVersionRequest();
}

void ProgramGroup::Button13Click()
{
    const std::optional<QString> chosen = dialogs_.chooseOpenFile();
    if (!chosen) return;
    loadFile(*chosen);
}

void ProgramGroup::loadFile(const QString& chosen)
{
    const TSettingsRecord record = loadSettingsFile(acceptChosenFile(chosen));
    // Only after the whole record was read: a failed load changes nothing.
    chdata_ = record.chdata;
    if (filltable_) filltable_();
}

void ProgramGroup::Button14Click()
{
    // The record as it is now: replies taken in while the dialog is open do not
    // change what this save writes.
    const TSettingsRecord record = makeSettingsRecord(chdata_, bytesOf(programNameEdit_->text()));
    const std::optional<QString> chosen = dialogs_.chooseSaveFile();
    if (!chosen) return;
    saveSettingsFile(acceptChosenFile(*chosen), record);
}

} // namespace ktrv2

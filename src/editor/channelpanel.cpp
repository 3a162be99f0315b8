// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "editor/channelpanel.h"

#include <QFontMetrics>
#include <cstring>
#include <string>

#include "channel/convert.h"
#include "channel/errors.h"
#include "channel/number.h"
#include "channel/texts.h"
#include "controls/accessibility.h"
#include "controls/button.h"
#include "controls/checkbox.h"
#include "controls/combobox.h"
#include "controls/edit.h"
#include "controls/fonts.h"
#include "controls/keys.h"
#include "controls/label.h"
#include "protocol/protocol.h"

namespace ktrv2 {
namespace {

// Designer numbers of each row's control, channel 0 to 3.
using Numbers = std::array<int, channelCount>;
// These tables are indexed by channel. The steps between channels are uneven (usr1Edit goes 1, 13,
// 24, 35), so a number has to be looked up and cannot be computed from channel 0.
constexpr Numbers valueModeBox{1, 5, 9, 13};
constexpr Numbers fourToTwentyBox{2, 6, 10, 14};
constexpr Numbers sweepBox{3, 7, 11, 15};
constexpr Numbers onBox{4, 8, 12, 16};
constexpr Numbers usr1Edit{1, 13, 24, 35};
constexpr Numbers usr2Edit{2, 14, 25, 36};
constexpr Numbers presetEdit{3, 15, 26, 37};
constexpr Numbers smaxEdit{4, 16, 27, 38};
constexpr Numbers sminEdit{5, 17, 28, 39};
constexpr Numbers stimeEdit{6, 18, 29, 40};
constexpr Numbers nameEdit{7, 19, 30, 41};
constexpr Numbers currentEdit{8, 20, 31, 42};
constexpr Numbers valueEdit{9, 21, 32, 43};
// MAXIMUM comes before UNIT in channel 0 (10 and 11) but after it in the others (23 and 22 in
// channel 1).
constexpr Numbers maximumEdit{10, 23, 34, 45};
constexpr Numbers unitEdit{11, 22, 33, 44};
constexpr Numbers stypeCombo{1, 4, 7, 10};
constexpr Numbers swavefCombo{3, 6, 9, 12};
constexpr Numbers ulimCombo{2, 5, 8, 11};
constexpr Numbers setButtonNo{1, 4, 6, 8};
constexpr Numbers readButtonNo{2, 5, 7, 11};
constexpr Numbers panelNo{1, 3, 4, 5};

// Joins the kind and the channel's number: "Edit" with usr1Edit and channel 1 gives "Edit13". The
// channel is not checked here; panelName does that, and the constructor calls it before build()
// uses these tables.
QString designerName(const char* kind, const Numbers& numbers, int channel)
{
    return QString::fromLatin1(kind) + QString::number(numbers[static_cast<std::size_t>(channel)]);
}

constexpr int rowLeft = 72;
constexpr int labelLeft = 16;
constexpr int editWidth = 104;
constexpr int editHeight = 24;
constexpr int maximumEditWidth = 105;
constexpr int comboWidth = 105;
constexpr int comboHeight = 21;

// Copies the bytes instead of casting the pointer, so the offset need not be aligned and no
// aliasing rule is broken. The offset must come from offsetof on a 16-bit field of the record.
std::uint16_t wordAt(const TChannelRecord& rec, std::size_t offset)
{
    std::uint16_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&rec) + offset, sizeof word);
    return word;
}

void setWordAt(TChannelRecord& rec, std::size_t offset, std::uint16_t word)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&rec) + offset, &word, sizeof word);
}

// Whether a current row takes the typed text, as currtoword decides.
bool takesCurrent(const Edit& edit)
{
    const ParsedNumber v = parsenum(edit.text());
    // The limit itself is refused, only numbers below it pass. Validity is tested first, so the
    // value of a text that did not parse is not looked at.
    return v.valid && v.value < currentLimit;
}

// What a screen reader is told after Enter, when the entry did not count: the edit
// shows the value kept, which is what is said.
QString refusedOutcome(const Edit& edit)
{
    // To be called after the handler has processed the entry, when the edit no longer shows the
    // refused text but the value kept.
    return QStringLiteral("Entry refused, kept %1").arg(edit.displayText().trimmed());
}

} // namespace

QString ChannelPanel::panelName(int channel)
{
    if (channel < 0 || channel >= channelCount) throw RangeCheckError();
    return designerName("Panel", panelNo, channel);
}

// The order matters: build() creates the controls and fills wordRows_, which wire() then walks. As
// the handlers are attached last, the start texts that build() writes do not reach them and leave
// the record alone.
ChannelPanel::ChannelPanel(int channel, TChData& chdata, Protocol& protocol, QWidget* parent)
    : QFrame(parent), channel_(channel), chdata_(chdata), protocol_(protocol)
{
    setObjectName(panelName(channel));
    setFrameStyle(QFrame::Box | QFrame::Raised); // raised outer, lowered inner bevel
    // The panels stand side by side, 200 px apart: channel 2 starts at x = 408.
    setGeometry(8 + 200 * channel, 8, panelWidth, panelHeight);
    setFont(windowFont());
    presentAsGrouping(staticMetaObject.className());
    setAccessibleName(channelGroupName(channel));
    build();
    wire();
}

// Returns a reference, so the handlers' assignments through it change the channel's data in place.
TChannelRecord& ChannelPanel::record()
{
    return channelAt(chdata_, channel_);
}

// Works through small lambdas that create, name and place one control each; edit and combo first
// make the row's caption through label. The top passed in is that of the row, and the caption sits
// 4 px lower to line up with the control's text.
void ChannelPanel::build()
{
    const int c = channel_;
    const QFont editFont = panelEditFont();

    auto box = [&](const Numbers& no, const char* caption, int left, int top) {
        auto* b = new CheckBox(this, designerName("CheckBox", no, c), QString::fromLatin1(caption));
        b->setGeometry(left, top, 97, 17);
        setControlName(*b, channelControlName(b->text(), c));
        return b;
    };
    valueMode_ = box(valueModeBox, "Value mode", 16, 16);
    fourToTwenty_ = box(fourToTwentyBox, "4-20mA", 120, 16);
    sweep_ = box(sweepBox, "Sweep", 16, 40);
    on_ = box(onBox, "ON", 120, 40);

    auto label = [&](const char* caption, int top) {
        auto* l = new Label(this, QStringLiteral("Label_%1_%2").arg(c).arg(top),
                            QString::fromLatin1(caption));
        const int width = rowLeft - labelLeft - 2;
        l->setGeometry(labelLeft, top + 4, width, 13);
        // The stand-in window font runs wider than the one the layout was drawn for:
        // tighten the letters of a caption that would otherwise lose its last ones.
        QFont f = l->font();
        // Each pass measures with the spacing the previous one set and stops at the first that
        // fits the 54 px (72 - 16 - 2). The steps are 98, 96 and so on down to 86 percent; a
        // caption still too wide then keeps 86.
        for (int spacing = 98;
             spacing >= 85 && QFontMetrics(f).horizontalAdvance(l->text()) > width; spacing -= 2) {
            f.setLetterSpacing(QFont::PercentageSpacing, spacing);
        }
        l->setFont(f);
        return l;
    };
    auto edit = [&](const Numbers& no, const char* caption, int top, const char* start,
                    int width = editWidth) {
        Label* l = label(caption, top);
        auto* e = new Edit(this, designerName("Edit", no, c));
        labelControl(*l, *e, c);
        e->setGeometry(rowLeft, top, width, editHeight);
        e->setFont(editFont);
        e->setText(std::string(start));
        return e;
    };
    auto combo = [&](const Numbers& no, const char* caption, int top) {
        Label* l = label(caption, top);
        auto* b =
            new ComboBox(this, designerName("ComboBox", no, c), QStringLiteral("No Selection"));
        labelControl(*l, *b, c);
        b->setGeometry(rowLeft, top, comboWidth, comboHeight);
        return b;
    };

    usr1_ = edit(usr1Edit, "USR-1", 64, "0");
    usr2_ = edit(usr2Edit, "USR-2", 96, "0");
    preset_ = edit(presetEdit, "PRESET:", 128, "0");
    smax_ = edit(smaxEdit, "SMAX:", 160, "0");
    smin_ = edit(sminEdit, "SMIN:", 192, "0");
    stype_ = combo(stypeCombo, "STYPE:", 224);
    swavef_ = combo(swavefCombo, "SWAVEF:", 256);
    swavef_->setItems(swavefTexts());
    stime_ = edit(stimeEdit, "STIME:", 288, "0");
    stime_->setMaxLength(8);
    name_ = edit(nameEdit, "NAME:", 320, "........");
    name_->setMaxLength(8);
    name_->setRecordText();
    current_ = edit(currentEdit, "CURRENT:", 352, "0");
    value_ = edit(valueEdit, "VALUE:", 384, "0");
    // Matches an unticked Value mode box; valueModeClick swaps which of CURRENT and VALUE is
    // enabled.
    value_->setEnabled(false);
    maximum_ = edit(maximumEdit, "MAXIMUM:", 416, "0", maximumEditWidth);
    unit_ = edit(unitEdit, "UNIT:", 448, "........");
    unit_->setMaxLength(8);
    unit_->setRecordText();
    ulim_ = combo(ulimCombo, "ULIM:", 480);
    ulim_->setItems(ulimTexts());

    setButton_ = new Button(this, designerName("Button", setButtonNo, c),
                            QStringLiteral("Set channel data"));
    setButton_->setGeometry(16, 512, 161, 25);
    // The enabled state of this button also tells sentOutcome whether a port is open, so it must
    // not be switched for another reason.
    setButton_->setEnabled(false);
    readButton_ = new Button(this, designerName("Button", readButtonNo, c),
                             QStringLiteral("Read channel data"));
    readButton_->setGeometry(16, 544, 161, 25);
    readButton_->setEnabled(false);
    for (Button* b : {setButton_, readButton_})
        setControlName(*b, channelControlName(b->text(), c));

    // The focus order differs from the order of creation: it starts at the Set button, although
    // that is drawn near the bottom, and ends at the Read button.
    QWidget* const order[] = {setButton_, valueMode_, fourToTwenty_, sweep_, on_,
                              usr1_,      usr2_,      preset_,       smax_,  smin_,
                              stype_,     swavef_,    stime_,        name_,  current_,
                              value_,     maximum_,   unit_,         ulim_,  readButton_};
    // Links neighbouring pairs from front to back, so each call extends the chain that the one
    // before it made.
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // Pairs each edit with the place of its word in the record, so that one handler, wordEnter,
    // serves all five rows. CURRENT is not among them because its Enter also updates VALUE and
    // sends to the device.
    wordRows_ = {WordRow{usr1_, offsetof(TChannelRecord, usr1)},
                 WordRow{usr2_, offsetof(TChannelRecord, usr2)},
                 WordRow{preset_, offsetof(TChannelRecord, preset)},
                 WordRow{smax_, offsetof(TChannelRecord, smax)},
                 WordRow{smin_, offsetof(TChannelRecord, smin)}};
}

// Attaches the handlers, in which typing, Enter and clicks take separate paths: onChange follows
// the text, onKeyUp stores a confirmed entry, and the boxes and lists write to the record at once.
void ChannelPanel::wire()
{
    for (Edit* e : {usr1_, usr2_, preset_, smax_, smin_, current_, value_, maximum_})
        e->onChange = [this, e] { numberChanged(*e); };
    // The edits whose Enter stores what they show mark a text typed and not yet
    // confirmed; each Enter handler below confirms what it stored. NAME and UNIT store
    // each keystroke, so nothing of theirs waits for Enter: they carry no mark.
    for (Edit* e : {usr1_, usr2_, preset_, smax_, smin_, current_, value_, maximum_})
        e->setConfirmedByEnter();

    // The handler holds a reference to the table's element, not a copy, so the elements of
    // wordRows_ must stay where they are for as long as the edits can call it.
    for (const WordRow& row : wordRows_)
        row.edit->onKeyUp = [this, &row](int key, Qt::KeyboardModifiers) {
            if (isEnterKey(key)) wordEnter(row);
        };
    current_->onKeyUp = [this](int key, Qt::KeyboardModifiers) {
        if (isEnterKey(key)) currentEnter();
    };
    value_->onKeyUp = [this](int key, Qt::KeyboardModifiers) {
        if (isEnterKey(key)) valueEnter();
    };
    // Every key is passed on, not only Enter, because maximumKeyUp is told which of the two it
    // was.
    maximum_->onKeyUp = [this](int key, Qt::KeyboardModifiers) { maximumKey(key); };

    for (auto [e, field] :
         {std::pair{name_, &TChannelRecord::name}, std::pair{unit_, &TChannelRecord::unit}}) {
        // The captures copy the pointer and the member pointer, since the loop's own variables are
        // gone by the time the handler runs.
        e->onChange = [this, e = e, field = field] { textChanged(*e, field); };
        e->onKeyUp = [this, e = e, field = field](int key, Qt::KeyboardModifiers) {
            if (isEnterKey(key)) textEnter(*e, field);
        };
    }

    valueMode_->onClick = [this] { valueModeClick(); };
    fourToTwenty_->onClick = [this] { fourToTwentyClick(); };
    sweep_->onClick = [this] { flagClick(*sweep_, flagSweep); };
    on_->onClick = [this] { flagClick(*on_, flagOn); };

    for (auto [b, field] :
         {std::pair{stype_, &TChannelRecord::stype}, std::pair{swavef_, &TChannelRecord::swavef},
          std::pair{ulim_, &TChannelRecord::ulim}})
        b->onChange = [this, b = b, field = field] { listChange(*b, field); };

    setButton_->onClick = [this] {
        protocol_.setchannel(channel_);
        tellOutcome(*setButton_, QStringLiteral("Sent"));
    };
    readButton_->onClick = [this] { protocol_.sendchrq(channel_); };
    // Sets the first descriptions, as no change or click has run yet to do it.
    describeComputed();
}

// Copies the record to the controls. Setting a box can run its click handler, which works on the
// same record, so the order of these writes is part of the behaviour.
void ChannelPanel::display()
{
    const int c = channel_;
    const TChannelRecord& rec = record(); // fields are read afresh at each write
    usr1_->setText(currenttext(rec.usr1));
    usr2_->setText(currenttext(rec.usr2));
    preset_->setText(currenttext(rec.preset));
    current_->setText(currenttext(rec.current));
    smax_->setText(wordtovalstr(chdata_, c, rec.smax));
    smin_->setText(wordtovalstr(chdata_, c, rec.smin));
    value_->setText(wordtovalstr(chdata_, c, rec.current));
    maximum_->setText(maximumtext(rec.maximum));
    stype_->setItemIndex(rec.stype);
    ulim_->setItemIndex(rec.ulim);
    swavef_->setItemIndex(rec.swavef);
    name_->setText(shortStringText(rec.name));
    unit_->setText(shortStringText(rec.unit));
    on_->setChecked(hasFlag(rec, flagOn));
    fourToTwenty_->setChecked(hasFlag(rec, flag4to20));
    sweep_->setChecked(hasFlag(rec, flagSweep));
    // Stays after the 4-20mA box, whose handler reads this one.
    valueMode_->setChecked(hasFlag(rec, flagValueMode));
}

void ChannelPanel::numberChanged(Edit& edit)
{
    inputdata(edit);
    // Only these two appear in each other's description. It is refreshed after inputdata, which
    // works on the edit first.
    if (&edit == current_ || &edit == value_) describeComputed();
}

// The greyed one of CURRENT and VALUE follows from the other and takes no focus: the
// field the user edits carries it in its description, so that it is heard there.
void ChannelPanel::describeComputed()
{
    const bool valueMode = valueMode_->isChecked();
    // The field that is greyed gets an empty note, so that no old figure stays behind when the
    // mode changes.
    current_->setNote(valueMode ? QString() : QStringLiteral("VALUE: ") + value_->displayText());
    value_->setNote(valueMode ? QStringLiteral("CURRENT: ") + current_->displayText().trimmed()
                              : QString());
}

// After Enter on CURRENT or VALUE: sent while a port is open (the device buttons are
// usable exactly then), otherwise only kept here.
QString ChannelPanel::sentOutcome() const
{
    return setButton_->isEnabled() ? QStringLiteral("Sent")
                                   : QStringLiteral("Stored, not sent: no port open");
}

void ChannelPanel::wordEnter(const WordRow& row)
{
    // Judged before currtoword is handed the edit, because the typed text may be replaced there by
    // the value kept.
    const bool taken = takesCurrent(*row.edit);
    // The stored word goes in as the value to fall back on, so a refused entry writes the old word
    // back.
    const std::uint16_t word = currtoword(wordAt(record(), row.offset), *row.edit, currentLimit);
    setWordAt(record(), row.offset, word);
    row.edit->confirmText();
    row.edit->tellOutcome(taken ? QStringLiteral("Stored") : refusedOutcome(*row.edit));
}

// The record is updated first, because currtoval works out the new VALUE text from the channel
// data and sendcurrent is given only the channel number. The sending does not depend on whether
// the entry was taken; only the outcome told does.
void ChannelPanel::currentEnter()
{
    const bool taken = takesCurrent(*current_);
    const std::uint16_t word = currtoword(record().current, *current_, currentLimit);
    record().current = word;
    current_->confirmText();
    value_->setText(currtoval(chdata_, channel_));
    protocol_.sendcurrent(channel_);
    current_->tellOutcome(taken ? sentOutcome() : refusedOutcome(*current_));
}

void ChannelPanel::valueEnter()
{
    // Here a valid number is enough; the currentLimit test of takesCurrent applies to entries
    // typed as a current.
    const bool taken = parsenum(value_->text()).valid;
    valtocurr(*value_, chdata_, channel_);
    value_->confirmText();
    // Needs the channel data as valtocurr left them, so it must follow that call.
    current_->setText(wordtocurr(chdata_, channel_));
    protocol_.sendcurrent(channel_);
    value_->tellOutcome(taken ? sentOutcome() : refusedOutcome(*value_));
}

void ChannelPanel::maximumKey(int qtKey)
{
    if (maximumKeyUp(chdata_, channel_, *maximum_, *value_, isEnterKey(qtKey))) {
        maximum_->confirmText();
        // Told only when maximumKeyUp reports success. A refusal is announced for Enter alone,
        // otherwise each key typed would be reported as one.
        maximum_->tellOutcome(QStringLiteral("Stored"));
    } else if (isEnterKey(qtKey)) {
        maximum_->tellOutcome(QStringLiteral("Entry refused"));
    }
}

// Stores the text as typed, at each change; textEnter later replaces it with the formatted form.
void ChannelPanel::textChanged(Edit& edit, TextField field)
{
    storeShortString(record().*field, edit.text());
}

void ChannelPanel::textEnter(Edit& edit, TextField field)
{
    // Cut to 8 characters, the same length the edits allow, in case formattx returns more. A
    // shorter or empty text passes whole, since substr from position 0 does not throw.
    storeShortString(record().*field, formattx(edit.text()).substr(0, 8));
    edit.confirmText();
}

// Stores the flag and leaves exactly one of CURRENT and VALUE enabled. The descriptions are
// renewed last, because they move to the field that has just become usable.
void ChannelPanel::valueModeClick()
{
    const bool ticked = valueMode_->isChecked();
    setFlag(record(), flagValueMode, ticked);
    if (ticked) {
        current_->setEnabled(false);
        value_->setEnabled(true);
    } else {
        current_->setEnabled(true);
        value_->setEnabled(false);
    }
    describeComputed();
}

void ChannelPanel::fourToTwentyClick()
{
    // During a display the Value mode box still shows its state from before the
    // display (it is written last), and the device relies on the current it receives
    // here being the one the switch's rule gives for that state.
    fourToTwentyChange(chdata_, channel_, fourToTwenty_->isChecked(), valueMode_->isChecked(),
                       *value_, *current_);
    protocol_.sendcurrent(channel_);
}

// Changes just this bit in the record and sends nothing, unlike the 4-20mA box, whose click also
// sends the current.
void ChannelPanel::flagClick(CheckBox& box, std::uint8_t bit)
{
    setFlag(record(), bit, box.isChecked());
}

void ChannelPanel::listChange(ComboBox& box, ListField field)
{
    const int index = box.itemIndex();
    // The record keeps the index in one byte. Without this check 256 would be stored as 0 and -1
    // as 255; throwing here leaves the old index in place.
    if (index < 0 || index > 255) throw RangeCheckError();
    record().*field = static_cast<std::uint8_t>(index);
}

} // namespace ktrv2

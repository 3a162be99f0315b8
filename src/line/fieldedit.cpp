// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/fieldedit.h"

#include <cmath>

#include "channel/codepage.h"
#include "channel/convert.h"
#include "channel/number.h"
#include "channel/texts.h"
#include "line/failure.h"

namespace ktrv2::line {

namespace {

// What the conversions need of an edit, holding the text in memory.
class TextEdit : public NumEdit {
public:
    explicit TextEdit(std::string text) : text_(std::move(text)) {}
    std::string text() const override { return text_; }
    void setText(const std::string& text) override { text_ = text; }
    // There is nothing to colour here: typed text that is no number is refused by number() before
    // a TextEdit gets it.
    void setColor(EditColor) override {}

private:
    std::string text_;
};

// Turns a value that cannot be used into a usage Failure, "usr1=abc: not a number" for example. It
// never returns, so the functions below can end with it instead of a return value.
[[noreturn]] void refuse(const QString& field, const QString& value, const QString& why)
{
    // The three texts go in with one arg() call, which replaces in a single pass, so a "%2" inside
    // the typed value stays as typed.
    fail(exitUsage, QStringLiteral("%1=%2: %3").arg(field, value, why));
}

// The number grammar's verdict; refuses what the edit would show in red.
double number(const QString& field, const QString& value, bool negativeToo = false)
{
    // Bad text shows up in two ways: parsenum throws AppError, or it returns with valid unset.
    // Both become a Failure here, so callers see one kind of error.
    ParsedNumber v;
    try {
        v = parsenum(value.toStdString());
    } catch (const AppError& e) {
        refuse(field, value, QString::fromStdString(e.what()));
    }
    if (!v.valid) refuse(field, value, QStringLiteral("not a number"));
    if (!negativeToo && v.value < 0.0) refuse(field, value, QStringLiteral("below 0"));
    return v.value;
}

// USR-1 .. SMIN and CURRENT: mA, below the limit the panel keeps to.
std::uint16_t currentWord(const QString& field, const QString& value, std::uint16_t old)
{
    // Written as "not below" rather than "at or above", so that a NaN, for which every comparison
    // is false, is refused too. The limit itself is also refused.
    if (!(number(field, value) < currentLimit))
        refuse(field, value, QStringLiteral("must be below %1 mA").arg(currentLimit));
    // The number was parsed only to be checked; the word comes from the typed text through
    // currtoword, which takes the record's old word as well.
    TextEdit edit(value.toStdString());
    return currtoword(old, edit, currentLimit);
}

// Takes the words in either case, so "ON" and "on" are the same. Spaces are not trimmed, and an
// empty value is refused like any other word.
bool switchValue(const QString& field, const QString& value)
{
    const QString v = value.toLower();
    if (v == "on" || v == "1" || v == "yes" || v == "true") return true;
    if (v == "off" || v == "0" || v == "no" || v == "false") return false;
    refuse(field, value, QStringLiteral("on or off"));
}

// Returns the position of the first matching entry, counted from 0, which is what the record
// stores. Case and outer spaces are ignored, and the unit may be left out: "0.5" finds "0.5V"
// because a V is added for the second comparison.
std::uint8_t listIndex(const QString& field, const QString& value,
                       const std::vector<std::string>& list)
{
    const QString wanted = value.trimmed();
    for (std::size_t k = 0; k < list.size(); ++k) {
        const QString entry = QString::fromLatin1(list[k]).trimmed();
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0 ||
            entry.compare(wanted + QLatin1Char('V'), Qt::CaseInsensitive) == 0)
            return static_cast<std::uint8_t>(k);
    }
    refuse(field, value, QStringLiteral("not an entry of the list (see 'ktrv2 set --help')"));
}

// The length is checked after the conversion, on the bytes that go into the record. An empty value
// passes both checks. Nothing is written to target until they have passed.
void storeText(const QString& field, const QString& value, ShortString8& target)
{
    const std::optional<std::string> bytes = toAnsi(value);
    if (!bytes) refuse(field, value, QStringLiteral("has characters the device cannot store"));
    if (bytes->size() > 8) refuse(field, value, QStringLiteral("longer than 8 characters"));
    storeShortString(target, *bytes);
}

} // namespace

bool applyField(TChData& chdata, int channel, const QString& assignment)
{
    // Only the first '=' splits, so "name=a=b" sets the name to "a=b". The position is -1 without
    // a '=' and 0 without a field name; both are refused, while an empty value goes on to the
    // field's own check.
    const qsizetype eq = assignment.indexOf(QLatin1Char('='));
    if (eq <= 0) fail(exitUsage, QStringLiteral("\"%1\" is no FIELD=VALUE").arg(assignment));
    const QString field = assignment.left(eq);
    // The lower-case key is used for matching only; messages show the field as it was typed.
    const QString key = field.toLower();
    const QString value = assignment.mid(eq + 1);
    // A reference into chdata: what is stored in rec is at once in the caller's records, and
    // functions that take chdata and the channel change the same record.
    TChannelRecord& rec = channelAt(chdata, channel);

    using WordField = std::uint16_t TChannelRecord::*;
    const std::pair<const char*, WordField> words[] = {
        {"usr1", &TChannelRecord::usr1},     {"usr2", &TChannelRecord::usr2},
        {"preset", &TChannelRecord::preset}, {"smax", &TChannelRecord::smax},
        {"smin", &TChannelRecord::smin},
    };
    for (const auto& [name, member] : words)
        if (key == QLatin1String(name)) {
            // A member pointer knows nothing of the packing: its word is reached in a
            // copy whose start is aligned, since the records may lie anywhere (a job's
            // frame, say).
            alignas(std::uint16_t) TChannelRecord aligned = rec;
            // currentWord throws before the assignment, so a refused value leaves the record as it
            // was.
            aligned.*member = currentWord(field, value, aligned.*member);
            rec = aligned;
            return false;
        }

    if (key == "current") {
        rec.current = currentWord(field, value, rec.current);
        return true;
    }
    if (key == "value") {
        const double v = number(field, value);
        // The scale check runs on a copy, so that it cannot touch the real record before the value
        // is accepted.
        TChannelRecord probe = rec;
        // The catch takes AppError only. The Failure that refuse() throws inside the block passes
        // through it with its own message.
        try {
            if (valueword(probe, v) >= valueWordLimit)
                refuse(field, value,
                       QStringLiteral("above the channel's scale (MAXIMUM %1)")
                           .arg(QString::fromStdString(maximumtext(rec.maximum)).trimmed()));
        } catch (const AppError& e) {
            refuse(field, value, QString::fromStdString(e.what()));
        }
        TextEdit edit(value.toStdString());
        valtocurr(edit, chdata, channel);
        return true;
    }
    if (key == "maximum") {
        // Called only for its refusals; the result is dropped. A negative number passes here and
        // is left to maximumKeyUp.
        number(field, value, true);
        TextEdit maximum(value.toStdString());
        // The text of VALUE must be made before maximumKeyUp runs, while the record still has its
        // old scale.
        TextEdit shownValue(currtoval(chdata, channel));
        try {
            maximumKeyUp(chdata, channel, maximum, shownValue, true);
        } catch (const AppError& e) {
            refuse(field, value, QString::fromStdString(e.what()));
        }
        return false;
    }
    if (key == "4-20ma") {
        // As the panel's switch, with the panel's texts of this record.
        TextEdit shownValue(currtoval(chdata, channel));
        TextEdit shownCurrent(wordtocurr(chdata, channel));
        // switchValue is evaluated before the call starts, so a word that is neither on nor off
        // fails with the record unchanged.
        fourToTwentyChange(chdata, channel, switchValue(field, value), hasFlag(rec, flagValueMode),
                           shownValue, shownCurrent);
        return true;
    }
    const std::pair<const char*, std::uint8_t> switches[] = {
        {"on", flagOn}, {"sweep", flagSweep}, {"valuemode", flagValueMode}};
    for (const auto& [name, bit] : switches)
        if (key == QLatin1String(name)) {
            setFlag(rec, bit, switchValue(field, value));
            return false;
        }
    if (key == "stype") {
        // toUInt clears ok for text, a minus sign or a number too large for it. The check against
        // 255 is needed as well: without it, 256 would be stored as 0 by the cast to one byte.
        bool ok = false;
        const uint n = value.toUInt(&ok);
        if (!ok || n > 255) refuse(field, value, QStringLiteral("a number from 0 to 255"));
        rec.stype = static_cast<std::uint8_t>(n);
        return false;
    }
    if (key == "swavef") {
        rec.swavef = listIndex(field, value, swavefTexts());
        return false;
    }
    if (key == "ulim") {
        rec.ulim = listIndex(field, value, ulimTexts());
        return false;
    }
    if (key == "name") {
        storeText(field, value, rec.name);
        return false;
    }
    if (key == "unit") {
        storeText(field, value, rec.unit);
        return false;
    }
    fail(exitUsage, QStringLiteral("unknown field \"%1\" (see 'ktrv2 set --help')").arg(field));
}

QString fieldHelp()
{
    QString swavef;
    for (const std::string& s : swavefTexts())
        swavef += QString::fromLatin1(s) + ", ";
    // Takes off the last ", ". With an empty list there is nothing to take off, and chop() leaves
    // the string empty.
    swavef.chop(2);
    return QStringLiteral(
               "Fields (names are not case-sensitive; numbers use '.' as decimal point):\n"
               "  current=MA        output current in mA, below 20.48 (also sent at once)\n"
               "  value=X           output as a value on the scale 0..MAXIMUM (also sent at once)\n"
               "  maximum=X         the scale's MAXIMUM; its decimals set the decimal point\n"
               "  usr1= usr2= preset= smax= smin=   in mA, below 20.48\n"
               "  4-20mA=on|off     the 4-20 mA scale (also sent at once)\n"
               "  on= sweep= valueMode=   on|off\n"
               "  stype=N           0 to 255\n"
               "  swavef=ENTRY      %1\n"
               "  ulim=ENTRY        0.5V to 25.0V in steps of 0.5, or \">25 V\"\n"
               "  name=TEXT unit=TEXT   up to 8 characters\n")
        .arg(swavef);
}

} // namespace ktrv2::line

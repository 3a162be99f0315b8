// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/recordtext.h"

#include <QJsonArray>

#include "channel/codepage.h"
#include "channel/convert.h"
#include "channel/texts.h"

namespace ktrv2::line {

// Puts one space between byte pairs before upper-casing, so the bytes 0x0d 0x2a give "0D 2A";
// empty input gives an empty string.
QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

namespace {

// Maps each byte to the one character with the same Latin-1 code. The size is passed along, so a
// NUL inside the string does not cut it short.
QString qs(const std::string& s)
{
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Makes a copy of the n bytes, so the result stays valid after the record it was read from has
// gone.
QByteArray bytesOf(const void* p, std::size_t n)
{
    return QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(n));
}

// A list entry as the combo box shows it: an index outside the list shows nothing.
QString entryText(const std::vector<std::string>& list, std::uint8_t index)
{
    return index < list.size() ? qs(list[index]) : QString();
}

QString switchText(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// Writes the stored value itself, not its panel text. The null raw value of a derived field would
// come out as 0 here, but fieldDifferences drops such fields before they arrive.
QString rawText(const QJsonValue& raw)
{
    if (raw.isString()) return raw.toString();
    if (raw.isBool()) return raw.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::number(raw.toInteger());
}

} // namespace

// Works on UTF-16 units, and units from 0xA0 up pass unchanged, so surrogate pairs stay whole. A
// tab becomes \x09, while a typed backslash followed by x09 becomes \\x09, which keeps the two
// apart.
QString visibleText(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
        else if (u == u'\\') // "\\x00" in the output: four characters, not a NUL
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

// Without a NUL all the bytes are used; a NUL in first place gives an empty name.
QString shownName(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    const qsizetype n = nul < 0 ? bytes.size() : nul;
    return fromAnsi(std::string_view(bytes.constData(), static_cast<std::size_t>(n)));
}

// Builds the same rows in the same order whatever the record holds. fieldDifferences pairs two of
// these lists by index, so a row must not be added or left out depending on a value.
std::vector<FieldView> recordFields(const TChData& chdata, int channel)
{
    const TChannelRecord& rec = channelAt(chdata, channel);
    const auto word = [](std::uint16_t w) { return QJsonValue(static_cast<int>(w)); };
    const auto flag = [&](std::uint8_t bit) { return hasFlag(rec, bit); };
    // The raw value covers the whole array, but the text ends at the first NUL. Two names can
    // therefore look alike and still count as different.
    const auto text = [](const ShortString8& s) {
        return std::pair{QJsonValue(hexOf(bytesOf(s.data(), s.size()))),
                         shownName(QByteArray::fromStdString(shortStringText(s)))};
    };
    const auto [nameRaw, nameText] = text(rec.name);
    const auto [unitRaw, unitText] = text(rec.unit);
    // Each row is key, label, raw value, text and the derived flag. MAXIMUM goes in as a decimal
    // string because many JSON readers hold numbers as doubles, which are exact only up to 2^53.
    // An index outside its list has an empty text, but its raw number still shows what is stored.
    return {
        {"valueMode", "Value mode", flag(flagValueMode), switchText(flag(flagValueMode)), false},
        {"4-20mA", "4-20mA", flag(flag4to20), switchText(flag(flag4to20)), false},
        {"sweep", "Sweep", flag(flagSweep), switchText(flag(flagSweep)), false},
        {"on", "ON", flag(flagOn), switchText(flag(flagOn)), false},
        {"usr1", "USR-1", word(rec.usr1), qs(currenttext(rec.usr1)), false},
        {"usr2", "USR-2", word(rec.usr2), qs(currenttext(rec.usr2)), false},
        {"preset", "PRESET", word(rec.preset), qs(currenttext(rec.preset)), false},
        {"smax", "SMAX", word(rec.smax), qs(wordtovalstr(chdata, channel, rec.smax)), false},
        {"smin", "SMIN", word(rec.smin), qs(wordtovalstr(chdata, channel, rec.smin)), false},
        {"stype", "STYPE", rec.stype, QString::number(rec.stype), false},
        {"swavef", "SWAVEF", rec.swavef, entryText(swavefTexts(), rec.swavef), false},
        {"name", "NAME", nameRaw, nameText, false},
        {"current", "CURRENT", word(rec.current), qs(currenttext(rec.current)), false},
        {"value", "VALUE", QJsonValue(), qs(currtoval(chdata, channel)), true},
        {"maximum", "MAXIMUM", QString::number(rec.maximum), qs(maximumtext(rec.maximum)), false},
        {"unit", "UNIT", unitRaw, unitText, false},
        {"ulim", "ULIM", rec.ulim, entryText(ulimTexts(), rec.ulim), false},
        {"dotpos", "decimal point", dotposOf(rec), QString::number(dotposOf(rec)), false},
        {"reserved1", "reserved byte 21", rec.reserved1, QString::number(rec.reserved1), false},
        {"reserved2", "reserved bytes 25-27", hexOf(bytesOf(rec.reserved2, 3)),
         hexOf(bytesOf(rec.reserved2, 3)), false},
    };
}

QJsonObject recordJson(const TChData& chdata, int channel)
{
    // QJsonObject keeps its keys sorted, so the panel's order is lost here; recordText keeps it.
    QJsonObject fields;
    for (const FieldView& f : recordFields(chdata, channel)) {
        QJsonObject field{{"text", f.text}};
        // A missing "raw" tells a reader that the field is computed and has no stored value.
        if (!f.derived) field.insert("raw", f.raw);
        fields.insert(f.key, field);
    }
    const TChannelRecord& rec = channelAt(chdata, channel);
    return {{"channel", channel}, {"record", hexOf(bytesOf(&rec, sizeof rec))}, {"fields", fields}};
}

QString recordText(const TChData& chdata, int channel)
{
    QString out = QStringLiteral("Channel %1\n").arg(channel);
    // The width of -22 pads the label on its right: "SMAX:" has 5 characters and gets 17 spaces,
    // so the texts line up in one column.
    for (const FieldView& f : recordFields(chdata, channel))
        out += QStringLiteral("  %1 %2\n")
                   .arg(f.label + QLatin1Char(':'), -22)
                   .arg(visibleText(f.text));
    return out;
}

std::vector<FieldDifference> fieldDifferences(const TChData& a, const TChData& b, int channel)
{
    const std::vector<FieldView> x = recordFields(a, channel);
    const std::vector<FieldView> y = recordFields(b, channel);
    std::vector<FieldDifference> out;
    for (std::size_t k = 0; k < x.size(); ++k) {
        // Raw values decide, not texts: two different indexes outside a list both show an empty
        // text, yet the records differ.
        if (x[k].derived || x[k].raw == y[k].raw) continue;
        out.push_back({channel, x[k].key, x[k].label, x[k].raw, y[k].raw, x[k].text, y[k].text});
    }
    return out;
}

QStringList recordDifferences(const TChData& sent, const TChData& got, int channel)
{
    QStringList out;
    // All five texts go in through one arg call, so a device name that happens to hold "%2" is not
    // taken for a placeholder.
    for (const FieldDifference& d : fieldDifferences(sent, got, channel))
        out += QStringLiteral("%1 (sent %2 \"%3\", device has %4 \"%5\")")
                   .arg(d.label, rawText(d.rawA), visibleText(d.textA), rawText(d.rawB),
                        visibleText(d.textB));
    return out;
}

} // namespace ktrv2::line

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Conversions between the record's fields and the texts of the panels. Plain C++:
// operations that act on an edit take the small NumEdit interface.
#include <cstdint>
#include <string>
#include <string_view>

#include "channel/record.h"

namespace ktrv2 {

enum class EditColor { White, Red };

// What a conversion needs of an edit box. Texts are one byte per character in the
// ANSI code page (channel/codepage.h).
// setText with the text already shown changes nothing and raises no change event.
class NumEdit {
public:
    virtual ~NumEdit() = default;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void setColor(EditColor color) = 0;
};

std::string currenttext(std::uint16_t word);   // width 6, 3 decimals
std::string maximumtext(std::int64_t maximum); // width 8, 8 decimals
std::string wordtocurr(const TChData& chdata, int channel);
std::uint16_t currtoword(std::uint16_t old, NumEdit& edit, double limit);
std::string wordtovalstr(const TChData& chdata, int channel, std::uint16_t word);
std::string currtoval(const TChData& chdata, int channel);
void valtocurr(NumEdit& edit, TChData& chdata, int channel);
// The current word for a value on the channel's scale, as valtocurr computes it; a
// MAXIMUM of 0 becomes 1 first. Only words below valueWordLimit are stored.
std::uint16_t valueword(TChannelRecord& rec, double value);
constexpr std::uint16_t valueWordLimit = 4096;
void inputdata(NumEdit& edit);
std::string formattx(std::string_view text);

constexpr double currentLimit = 20.48; // every currtoword call uses it

// The 4-20mA switch turned to `on`. In Value mode the value in valueEdit stays and
// the current follows the new scale (currentEdit shows it); otherwise the current
// stays and valueEdit shows the value on the new scale.
void fourToTwentyChange(TChData& chdata, int channel, bool on, bool valueMode, NumEdit& valueEdit,
                        NumEdit& currentEdit);

// Key release in a MAXIMUM edit: trims, and on Enter stores maximum and dotpos and
// rewrites the channel's VALUE edit. True when it stored them.
bool maximumKeyUp(TChData& chdata, int channel, NumEdit& maximumEdit, NumEdit& valueEdit,
                  bool enterKey);

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// An edit that, like the panel edits, ignores a write of the text it already shows;
// it counts only real changes.
#include <optional>
#include <string>

#include "channel/convert.h"

namespace ktrv2::test {

class FakeEdit : public NumEdit {
public:
    explicit FakeEdit(std::string text = {}) : shown(std::move(text)) {}
    std::string text() const override { return shown; }
    void setText(const std::string& text) override
    {
        if (text == shown) return;
        shown = text;
        ++changes;
    }
    void setColor(EditColor c) override { color = c; }

    std::string shown;
    int changes = 0;
    std::optional<EditColor> color;
};

} // namespace ktrv2::test

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Whatever is typed into a panel, at any speed, ends as a stored value, a colour or
// an error box: never a crash, never a word beyond what an entry can give.
#include <algorithm>
#include <optional>
#include <random>

#include "channel/convert.h"
#include "channel/number.h"
#include "panelfixture.h"

using namespace ktrv2;
using namespace ktrv2::test;

namespace {
bool isNumericEdit(const QString& name)
{
    static const QStringList numeric{"Edit1", "Edit2", "Edit3", "Edit4",
                                     "Edit5", "Edit8", "Edit9", "Edit10"};
    return numeric.contains(name);
}

// The colour that the text of a numeric edit must show; nullopt when the text's
// number is too large to judge (parsing it is an error of its own).
std::optional<EditColor> expectedColor(const std::string& text)
{
    try {
        const ParsedNumber n = parsenum(text);
        return n.valid && !(n.value < 0) ? EditColor::White : EditColor::Red;
    } catch (const AppError&) {
        return std::nullopt;
    }
}
} // namespace

class PanelInput : public PanelFixture {};

TEST_F(PanelInput, RandomTypingNeverBreaksThePanel)
{
    const QString alphabet =
        QString::fromUtf8("0123456789012345.....--+eeE  ,xZ\xC3\xA4\xE2\x82\xAC");
    const std::vector<std::string> knownErrors{
        "Range check error.", "Invalid floating point operation.", "Floating point overflow."};
    std::mt19937 rng(20240611);
    rec().maximum = maximumOf(100);
    redraw();

    std::vector<QWidget*> targets;
    for (Edit* e : panel.findChildren<Edit*>())
        targets.push_back(e);
    for (ComboBox* c : panel.findChildren<ComboBox*>())
        targets.push_back(c->lineEdit());

    for (int round = 0; round < 400; ++round) {
        if (rng() % 10 == 0) click(box(rng() % 2 ? "CheckBox1" : "CheckBox2"));
        QWidget* target = targets[rng() % targets.size()];
        if (!target->isEnabled()) continue;
        auto* line = static_cast<QLineEdit*>(target);
        if (rng() % 3 == 0) line->selectAll();
        QString text;
        for (unsigned n = rng() % 14; n > 0; --n)
            text += alphabet[static_cast<int>(rng() % alphabet.size())];
        if (rng() % 20 == 0) text = QString(400, QChar('9')); // beyond any double
        for (const QChar ch : text) {
            if (ch.unicode() < 128)
                QTest::keyClick(target, static_cast<char>(ch.unicode()));
            else // a key that is not on an ASCII keyboard
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
        }
        if (rng() % 2)
            QTest::keyClick(target, rng() % 2 ? Qt::Key_Return : Qt::Key_Enter,
                            rng() % 2 ? Qt::ShiftModifier : Qt::NoModifier);

        if (auto* e = qobject_cast<QLineEdit*>(target); e && isNumericEdit(e->objectName())) {
            auto* edit = static_cast<Edit*>(e);
            if (const auto want = expectedColor(edit->text())) {
                EXPECT_EQ(edit->color(), *want)
                    << edit->objectName().toStdString() << " '" << edit->text() << "'";
            }
        }
        for (const std::string& shown : errors.shown)
            EXPECT_NE(std::find(knownErrors.begin(), knownErrors.end(), shown), knownErrors.end())
                << shown;
        errors.shown.clear();
    }
    // Entries give at most 20.48 mA.
    for (std::uint16_t w :
         {rec().current, rec().usr1, rec().usr2, rec().preset, rec().smax, rec().smin})
        EXPECT_LE(w, 4096);
    EXPECT_LE(+rec().swavef, 11);
    EXPECT_LE(+rec().ulim, 50);
}

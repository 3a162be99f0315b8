// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// An editable drop-down list with its own selected index:
//  - the user picking an item selects it and runs onChange (through the boundary);
//  - stepping through the open list with the keys selects each row reached and runs
//    onChange once per change; the mouse hovering over the list only highlights;
//  - the user typing into the text field leaves no item selected (index -1) and runs
//    onChange;
//  - setItemIndex from code runs nothing; it shows the item's text, or an empty field
//    with no selection when the index has no item.
// Qt's completer and insert-on-Return are off, and neither Return nor leaving the
// text field picks an item whose text matches the typed one.
#include <QComboBox>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QAbstractItemView;

namespace ktrv2 {

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    // startText: what the text field shows before anything is selected.
    ComboBox(QWidget* parent, const QString& objectName, const QString& startText = {});

    // Texts are one byte per character in the ANSI code page (channel/codepage.h).
    void setItems(const std::vector<std::string>& items);
    std::string itemBytes(int index) const;
    void setItemBytes(int index, const std::string& text);
    int itemIndex() const { return itemIndex_; }
    void setItemIndex(int index);
    void setTextMaxLength(int length);
    std::string text() const; // the text field

    std::function<void()> onChange;

    void showPopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool listKeyPress(QKeyEvent* event);
    bool listEnter();
    void userPicked(int index);
    void userTyped();
    void showText(const QString& text);

    QAbstractItemView* list_ = nullptr; // the open list's view, made on first opening
    int itemIndex_ = -1;
    bool passingKeyToList_ = false;
};

} // namespace ktrv2

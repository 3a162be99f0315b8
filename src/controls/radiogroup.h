// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A captioned group of radio items laid out in columns, filled column by column.
// Nothing is selected at start (itemIndex -1). onClick runs, through the boundary,
// only when the user's mouse or keyboard changes the selection; choosing the item
// that is already selected runs nothing, and setItemIndex from code runs nothing.
// Each item may have a context menu of its own (onItemMenu).
#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>
#include <functional>
#include <vector>

class QRadioButton;

namespace ktrv2 {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(QWidget* parent, const QString& objectName, const QString& caption,
               const QStringList& items, int columns);

    int itemIndex() const { return itemIndex_; }
    void setItemIndex(int index); // -1 or an index without an item: no selection
    int count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* item(int index) const;

    std::function<void()> onClick;
    // An item's context menu was asked for (a right-click, the menu key, Shift+F10 on
    // the focused item) at a global position; runs through the boundary.
    std::function<void(int index, const QPoint& globalPos)> onItemMenu;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void userToggled(int index, bool checked);

    QButtonGroup group_;
    std::vector<QRadioButton*> buttons_;
    int itemIndex_ = -1;
};

} // namespace ktrv2

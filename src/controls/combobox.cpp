#include "controls/combobox.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include "controls/boundary.h"
#include "controls/keys.h"

namespace ktrv2 {

ComboBox::ComboBox(QWidget* parent, const QString& objectName, const QString& startText)
    : QComboBox(parent)
{
    setObjectName(objectName);
    setEditable(true);
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setEditText(startText);
    lineEdit()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, [this](int index) { userPicked(index); });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { userTyped(); });
}

void ComboBox::setItems(const std::vector<std::string>& items)
{
    const QSignalBlocker blocker(this);
    const QString shown = lineEdit()->text();
    clear();
    for (const auto& item : items)
        addItem(QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size())));
    // Filling an empty list makes Qt select the first item; keep our own selection.
    if (itemIndex_ >= 0 && itemIndex_ < count()) {
        setCurrentIndex(itemIndex_);
    } else {
        itemIndex_ = -1;
        setCurrentIndex(-1);
        setEditText(shown);
    }
}

void ComboBox::setItemIndex(int index)
{
    const QSignalBlocker blocker(this);
    if (index >= 0 && index < count()) {
        itemIndex_ = index;
        setCurrentIndex(index);
        setEditText(itemText(index));
    } else {
        itemIndex_ = -1;
        setCurrentIndex(-1);
        setEditText(QString());
    }
}

void ComboBox::setTextMaxLength(int length)
{
    lineEdit()->setMaxLength(length);
}

std::string ComboBox::text() const
{
    const QByteArray bytes = lineEdit()->text().toLatin1();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // Qt would pick an item whose text matches the typed text on Return; here the
    // typed text stays typed, with no item selected.
    if (watched == lineEdit() && event->type() == QEvent::KeyPress &&
        isEnterKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QComboBox::eventFilter(watched, event);
}

void ComboBox::userPicked(int index)
{
    itemIndex_ = index;
    if (index >= 0 && index < count() && lineEdit()->text() != itemText(index)) {
        const QSignalBlocker blocker(this);
        setEditText(itemText(index));
    }
    if (onChange) runUserAction(onChange);
}

void ComboBox::userTyped()
{
    itemIndex_ = -1;
    if (onChange) runUserAction(onChange);
}

} // namespace ktrv2

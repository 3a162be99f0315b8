#include "controls/edit.h"

#include <QKeyEvent>
#include <QPalette>
#include <QSignalBlocker>
#include <string_view>

#include "controls/boundary.h"

namespace ktrv2 {
namespace {
QColor baseColor(EditColor color)
{
    return color == EditColor::Red ? QColor(Qt::red) : QColor(Qt::white);
}
} // namespace

Edit::Edit(QWidget* parent, const QString& objectName) : QLineEdit(parent)
{
    setObjectName(objectName);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, baseColor(color_));
    setPalette(pal);
    // textEdited comes from the user only; program writes run onChange themselves.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (onChange) runUserAction(onChange);
    });
}

std::string Edit::text() const
{
    const QByteArray bytes = QLineEdit::text().toLatin1();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

void Edit::setText(const std::string& text)
{
    std::string_view bytes(text);
    if (const auto nul = bytes.find('\0'); nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    QString shown = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // QLineEdit cuts a text to its maximum length; compare with what it would show.
    if (shown.size() > maxLength()) shown.truncate(maxLength());
    if (shown == QLineEdit::text()) return;
    {
        const QSignalBlocker blocker(this);
        QLineEdit::setText(shown);
    }
    if (onChange) onChange();
}

void Edit::setColor(EditColor color)
{
    if (color == color_) return;
    color_ = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, baseColor(color));
    setPalette(pal);
}

void Edit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    if (event->isAutoRepeat() || !onKeyUp) return;
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    runUserAction([&] { onKeyUp(key, modifiers); });
}

} // namespace ktrv2

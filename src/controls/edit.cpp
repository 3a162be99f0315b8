#include "controls/edit.h"

#include <QKeyEvent>
#include <QPalette>
#include <QSignalBlocker>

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
    // QLineEdit cuts a text to its maximum length and can hold no NUL. A text that
    // differs from the shown one only behind a NUL still counts as a change: the
    // change handler then stores what the edit really holds (a record field with
    // NUL bytes comes back as the characters before the first one).
    QString full = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    if (full.size() > maxLength()) full.truncate(maxLength());
    if (full == QLineEdit::text()) return;
    QString shown = full;
    if (const qsizetype nul = shown.indexOf(QChar(u'\0')); nul >= 0) shown.truncate(nul);
    if (shown != QLineEdit::text()) {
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

#include "controls/label.h"

namespace ktrv2 {

Label::Label(QWidget* parent, const QString& objectName, const QString& caption)
    : QLabel(caption, parent)
{
    setObjectName(objectName);
    setTextFormat(Qt::PlainText);
}

void Label::setBytes(const std::string& text)
{
    setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace ktrv2

#include "controls/button.h"

#include "controls/boundary.h"

namespace ktrv2 {

Button::Button(QWidget* parent, const QString& objectName, const QString& caption)
    : QPushButton(caption, parent)
{
    setObjectName(objectName);
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick) runUserAction(onClick);
    });
}

} // namespace ktrv2

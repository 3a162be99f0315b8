#pragma once
// A push button whose click runs onClick through the user-action boundary.
#include <QPushButton>
#include <functional>

namespace ktrv2 {

class Button : public QPushButton {
    Q_OBJECT
public:
    Button(QWidget* parent, const QString& objectName, const QString& caption);

    std::function<void()> onClick;
};

} // namespace ktrv2

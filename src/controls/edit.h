#pragma once
// A one-line edit box with the program's event rules:
//  - setText from code changes the box only when the text differs from what it shows;
//    then onChange runs at once, as a plain nested call (Qt's signals stay blocked);
//  - the user's typing runs onChange through the user-action boundary;
//  - releasing a key (auto-repeat ignored) runs onKeyUp through the boundary.
// Texts are one byte per character (Latin-1); a NUL ends the text, as an edit box
// cannot hold one.
#include <QLineEdit>
#include <functional>
#include <string>

#include "channel/convert.h"

namespace ktrv2 {

class Edit : public QLineEdit, public NumEdit {
    Q_OBJECT
public:
    Edit(QWidget* parent, const QString& objectName);

    // NumEdit
    std::string text() const override;
    void setText(const std::string& text) override;
    void setColor(EditColor color) override;

    EditColor color() const { return color_; }

    std::function<void()> onChange;
    std::function<void(int qtKey, Qt::KeyboardModifiers modifiers)> onKeyUp;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    EditColor color_ = EditColor::White;
};

} // namespace ktrv2

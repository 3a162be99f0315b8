#pragma once
// A static text. Texts from the device are one byte per character (Latin-1).
#include <QLabel>
#include <string>

namespace ktrv2 {

class Label : public QLabel {
    Q_OBJECT
public:
    Label(QWidget* parent, const QString& objectName, const QString& caption = {});

    void setBytes(const std::string& text); // Latin-1, shown as plain text
};

} // namespace ktrv2

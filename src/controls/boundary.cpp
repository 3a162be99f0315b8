#include "controls/boundary.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

namespace ktrv2 {
namespace {
ErrorBox& errorBox()
{
    static ErrorBox box;
    return box;
}

void showModal(const std::string& text)
{
    if (!QApplication::instance()) return;
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
} // namespace

std::string errorBoxText(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void setErrorBox(ErrorBox box) { errorBox() = std::move(box); }

void showErrorBox(const std::string& message)
{
    const std::string text = errorBoxText(message);
    if (errorBox())
        errorBox()(text);
    else
        showModal(text);
}

void runUserAction(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& e) {
        try { showErrorBox(e.what()); } catch (...) {}
    } catch (...) {
        try { showErrorBox("Unknown error"); } catch (...) {}
    }
}

} // namespace ktrv2

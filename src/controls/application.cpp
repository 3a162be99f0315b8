#include "controls/application.h"

#include <QMessageBox>
#include <exception>

#include "controls/boundary.h"
#include "controls/fonts.h"
#include "controls/panelstyle.h"

namespace ktrv2 {

void showModalErrorBox(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setStyle(new PanelStyle); // the platform's style, its line edit panels copied
    // The window's face for the boxes and dialogs too: a line edit lays out its first
    // text in the application's font before it takes its own, and with one face for
    // both the system's default face is never loaded.
    setFont(windowFont());
    setModalErrorBox(showModalErrorBox);
}

GuardedApplication::~GuardedApplication()
{
    setModalErrorBox({});
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        try {
            showErrorBox(e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            showErrorBox("Unknown error");
        } catch (...) {
        }
    }
    return false;
}

} // namespace ktrv2

#include "controls/application.h"

#include <exception>

#include "controls/boundary.h"

namespace ktrv2 {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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

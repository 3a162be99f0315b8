#pragma once
// The application object. Every user action already goes through runUserAction;
// notify() is the last guard for anything that escapes anyway, so that no exception
// ever leaves the event loop.
#include <QApplication>

namespace ktrv2 {

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace ktrv2

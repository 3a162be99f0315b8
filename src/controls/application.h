#pragma once
// The application object. Every user action already goes through runUserAction;
// notify() is the last guard for anything that escapes anyway, so that no exception
// ever leaves the event loop.
#include <QApplication>
#include <string>

namespace ktrv2 {

// The application's error box: the text, the application's title, the error icon and
// one OK button, modal.
void showModalErrorBox(const std::string& text);

class GuardedApplication : public QApplication {
public:
    // Installs the modal error box for its lifetime.
    GuardedApplication(int& argc, char** argv);
    ~GuardedApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace ktrv2

#pragma once
// The application object. Every user action already goes through runUserAction;
// notify() is the last guard for anything that escapes anyway, so that no exception
// ever leaves the event loop.
#include <QApplication>
#include <string>
#include <thread>

namespace ktrv2 {

// The application's error box: the text, the application's title, the error icon and
// one OK button, modal.
void showModalErrorBox(const std::string& text);

// Loads the system's font configuration, and finds the window's faces in it, on a
// second thread. Reading it is the largest single cost of a start, and none of it
// needs the display connection that the application object makes meanwhile; with a
// second core the two overlap.
class FontConfigWarmup {
protected:
    FontConfigWarmup();
    ~FontConfigWarmup();
    FontConfigWarmup(const FontConfigWarmup&) = delete;
    FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;
    // Returns once the configuration is loaded (at once where nothing was started).
    void awaitFontConfig();

private:
    std::thread thread_;
};

// The warm-up is the first base: it starts before the application object connects to
// the display.
class GuardedApplication : private FontConfigWarmup, public QApplication {
public:
    // Installs the modal error box for its lifetime.
    GuardedApplication(int& argc, char** argv);
    ~GuardedApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace ktrv2

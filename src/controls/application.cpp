#include "controls/application.h"

#include <QMessageBox>
#include <exception>
#include <system_error>

#include "controls/boundary.h"
#include "controls/fonts.h"
#include "controls/panelstyle.h"

#ifdef KTRV2_FONTCONFIG_WARMUP
#include <fontconfig/fontconfig.h>
#endif

namespace ktrv2 {

void showModalErrorBox(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

FontConfigWarmup::FontConfigWarmup()
{
#ifdef KTRV2_FONTCONFIG_WARMUP
    // Loading is safe from any thread; should Qt get there first, the loser's copy is
    // dropped. A thread that cannot be started just leaves the work to Qt.
    try {
        thread_ = std::thread([] {
            FcInit();
            resolveFaces();
        });
    } catch (const std::system_error&) {
    }
#endif
}

FontConfigWarmup::~FontConfigWarmup()
{
    awaitFontConfig();
}

void FontConfigWarmup::awaitFontConfig()
{
    if (thread_.joinable()) thread_.join();
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    awaitFontConfig();        // the fonts below need it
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

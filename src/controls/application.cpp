#include "controls/application.h"

#include <QMessageBox>
#include <exception>
#include <system_error>

#include "controls/boundary.h"
#include "controls/fonts.h"
#include "controls/panelstyle.h"

#ifdef KTRV2_FONTCONFIG_WARMUP
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <locale.h>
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
    // While connecting, Qt (or a theme plug-in) removes the launcher's start-up token
    // from the environment, and the environment must not change while another thread
    // reads it, as fontconfig does. Where such a token is set, Qt loads the fonts itself.
    if (std::getenv("DESKTOP_STARTUP_ID") || std::getenv("XDG_ACTIVATION_TOKEN")) return;
    // A thread that cannot be started leaves the work to Qt too.
    try {
        thread_ = std::thread([] {
            // The application object sets the process's locale meanwhile; this thread
            // reads numbers in the configuration under a locale of its own instead.
            const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
            if (c) uselocale(c);
            // Loading is safe beside any other fontconfig call: should two threads
            // load at once, one copy is dropped.
            FcInit();
            resolveFaces();
            if (c) {
                uselocale(LC_GLOBAL_LOCALE);
                freelocale(c);
            }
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

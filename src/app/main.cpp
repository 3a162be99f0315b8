// Start-up: read the command line, build the window, run the message loop.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <memory>

#include "app/commandline.h"
#include "app/tform1.h"
#include "controls/application.h"
#include "controls/fonts.h"
#include "serial/qtserialcomm.h"
#ifdef KTRV2_WITH_SIMULATOR
#include "simulator/simulateddevice.h"
#endif

using namespace ktrv2;

int main(int argc, char** argv)
{
    // A file size limit makes a save fail with "Disk full" instead of ending the
    // program with a signal.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif

    CommandLine line;
    {
        // Parsed before any window system is touched, so --help and --version work
        // without a display.
        const QCoreApplication probe(argc, argv);
        const CommandLineOutcome outcome =
            parseCommandLine(QCoreApplication::arguments(), QStringLiteral(KTRV2_VERSION), line);
        std::fputs(outcome.out.toLocal8Bit().constData(), stdout);
        std::fputs(outcome.err.toLocal8Bit().constData(), stderr);
        if (!outcome.run) return outcome.exitCode;
    }

    GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KTRV2_VERSION));
    installFontSubstitutions();

#ifdef KTRV2_WITH_SIMULATOR
    std::unique_ptr<sim::SimulatedDevice> device;
    if (line.simulate) {
        device = std::make_unique<sim::SimulatedDevice>();
        QString error;
        if (!device->start(&error)) {
            std::fprintf(stderr, "%s: cannot start the simulated device: %s\n", argv[0],
                         error.toLocal8Bit().constData());
            return 1;
        }
        line.ports.map(1, device->devicePath());
    }
#else
    if (line.simulate) {
        // The simulated device lives on a pseudo-terminal, which this system lacks.
        std::fprintf(stderr, "%s: --simulate is not available on this system\n", argv[0]);
        return 2;
    }
#endif

    QtSerialComm port;
    port.setPortMap(line.ports);

    TForm1 form(port);
    form.placeOnScreen();
    form.show();
    return QApplication::exec();
}

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up: read the command line, build the window, run the message loop.
#include <QApplication>
#include <QSettings>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>

#include "app/commandline.h"
#include "app/mainwindow.h"
#include "app/tracestart.h"
#include "controls/application.h"
#include "serial/deviceport.h"
#include "serial/portlist.h"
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
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, settingsOrganization(),
                           settingsApplication());
        loadRememberedPorts(settings, line.ports);
        const CommandLineOutcome outcome =
            parseCommandLine(QCoreApplication::arguments(), QStringLiteral(KTRV2_VERSION), line);
        std::fputs(outcome.out.toLocal8Bit().constData(), stdout);
        std::fputs(outcome.err.toLocal8Bit().constData(), stderr);
        if (!outcome.run) return outcome.exitCode;
        if (line.portsGiven) {
            const QString error = rememberPorts(settings, line.ports);
            if (!error.isEmpty())
                std::fprintf(stderr, "%s: the port mappings are not remembered: %s\n", argv[0],
                             error.toLocal8Bit().constData());
        }
        if (line.listPorts) {
            const QStringList ports = listPortLines(stdoutPortLayout());
            for (const QString& port : ports)
                std::printf("%s\n", port.toLocal8Bit().constData());
            if (ports.isEmpty()) std::fprintf(stderr, "%s: no serial ports found\n", argv[0]);
            return 0;
        }
    }

    GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KTRV2_VERSION));
    // Lets the desktop match the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ktrv2.setup"));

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

    std::unique_ptr<Trace> trace; // outlives the port, which notes its closing there
    DevicePort port;

    TForm1 form(port);
    form.setPortMap(line.ports);
    form.setReconnect(line.reconnect);
    // A path chosen in the window is remembered as one given with --port.
    form.onPortMapChanged = [&argv](const PortMap& map) {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, settingsOrganization(),
                           settingsApplication());
        const QString error = rememberPorts(settings, map);
        if (!error.isEmpty())
            std::fprintf(stderr, "%s: the port mappings are not remembered: %s\n", argv[0],
                         error.toLocal8Bit().constData());
    };
    form.placeOnScreen();
    form.show();
    // With the window on screen, so that a file that cannot be written is told in the
    // error box over it; the port opens only later, at the user's choice.
    trace = startTrace(line.trace);
    port.setTrace(trace.get());
    // Once the window is up, so that an error box about the file comes over it.
    QTimer::singleShot(0, &form, [&form, &line] { loadFileArgument(*form.programGroup(), line); });
    return QApplication::exec();
}

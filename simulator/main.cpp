// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ktrv2-sim: a simulated KT-RV2 on a pseudo-terminal, for trying the setup
// program and for tests without hardware. Prints the device path and runs until
// it is stopped (SIGINT, SIGTERM).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "simulator/simulateddevice.h"

namespace {

// Runs the simulated device as a command-line program: it reads the options, sets the device up,
// opens the pseudo-terminal, makes the link if one is wanted, prints the path and then sits in the
// Qt event loop. Settings go in before start(), while the link and the printed path come after it,
// since the path exists only then. SIGINT and SIGTERM reach the loop through the socket pair in
// signalPipe, so that the clean-up after exec() still runs. Bad options return 2, a failed set-up
// returns 1.
const char* const helpText = R"(Usage: ktrv2-sim [options]

A simulated KT-RV2 current generator on a pseudo-terminal. Prints the path of
the serial device to open (first line of standard output) and answers there at
9600 baud, 8N1, until stopped with SIGINT or SIGTERM.

Options:
  --link PATH          also make PATH a symbolic link to the device (an existing
                       link there is replaced; removed again on exit)
  --paced              send replies at the 9600-baud line rate (1.0417 ms a byte)
                       and answer only once the command's last byte would have
                       arrived on a real line
  --fault NAME         fault in every reply: none (default), no-answer,
                       wrong-last-byte (last byte 0x0A), stray-byte (a 0x00 before
                       the reply), split (the reply in chunks, see below)
  --dump-apart         "!D" answers the records the device held at start, whatever
                       "!C" and "!I" change since (a unit whose program dump
                       differs from its live channels)
  --chunk N            split: bytes per chunk (default 20)
  --pause MS           split: pause between chunks in ms (default 100)
  -h, --help           this text

Commands (every frame starts with "!" and a letter and ends with CR; frames are
taken by their length, so CR may occur inside raw fields; bytes before a "!"
and frames with a wrong last byte are skipped; a frame left unfinished for
500 ms is dropped):
  !R c CR        c = "0".."3": answers "#C", c, the channel's 46-byte record, CR
                 (50 bytes)
  !I c f hhhh CR sets channel c's flags byte to f and its current word to the
                 four hex digits hhhh; no answer
  !C c rec CR    stores the 46-byte record rec as channel c; no answer
  !S n name CR   names the current program (n raw name bytes, the first 16 kept)
  !W s CR        stores the current program and its name in slot s (raw byte
                 0..19) and selects that slot
  !P s CR        selects slot s and loads its program and name as the current
                 program
  !D CR          answers "#D", the 184 bytes of the current program's four
                 records (with --dump-apart: those held at start), the program name as a length byte and 16 bytes
                 (zero-filled), the selected slot number, CR (205 bytes)
  !N CR          answers "#N", then for each of the 20 slots its name as a
                 length byte and 16 bytes (zero-filled), then CR (343 bytes)
  !O CR          resets the over-voltage condition; no answer
  !V CR          answers with the version text "KT-RV2 simulator V1.00" (no
                 terminator)
Commands with a channel digit outside "0".."3", a slot above 19 or hex digits
that do not parse are ignored.
)";

// Shared by the handler and main() because a signal handler is passed no context: onSignal()
// writes to [1], the notifier watches [0]. main() fills both before it installs the handler.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls are not allowed, so it does nothing but write(), which is
// async-signal-safe; quitting happens later, in the event loop.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ktrv2-sim"));

    QCommandLineParser parser;
    // The descriptions only repeat the names because --help prints helpText, not a text made by
    // the parser; a new option must be described there by hand.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("help"));
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("link"),
                                  QStringLiteral("PATH"));
    const QCommandLineOption paced(QStringLiteral("paced"), QStringLiteral("paced"));
    const QCommandLineOption fault(QStringLiteral("fault"), QStringLiteral("fault"),
                                   QStringLiteral("NAME"));
    const QCommandLineOption chunk(QStringLiteral("chunk"), QStringLiteral("chunk"),
                                   QStringLiteral("N"));
    const QCommandLineOption pause(QStringLiteral("pause"), QStringLiteral("pause"),
                                   QStringLiteral("MS"));
    const QCommandLineOption dumpApart(QStringLiteral("dump-apart"), QStringLiteral("dump-apart"));
    parser.addOptions({help, link, paced, fault, chunk, pause, dumpApart});
    // parse() only reports an error, where process() would print it and exit by itself with its
    // own code.
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "ktrv2-sim: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(helpText, stdout);
        return 0;
    }

    ktrv2::sim::SimulatedDevice device;
    device.setPaced(parser.isSet(paced));
    // The constructor has already filled the channels, and no command can arrive before start(),
    // so this copy holds the records as they are at start.
    if (parser.isSet(dumpApart)) device.dump = device.program.channels;
    if (parser.isSet(fault)) {
        ktrv2::sim::Fault f;
        if (!ktrv2::sim::parseFault(parser.value(fault), f)) {
            std::fprintf(stderr, "ktrv2-sim: unknown fault \"%s\"\n",
                         qPrintable(parser.value(fault)));
            return 2;
        }
        device.setFault(f);
    }
    // Both start as true so that an option not given passes the check below with its default.
    // "--chunk 5x" turns okChunk false, "--chunk 0" fails the range test, "--pause 0" is accepted.
    bool okChunk = true;
    bool okPause = true;
    const int chunkBytes = parser.isSet(chunk) ? parser.value(chunk).toInt(&okChunk) : 20;
    const int pauseMs = parser.isSet(pause) ? parser.value(pause).toInt(&okPause) : 100;
    // setSplit() would quietly raise such values to 1 and 0; here they are refused, so that a
    // typing error is noticed.
    if (!okChunk || !okPause || chunkBytes < 1 || pauseMs < 0) {
        std::fprintf(
            stderr, "ktrv2-sim: --chunk needs a number of at least 1, --pause one of at least 0\n");
        return 2;
    }
    device.setSplit(chunkBytes, pauseMs);

    QString error;
    if (!device.start(&error)) {
        std::fprintf(stderr, "ktrv2-sim: %s\n", qPrintable(error));
        return 1;
    }
    const QString linkPath = parser.value(link);
    if (!linkPath.isEmpty()) {
        const QFileInfo existing(linkPath);
        if (existing.exists() && !existing.isSymLink()) {
            std::fprintf(stderr, "ktrv2-sim: %s exists and is not a symbolic link\n",
                         qPrintable(linkPath));
            return 1;
        }
        // A link whose target is gone, such as an old pseudo-terminal, gives exists() false but
        // isSymLink() true, so it is replaced as well. It has to go first because QFile::link()
        // does not overwrite.
        if (existing.isSymLink()) QFile::remove(linkPath);
        if (!QFile::link(device.devicePath(), linkPath)) {
            std::fprintf(stderr, "ktrv2-sim: cannot make the link %s\n", qPrintable(linkPath));
            return 1;
        }
    }

    // Signals end the event loop through a socket, so that the link is removed
    // and the pseudo-terminal closed in order.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return 1;
    QSocketNotifier quitter(static_cast<qintptr>(signalPipe[0]), QSocketNotifier::Read);
    QObject::connect(&quitter, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // Installed once the sockets and the notifier are ready, and before the path is printed, so
    // that whoever reads the path can stop the program in order from then on.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    std::printf("%s\n", qPrintable(device.devicePath()));
    // Output to a pipe is buffered in blocks; without the flush a program waiting for the path
    // would not see it while the event loop runs.
    std::fflush(stdout);
    const int rc = app.exec();
    device.stop();
    if (!linkPath.isEmpty()) QFile::remove(linkPath);
    return rc;
}

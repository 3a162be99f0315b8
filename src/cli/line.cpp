// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/line.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QSize>
#include <QTimer>
#include <algorithm>
#include <map>

#include "line/compare.h"
#include "line/interrupt.h"
#include "line/journal.h"
#include "line/recordtext.h"
#include "line/report.h"
#include "line/run.h"

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace ktrv2::cli {

using namespace line;

namespace {

// The terminal's columns and rows.
QSize terminalSize()
{
#ifdef Q_OS_UNIX
    // The call fails when standard output is no terminal, and a terminal may report a size of 0.
    // Both cases fall back to 80 by 24, so the layout never works with zero rows or columns.
    winsize w{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0)
        return {w.ws_col, w.ws_row};
#endif
    return {80, 24};
}

// What a finished unit prints, and the live lines of those still running.
class Board {
public:
    // Keeps plain pointers to the units, which must outlive the board. The port column is as wide
    // as the longest port name, measured in its visible form because that is what gets printed.
    // The screen size is read once, so a later resize is not followed.
    Board(const std::vector<Unit*>& units, const Options& options, Output out, bool live)
        : units_(units), json_(options.json), out_(std::move(out)), live_(live)
    {
        for (const Unit* u : units_)
            portWidth_ = std::max(portWidth_, static_cast<int>(visibleText(u->port).size()));
        if (!live_) return;
        screen_ = terminalSize();
        QObject::connect(&tick_, &QTimer::timeout, [this] { draw({}); });
    }

    // The units have started: their live lines from now on.
    void start()
    {
        if (!live_) return;
        tick_.start(100);
        draw({});
    }

    // The finished unit's lines take the place of the live block, which is drawn again below them.
    void finished(const Unit& unit) { draw(unitLines(unit)); }

    // The timer stops first, so no tick can bring the live lines back after they have been erased
    // for the summary.
    void end(const QString& summary)
    {
        tick_.stop();
        draw(summary, false);
    }

private:
    // Gives either one JSON object on a line of its own or the text form: a line with port, result
    // and time, then further message lines and the command's own output.
    QString unitLines(const Unit& u) const
    {
        const double seconds = static_cast<double>(u.elapsedMs) / 1000.0;
        if (json_) {
            QJsonObject line{{"port", u.port},
                             {"serial", u.serial},
                             {"result", u.result()},
                             {"error", u.failure ? u.failure->message : QString()}};
            // insert() replaces a key that is already there, so an entry of the fate wins over one
            // of the same name set above.
            const QJsonObject fate = u.fate.json();
            for (auto it = fate.begin(); it != fate.end(); ++it)
                line.insert(it.key(), it.value());
            if (!u.json.isEmpty()) line.insert("output", u.json);
            if (!u.differences.empty()) line.insert("differences", differencesJson(u.differences));
            return QString::fromUtf8(jsonWithSeconds(line, u.elapsedMs)) + QLatin1Char('\n');
        }
        // The port by the text rule, also inside the message: a line feed in its
        // name must not split the unit's line.
        const QString port = visibleText(u.port);
        QString message = u.failure ? u.failure->message : QString();
        if (port != u.port) message.replace(u.port, port);
        // Negative widths align to the left. The 11 columns hold the longest result,
        // "interrupted"; 1500 ms prints as " 1.50 s".
        QString text = QStringLiteral("%1  %2  %3 s")
                           .arg(port, -portWidth_)
                           .arg(u.result(), -11)
                           .arg(seconds, 5, 'f', 2);
        // Only the first line of the message stays beside the result, so the columns of the units
        // remain readable; the rest follows below.
        if (u.failure) text += QStringLiteral("  ") + message.section('\n', 0, 0);
        // After an error the fate stands in brackets, to keep it apart from the message before it.
        if (u.tells())
            text +=
                (u.failure ? QStringLiteral(" [%1]") : QStringLiteral("  %1")).arg(u.fateText());
        if (u.failure)
            for (const QString& line : message.section('\n', 1).split('\n', Qt::SkipEmptyParts))
                text += QLatin1Char('\n') + line;
        text += QLatin1Char('\n');
        // What a single run prints, below its unit's line.
        for (const QString& line : u.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            text += QStringLiteral("  ") + line + QLatin1Char('\n');
        return text;
    }

    QString statusLine(const Unit& u) const
    {
        QString doing = QStringLiteral("opening");
        // An open device with no awaited answer counts as writing; without an open device the unit
        // is still shown as opening.
        if (u.device && u.device->isOpen()) {
            const QString awaited = u.device->awaited();
            doing = awaited.isEmpty() ? QStringLiteral("writing")
                                      : QStringLiteral("waiting for the answer to ") + awaited;
        }
        // A clock that has not been started has no elapsed time to give, so the line shows 0.0 s.
        const qint64 ms = u.clock.isValid() ? u.clock.elapsed() : 0;
        const QString line = QStringLiteral("%1  running  %2 s  %3")
                                 .arg(visibleText(u.port), -portWidth_)
                                 .arg(static_cast<double>(ms) / 1000.0, 5, 'f', 1)
                                 .arg(doing);
        // A line that wraps would take two rows, and the next redraw would miss one.
        return line.left(std::max(1, screen_.width() - 1));
    }

    // Prints `above` where the live lines were, then the live lines again below it.
    void draw(const QString& above, bool again = true)
    {
        // Without a terminal no cursor codes may reach the output; only finished text is passed
        // on, and an empty text prints nothing.
        if (!live_) {
            if (!above.isEmpty()) out_(above);
            return;
        }
        QString text;
        // Moves the cursor up over the live lines, returns to the first column and erases to the
        // end of the screen. drawn_ must therefore equal the rows printed last time, or finished
        // lines would be erased or old live ones left behind.
        if (drawn_ > 0) text += QStringLiteral("\x1b[%1A\r\x1b[J").arg(drawn_);
        text += above;
        drawn_ = 0;
        if (again) {
            // The cursor cannot go up beyond the top of the screen: what does not
            // fit is counted on the last line.
            const int room = std::max(1, screen_.height() - 2);
            int running = 0;
            for (const Unit* u : units_) {
                if (u->finished) continue;
                // Units beyond the room are still counted, for the line that sums them up.
                if (++running > room) continue;
                text += statusLine(*u) + QLatin1Char('\n');
                ++drawn_;
            }
            if (running > room) {
                text += QStringLiteral("... and %1 more running\n").arg(running - room);
                ++drawn_;
            }
        }
        // Erasing and redrawing go out as one text, so the two steps are not split over separate
        // calls.
        out_(text);
    }

    std::vector<Unit*> units_;
    bool json_;
    Output out_;
    bool live_;
    int portWidth_ = 0;
    QSize screen_{80, 24};
    int drawn_ = 0; // live lines on the screen
    QTimer tick_;
};

// Counts units by their result word. Looking up a word that did not occur yields 0, so ok and
// failed are printed in any case, the others only when present: "5 units: 3 ok, 1 failed, 1
// differ".
QString summary(const std::vector<Unit*>& units)
{
    std::map<QString, int> count;
    for (const Unit* u : units)
        ++count[u->result()];
    QString text = QStringLiteral("%1 units: %2 ok, %3 failed")
                       .arg(units.size())
                       .arg(count[QStringLiteral("ok")])
                       .arg(count[QStringLiteral("failed")]);
    if (const int differ = count[QStringLiteral("differs")]; differ > 0)
        text += QStringLiteral(", %1 differ").arg(differ);
    if (const int stopped = count[QStringLiteral("interrupted")]; stopped > 0)
        text += QStringLiteral(", %1 interrupted").arg(stopped);
    return text + QLatin1Char('\n');
}

} // namespace

bool outputIsTerminal()
{
#ifdef Q_OS_UNIX
    // The live lines need cursor codes, so an unset TERM or "dumb" counts as no terminal even when
    // isatty() agrees.
    const QByteArray term = qgetenv("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && !term.isEmpty() && term != "dumb";
#else
    return false;
#endif
}

int runLine(const QString& command, const QStringList& args, const Options& options,
            const Output& out, const Output& err, bool live)
{
    const Plan plan = planCommand(command, args, options);
    if (!plan.device) {
        // Two files: nothing to do on any port.
        runCommand(command, args, options, out, err);
        return 0;
    }

    // owned keeps the units alive for the whole run; the board, the callback and the report use
    // only plain pointers to them. It is declared before them and so destroyed after them.
    const std::vector<std::unique_ptr<Unit>> owned = makeUnits(plan, options);
    std::vector<Unit*> units;
    units.reserve(owned.size());
    for (const auto& u : owned)
        units.push_back(u.get());

    Journal journal;
    // The journal comes before startUnits(): if it cannot be written, the Failure leaves here with
    // no unit started.
    if (!options.report.isEmpty()) beginJournal(journal, options, err, units);

    Board board(units, options, out, live);
    QEventLoop loop;
    // Counts the units still without a result; the callback of the last one quits the loop. The
    // callback holds references to these locals, so they must stay in place until exec() returns.
    std::size_t left = units.size();
    startUnits(units, plan, options, [&board, &loop, &left](Unit& u) {
        board.finished(u);
        if (--left == 0) loop.quit();
    });
    board.start();
    loop.exec();
    // JSON output gets no summary, which would be a line of plain text among the objects; the live
    // lines are still removed.
    board.end(options.json ? QString() : summary(units));

    int code = lineExitCode(units);
    if (!options.report.isEmpty()) {
        const QString error = finishReport(journal, options.report, options.commandLine,
                                           std::vector<const Unit*>(units.begin(), units.end()));
        if (!error.isEmpty()) {
            err(QStringLiteral("ktrv2: %1\n").arg(error));
            // A failed report raises the code to at least exitDevice but never lowers a higher one
            // from the units.
            code = std::max(code, exitDevice);
        }
    }
    // Checked last, so an interrupted run still finishes its report; its exit code then replaces
    // the one from the units.
    if (interrupted()) {
        err(QStringLiteral("ktrv2: stopped by %1\n").arg(interruptionName()));
        return interruptedExitCode();
    }
    return code;
}

} // namespace ktrv2::cli

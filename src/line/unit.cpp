// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/unit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>

#include "line/interrupt.h"
#include "line/journal.h"

namespace ktrv2::line {

namespace {

// "channel 2", "channels 0-3", "channels 0, 2"; without the word with `bare`.
QString channelsText(const QList<int>& channels, bool bare = false)
{
    // Sorts a copy, so the order in which channels were handled does not matter: 3, 0, 1, 2 reads
    // as "0-3".
    QList<int> sorted = channels;
    std::sort(sorted.begin(), sorted.end());
    // A single channel is no run, or channel 2 would read "2-2". One gap or repeat breaks the run
    // and the numbers are listed instead.
    bool run = sorted.size() > 1;
    for (qsizetype k = 1; k < sorted.size(); ++k)
        run = run && sorted[k] == sorted[k - 1] + 1;
    QStringList numbers;
    for (int ch : sorted)
        numbers += QString::number(ch);
    QString list = run ? QStringLiteral("%1-%2").arg(sorted.front()).arg(sorted.back())
                       : numbers.join(QStringLiteral(", "));
    if (bare) return list;
    return (sorted.size() == 1 ? QStringLiteral("channel ") : QStringLiteral("channels ")) + list;
}

QJsonArray channelsJson(const QList<int>& channels)
{
    QJsonArray list;
    for (int ch : channels)
        list.append(ch);
    return list;
}

} // namespace

// Builds the text from what has been recorded so far, so it also holds for a unit that ended
// midway. With channels 0 to 3 planned and 0 and 1 written it gives "partly written: channels 0-1
// of 0-3".
QString Fate::deviceText() const
{
    QStringList parts;
    if (!written.isEmpty()) {
        QList<int> rest = planned;
        for (int ch : written)
            rest.removeAll(ch);
        const QString word = sentOnly ? QStringLiteral("sent") : QStringLiteral("written");
        parts += rest.isEmpty()
                     ? QStringLiteral("%1: %2").arg(word, channelsText(written))
                     : QStringLiteral("partly %1: %2 of %3")
                           .arg(word, channelsText(written), channelsText(planned, true));
    }
    if (!verified.isEmpty()) parts += QStringLiteral("verified: ") + channelsText(verified);
    parts += changes;
    if (!parts.isEmpty()) return parts.join(QStringLiteral("; "));
    // Reached only when nothing was written, verified or changed, so a backup is the most that can
    // have happened.
    return backup.isEmpty() ? QStringLiteral("not touched") : QStringLiteral("backed up");
}

QJsonObject Fate::json() const
{
    // One list serves both "written" and "sent": sentOnly decides which key gets the channels, and
    // the other stays empty.
    return {{"step", step},
            {"device", deviceText()},
            {"backup", backup},
            {"planned", channelsJson(planned)},
            {"written", channelsJson(sentOnly ? QList<int>() : written)},
            {"sent", channelsJson(sentOnly ? written : QList<int>())},
            {"verified", channelsJson(verified)},
            {"changes", QJsonArray::fromStringList(changes)}};
}

void Unit::begin(const QString& step)
{
    fate.step = step; // an interrupted unit names the step it did not begin
    // Listeners hear of the step before the interrupt check, so they also see a step that is then
    // refused.
    if (stepped) stepped(*this);
    // Thrown before the journal is told, so the journal gets no entry for a step that did not
    // begin.
    if (interrupted()) throw Interrupted{};
    if (journal) journal->begin(*this);
}

bool Unit::tells() const
{
    // A verification or a backup alone does not count here, as neither changes the device.
    return failure || stopped || !fate.written.isEmpty() || !fate.changes.isEmpty();
}

QString Unit::fateText() const
{
    QStringList parts;
    // "at" means the step was under way and "before" that it had not begun, as in "before open;
    // not touched".
    if (stopped)
        parts += (stoppedAt ? QStringLiteral("at ") : QStringLiteral("before ")) + fate.step;
    else if (failure && !fate.step.isEmpty())
        parts += QStringLiteral("at ") + fate.step;
    parts += fate.deviceText();
    if (!fate.backup.isEmpty()) parts += QStringLiteral("backup: ") + fate.backup;
    return parts.join(QStringLiteral("; "));
}

QString Unit::portName() const
{
    // "/dev/ttyUSB0" gives "ttyUSB0". A port that ends in a slash has no last part, so the whole
    // text is used.
    const QString name = QFileInfo(port).fileName();
    return name.isEmpty() ? port : name;
}

// Fills in one unit's values: "dump-{port}.bin" on /dev/ttyUSB0 gives "dump-ttyUSB0.bin". Throws
// only when the pattern asks for a serial number the unit lacks; makeUnits catches that and stores
// it as the unit's failure.
QString Unit::expand(const QString& pattern) const
{
    QString path = pattern;
    if (path.contains(QLatin1String("{serial}"))) {
        if (serial.isEmpty())
            fail(exitDevice, QStringLiteral("%1: the system reports no serial number for this "
                                            "port, which %2 asks for")
                                 .arg(port, pattern));
        path.replace(QLatin1String("{serial}"), serial);
    }
    // A control character taken from a port's name goes into a file name as %XX:
    // the name then reads the same in a report and on a terminal.
    QString port;
    // portName() reads the member, while the local `port`, which hides it in this function,
    // collects the escaped name. A line feed becomes %0A.
    for (const QChar c : portName()) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            port +=
                QStringLiteral("%%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0')).toUpper();
        else
            port += c;
    }
    return path.replace(QLatin1String("{port}"), port).replace(QLatin1String("{time}"), time);
}

QString Unit::result() const
{
    // A failure outranks an interruption, and both outrank a difference; exitCode() tests in the
    // same order, so the word and the code agree.
    if (failure) return QStringLiteral("failed");
    if (stopped) return QStringLiteral("interrupted");
    return differs ? QStringLiteral("differs") : QStringLiteral("ok");
}

int Unit::exitCode() const
{
    if (failure) return failure->exitCode;
    if (stopped) return interruptedExitCode();
    return differs ? exitDevice : 0;
}

bool isComPort(const QString& port)
{
    // Only COM1 to COM8 match, in either case; other text, such as COM9, is treated as a path.
    static const QRegularExpression com(QStringLiteral("^COM[1-8]$"),
                                        QRegularExpression::CaseInsensitiveOption);
    return com.match(port).hasMatch();
}

QString devicePathOf(const QString& port, const PortMap& map)
{
    // The name is upper-cased for the lookup because isComPort also accepts "com3".
    const QString path = isComPort(port) ? map.devicePath(port.toUpper()) : port;
    // Resolves symbolic links, so two names of one device compare equal. The result is empty for a
    // path that does not exist in the file system, and then the path is used as given.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QString adapterSerial(const QString& devicePath, const std::vector<PortInfo>& ports)
{
    for (const PortInfo& p : ports) {
        const QString canonical = QFileInfo(p.path).canonicalFilePath();
        // `devicePath` is expected in the form devicePathOf returns, so listed paths are resolved
        // the same way. The empty check keeps an unresolvable entry from matching an empty path.
        if (p.path == devicePath || (!canonical.isEmpty() && canonical == devicePath))
            return p.serialNumber;
    }
    return {};
}

bool hasUnitPlaceholder(const QString& pattern)
{
    return pattern.contains(QLatin1String("{port}")) || pattern.contains(QLatin1String("{serial}"));
}

// Turns whatever was thrown into a Failure. One that already is a Failure keeps its own exit code
// and message; the rest get exitDevice. `error` must hold an exception, as rethrowing a null
// pointer is undefined.
Failure failureOf(const std::exception_ptr& error, const QString& port)
{
    try {
        std::rethrow_exception(error);
    } catch (const Failure& f) {
        return f;
    } catch (const SerialError& e) {
        return {exitDevice, QStringLiteral("%1: %2").arg(port, QString::fromStdString(e.what()))};
    } catch (const std::exception& e) {
        return {exitDevice, QString::fromStdString(e.what())};
    } catch (...) {
        return {exitDevice, QStringLiteral("%1: unknown error").arg(port)};
    }
}

namespace {

void later(std::function<void()> call)
{
    // Queued even when called from the application's own thread, so the call runs only after the
    // current one has returned to the event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

} // namespace

// The unit goes through begin, open, the job, drain and then `end`, and errors take a shorter way
// to the same `end`. Everything after the start happens in callbacks that hold a reference to
// `unit`, so it must stay alive at the same address until `done` has been called.
void runUnit(Unit& unit, bool withDevice, const PortMap& map, const JobFactory& job,
             std::function<void()> done)
{
    unit.started = QDateTime::currentDateTime();
    unit.clock.start();
    const auto end = [&unit, done = std::move(done)] {
        // The device is released before anyone hears that the unit has finished, so the port can
        // be used again from `done`. That call comes last because it may start the unit afresh and
        // replace its state.
        unit.device.reset();
        unit.elapsedMs = unit.clock.elapsed();
        unit.finished = true;
        if (unit.journal) unit.journal->end(unit);
        if (unit.stepped) unit.stepped(unit);
        done();
    };
    // The job's end is taken up from the event loop: the job is still inside its
    // last step when it tells.
    const auto jobEnded = [&unit, end] {
        later([&unit, end] {
            try {
                // Throws what the job ended with, or returns when it succeeded; only then is the
                // step cleared, so a failed unit still names the step it was in.
                unit.job.rethrow();
                unit.fate.step.clear(); // done: no step left under way
            } catch (const Interrupted&) {
                unit.stopped = true;
                // Must be read here, since `end` destroys the device.
                unit.stoppedAt = unit.device && unit.device->stoppedWaiting();
            } catch (...) {
                unit.failure = failureOf(std::current_exception(), unit.port);
            }
            if (!unit.device) return end();
            // `end` is handed to drain as its callback rather than called directly, because it
            // destroys the device that is draining.
            unit.device->drain(end);
        });
    };
    try {
        // A failure stored before the start, by makeUnits for instance, takes the ordinary error
        // path, and no port is opened.
        if (unit.failure) throw *unit.failure;
        unit.begin(withDevice ? QStringLiteral("open") : QString());
        if (!withDevice) {
            unit.job = job(unit, nullptr);
            return unit.job.start(jobEnded);
        }
        // Set before any data goes out, so the fate of a unit on a network path says "sent" where
        // others say "written".
        unit.fate.sentOnly = isNetworkPath(devicePathOf(unit.port, map));
        unit.device = std::make_unique<Device>(unit.port, map, unit.trace);
        // Every unit opens at once; a server that takes its time holds up no other.
        unit.device->open([&unit, job, jobEnded, end](const std::exception_ptr& error) {
            try {
                if (error) std::rethrow_exception(error);
                // The factory runs only once the port is open, so the job gets a device it can use
                // at once.
                unit.job = job(unit, unit.device.get());
                unit.job.start(jobEnded);
            } catch (const Interrupted&) {
                unit.stopped = true;
                // An interrupt met in this callback counts as inside the step, so fateText says
                // "at"; the outer handler leaves stoppedAt alone.
                unit.stoppedAt = true;
                // `end` destroys the device, and this callback is still being called by it, so the
                // call has to wait for the event loop.
                later(end);
            } catch (...) {
                unit.failure = failureOf(std::current_exception(), unit.port);
                later(end);
            }
        });
    } catch (const Interrupted&) {
        unit.stopped = true;
        // Deferred as well, so `done` is not called before runUnit has returned, even when the
        // unit fails at once.
        later(end);
    } catch (...) {
        unit.failure = failureOf(std::current_exception(), unit.port);
        later(end);
    }
}

} // namespace ktrv2::line

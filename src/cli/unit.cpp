// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/unit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

namespace ktrv2::cli {

// "/dev/ttyUSB0" gives "ttyUSB0". A port that ends in a slash has no file name and is returned
// whole.
QString Unit::portName() const
{
    const QString name = QFileInfo(port).fileName();
    return name.isEmpty() ? port : name;
}

// With port "/dev/ttyUSB0" and serial "A1", "{port}-{serial}.csv" becomes "ttyUSB0-A1.csv". A
// missing serial matters only if the pattern asks for it.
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
    return path.replace(QLatin1String("{port}"), portName()).replace(QLatin1String("{time}"), time);
}

// A failure outranks differences: a unit with both is "failed".
QString Unit::result() const
{
    if (failure) return QStringLiteral("failed");
    return differs ? QStringLiteral("differs") : QStringLiteral("ok");
}

int Unit::exitCode() const
{
    if (failure) return failure->exitCode;
    return differs ? exitDevice : 0;
}

// COM1 to COM8, in either case, go through the map; "COM9" is taken as a path. Links are resolved,
// but a path that does not exist has no canonical form and is kept as it is.
QString devicePathOf(const QString& port, const PortMap& map)
{
    static const QRegularExpression com(QStringLiteral("^COM[1-8]$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString path = com.match(port).hasMatch() ? map.devicePath(port.toUpper()) : port;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QString adapterSerial(const QString& devicePath, const std::vector<PortInfo>& ports)
{
    for (const PortInfo& p : ports) {
        const QString canonical = QFileInfo(p.path).canonicalFilePath();
        // The listed path may itself be a link, so both forms are compared. The empty check keeps
        // a vanished port from matching an empty devicePath.
        if (p.path == devicePath || (!canonical.isEmpty() && canonical == devicePath))
            return p.serialNumber;
    }
    return {};
}

// "{time}" does not count here, although expand fills it in too.
bool hasUnitPlaceholder(const QString& pattern)
{
    return pattern.contains(QLatin1String("{port}")) || pattern.contains(QLatin1String("{serial}"));
}

// The error must not be null. A Failure keeps its own exit code and text; everything else gets
// exitDevice.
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

// The call runs once control is back in the application object's event loop, never inside later
// itself.
void later(std::function<void()> call)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

} // namespace

// The unit is held by reference until done is called, so it must stay alive and in place until
// then.
void runUnit(Unit& unit, bool withDevice, const PortMap& map, const JobFactory& job,
             std::function<void()> done)
{
    unit.started = QDateTime::currentDateTime();
    unit.clock.start();
    const auto end = [&unit, done = std::move(done)] {
        // The device goes first, so that its teardown counts in elapsedMs and done finds it gone.
        unit.device.reset();
        unit.elapsedMs = unit.clock.elapsed();
        unit.finished = true;
        done();
    };
    // The job's end is taken up from the event loop: the job is still inside its
    // last step when it tells.
    const auto jobEnded = [&unit, end] {
        later([&unit, end] {
            try {
                unit.job.rethrow();
            } catch (...) {
                unit.failure = failureOf(std::current_exception(), unit.port);
            }
            // A failed job still drains its device; end then runs as the drain's callback.
            if (!unit.device) return end();
            unit.device->drain(end);
        });
    };
    try {
        // A failure set beforehand takes the same way out as one met here: no device is opened,
        // yet the unit is timed, finished and reported.
        if (unit.failure) throw *unit.failure;
        if (withDevice) unit.device = std::make_unique<Device>(unit.port, map, unit.trace);
        unit.job = job(unit, unit.device.get());
        unit.job.start(jobEnded);
    } catch (...) {
        unit.failure = failureOf(std::current_exception(), unit.port);
        // Posted, so that done does not run before runUnit has returned to its caller.
        later(end);
    }
}

} // namespace ktrv2::cli

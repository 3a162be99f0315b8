// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/run.h"

#include <QFile>
#include <algorithm>
#include <map>

#include "line/failure.h"
#include "serial/portlist.h"

namespace ktrv2::line {

namespace {

// The exit code matters beyond the message: makeUnits uses it to tell an error of the whole line
// from one that belongs to a single unit.
[[noreturn]] void usageError(const QString& message)
{
    fail(exitUsage, message);
}

} // namespace

QStringList readPortList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(exitDevice, QStringLiteral("%1: %2").arg(path, file.errorString()));
    QStringList ports;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Everything from the first "#" is cut off, so "/dev/ttyUSB0 # left" gives "/dev/ttyUSB0".
        const QString line = raw.section(QLatin1Char('#'), 0, 0).trimmed();
        if (!line.isEmpty()) ports += line;
    }
    return ports;
}

std::vector<std::unique_ptr<Unit>> makeUnits(const Plan& plan, const Options& options)
{
    if (options.ports.isEmpty()) usageError(QStringLiteral("the port list names no port"));

    QStringList patterns = plan.writes;
    patterns += options.tracePattern;
    // An option that was not given leaves an empty pattern, which would fail the placeholder check
    // below.
    patterns.removeAll(QString());
    // The system's ports are listed only when a report or a file name needs serial numbers;
    // otherwise the list is empty and each unit's serial number stays empty.
    const bool needSerial = !options.report.isEmpty() ||
                            std::any_of(patterns.begin(), patterns.end(), [](const QString& p) {
                                return p.contains(QLatin1String("{serial}"));
                            });
    const std::vector<PortInfo> found = needSerial ? availablePorts() : std::vector<PortInfo>{};

    std::vector<std::unique_ptr<Unit>> owned;
    std::vector<Unit*> units;
    std::map<QString, QString> devices; // device path to the port that names it
    // Read once so that all units share one {time}. That is also why {time} alone cannot keep two
    // units' files apart.
    const QString time = runTime();
    for (const QString& port : options.ports) {
        // Duplicates are found by resolved path, so a symbolic link and its target, or COM1 and
        // the path it maps to, count as one device.
        const QString path = devicePathOf(port, options.map);
        if (const auto [at, fresh] = devices.emplace(path, port); !fresh)
            usageError(at->second == port
                           ? QStringLiteral("the port %1 is given twice").arg(port)
                           : QStringLiteral("%1 and %2 are the same device").arg(at->second, port));
        // Each unit has its own heap allocation, so the pointers kept in `units` stay valid while
        // `owned` grows.
        owned.push_back(std::make_unique<Unit>());
        Unit& u = *owned.back();
        u.port = port;
        u.time = time;
        u.program = plan.program;
        u.serial = adapterSerial(path, found);
        units.push_back(&u);
    }

    // Files each unit writes: no two units may write the same one.
    for (const QString& pattern : patterns) {
        if (!hasUnitPlaceholder(pattern))
            usageError(
                QStringLiteral("%1: with several ports, each unit needs a file of its own: put "
                               "{port} or {serial} into the name")
                    .arg(pattern));
        // {port} stands for only the last part of a path: /dev/a/tty0 and /dev/b/tty0 are two
        // devices, but both would write the file for "tty0".
        std::map<QString, const Unit*> taken;
        for (Unit* u : units) {
            try {
                const QString path = u->expand(pattern);
                if (const auto [at, fresh] = taken.emplace(path, u); !fresh)
                    usageError(QStringLiteral("%1 and %2 would both write %3")
                                   .arg(at->second->port, u->port, path));
            } catch (const Failure& f) {
                // A clash concerns the whole line and stops it. Other failures, such as a missing
                // serial number, stay with this unit while the rest carry on.
                if (f.exitCode == exitUsage) throw;
                u->failure = f;
            }
        }
    }
    // Traces come after the pattern checks, so a usage error is raised before a trace is opened.
    if (!options.tracePattern.isEmpty())
        for (Unit* u : units) {
            if (u->failure) continue;
            const QString path = u->expand(options.tracePattern);
            u->ownTrace = std::make_unique<Trace>(path);
            if (u->ownTrace->isOpen()) {
                u->trace = u->ownTrace.get();
                continue;
            }
            u->failure = Failure{exitDevice, QStringLiteral("cannot write the trace file %1: %2")
                                                 .arg(path, u->ownTrace->error())};
        }
    return owned;
}

void startUnits(const std::vector<Unit*>& units, const Plan& plan, const Options& options,
                const std::function<void(Unit&)>& finished)
{
    // All units share one factory, and runUnit calls it once per unit to get that unit's job. A
    // unit that already carries a failure is passed on too: runUnit ends it without opening its
    // port and still reports it as finished.
    const JobFactory job = unitJob(plan, options);
    for (Unit* u : units)
        runUnit(*u, true, options.map, job, [finished, u] { finished(*u); });
}

void rerunUnit(Unit& unit, const Plan& plan, const Options& options,
               const std::function<void(Unit&)>& finished)
{
    // The new state is moved into the same Unit object, so pointers to it held elsewhere stay
    // valid. The unit must have finished first, since the move replaces its job and device.
    Unit fresh;
    fresh.port = unit.port;
    fresh.serial = unit.serial;
    fresh.time = runTime();
    fresh.program = plan.program;
    // Moving the owning pointer does not move the Trace itself, so the plain pointer copied on the
    // next line still points to it.
    fresh.ownTrace = std::move(unit.ownTrace);
    fresh.trace = unit.trace;
    fresh.stepped = std::move(unit.stepped);
    // A trace that could not be opened keeps its failure, so the new run ends at once with the
    // same error.
    if (fresh.ownTrace && !fresh.ownTrace->isOpen()) fresh.failure = unit.failure; // still none
    unit = std::move(fresh);
    runUnit(unit, true, options.map, unitJob(plan, options), [finished, &unit] { finished(unit); });
}

int lineExitCode(const std::vector<Unit*>& units)
{
    int code = 0;
    for (const Unit* u : units)
        if (!u->stopped) code = std::max(code, u->exitCode());
    return code;
}

} // namespace ktrv2::line

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/station.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "line/interrupt.h"
#include "line/jobs.h"
#include "line/journal.h"
#include "line/report.h"
#include "line/run.h"
#include "serial/portlist.h"

namespace ktrv2::station {

using namespace line;

// Runs one loading plan on the devices of several ports at once and tells the outside, slot by
// slot, how far each has come. start() makes the plan and a Slot per port. In Once mode a unit per
// port runs and unitEnded() collects them; in Continuous mode each slot circles on its own from
// probe() through probed(), setUp() and setUpEnded() back to probeLater(). units_ owns the units
// and slots only point at them. Every way out leads to endIfIdle(), which closes report and
// journal and emits finished() once no slot is busy.
struct Station::Slot {
    // Waiting: asked for a device, none yet. Running: a unit is at work. Present: the device set
    // up last has not yet been found gone. Only Idle lets the run end.
    enum class Phase { Idle, Waiting, Running, Present };
    QString port;
    Unit* unit = nullptr;        // the unit the slot shows
    std::unique_ptr<Unit> probe; // hands-free: asking whether a device is there
    Phase phase = Phase::Idle;
    QTimer next; // the next probe
};

bool isReportFolder(const QString& report)
{
    if (report.isEmpty()) return false;
    // A trailing separator marks a folder even when it does not exist yet; without one, only an
    // existing directory counts.
    if (report.endsWith(QLatin1Char('/')) || report.endsWith(QLatin1Char('\\'))) return true;
    if (QFileInfo(report).isDir()) return true;
    return false;
}

QString reportOptionError(const QString& report)
{
    if (report.isEmpty() || isReportFolder(report)) return {};
    return reportNameError(report);
}

QString reportFileOf(const QString& report, const QString& time)
{
    if (report.isEmpty()) return {};
    // With time T, the folder out/ gives out/report-T.csv, while a file line-{time}.json becomes
    // line-T.json below. A name without {time} stays as it is.
    if (isReportFolder(report))
        return QDir(report).filePath(QStringLiteral("report-%1.csv").arg(time));
    QString path = report;
    return path.replace(QLatin1String("{time}"), time);
}

QStringList unitSteps(const Setup& setup)
{
    // "version" stands here without condition because start() puts versionFirst() in front of the
    // plan's job. With backup and verify the list has 3 + 2 * channelCount entries.
    QStringList steps{QStringLiteral("open"), QStringLiteral("version")};
    if (!setup.backup.isEmpty()) steps += QStringLiteral("backup");
    for (int ch = 0; ch < channelCount; ++ch)
        steps += QStringLiteral("write channel %1").arg(ch);
    if (setup.verify)
        for (int ch = 0; ch < channelCount; ++ch)
            steps += QStringLiteral("verify channel %1").arg(ch);
    return steps;
}

Station::Station(QObject* parent) : QObject(parent) {}

Station::~Station()
{
    // Units still running hold callbacks into this object: they end with it.
    for (auto& s : slots_)
        s->next.stop();
    for (auto& u : units_)
        u->stepped = nullptr;
}

// The slot must lie between 0 and slotCount() - 1; the index is not checked here.
QString Station::portAt(int slot) const
{
    return slots_[static_cast<std::size_t>(slot)]->port;
}

const Unit* Station::unitAt(int slot) const
{
    return slots_[static_cast<std::size_t>(slot)]->unit;
}

bool Station::waitingForDevice(int slot) const
{
    return slots_[static_cast<std::size_t>(slot)]->phase == Slot::Phase::Waiting;
}

// The pointers hold until the next start() replaces units_. In hands-free mode the order is that
// in which devices were found, not that of the slots.
std::vector<const Unit*> Station::units() const
{
    std::vector<const Unit*> list;
    for (const auto& u : units_)
        list.push_back(u.get());
    return list;
}

void Station::follow(Unit& unit, int slot)
{
    unit.stepped = [this, slot](const Unit&) { emit slotChanged(slot); };
}

void Station::start(const Setup& setup, Mode mode)
{
    if (running_) return;
    clearStop();
    Options options;
    options.ports = setup.ports;
    options.line = true;
    options.verify = setup.verify;
    options.backup = setup.backup;
    options.map = setup.map;
    // The time is filled in once per run, so later writes and a rerun() go to the same report
    // file.
    options.report = reportFileOf(setup.report, runTime());
    const QStringList args{setup.file};
    options.commandLine = recordedCommand(QStringLiteral("load"), args, options);
    Plan plan = planCommand(QStringLiteral("load"), args, options);
    // The window shows each device's version text, with a report or without.
    plan.job = [job = plan.job](Unit& u, Device* d) { return versionFirst(u, *d, job(u, d)); };
    plan.readsVersion = true;
    // Checked before anything runs, in either mode: two ports that name one device,
    // two units that would write one file. Hands-free makes its units as devices come.
    std::vector<std::unique_ptr<Unit>> units = makeUnits(plan, options);
    if (mode == Mode::Continuous) units.clear();
    // The report's and the backup's places are checked before any device is touched.
    // No report is no error: the option is left empty then.
    const QString reportError =
        options.report.isEmpty() ? QString() : reportPathError(options.report);
    // Up to here only locals were built: an error that ends start() leaves the last run's slots
    // and units in place.
    for (const QString& error : {reportError, backupFolderError(options.backup)})
        if (!error.isEmpty()) fail(exitUsage, error);
    journal_ = std::make_unique<Journal>();
    journalFound_.clear();
    // In hands-free mode the list is empty; setUp() hands the journal to each unit as it is made.
    if (!options.report.isEmpty()) {
        std::vector<Unit*> list;
        list.reserve(units.size());
        for (const auto& u : units)
            list.push_back(u.get());
        journalFound_ = startJournal(*journal_, options.report, options.commandLine, list);
    }

    options_ = options;
    plan_ = plan;
    steps_ = unitSteps(setup);
    mode_ = mode;
    reportError_.clear();
    for (auto& s : slots_)
        s->next.stop();
    // The slots go before units_ is replaced, as they hold plain pointers into it.
    slots_.clear();
    units_ = std::move(units);
    for (const QString& port : setup.ports) {
        slots_.push_back(std::make_unique<Slot>());
        slots_.back()->port = port;
        // One shot only: the timer is set again after an answer or a finished unit, so a slot
        // never has two requests under way.
        slots_.back()->next.setSingleShot(true);
    }
    // Set before any unit starts, because endIfIdle() does nothing while running_ is false.
    running_ = true;
    stopping_ = false;
    if (mode == Mode::Once) {
        std::vector<Unit*> list;
        // Unit k belongs to slot k. Every slot is Running before startUnits(), so a unit that ends
        // early cannot make the whole run look idle.
        for (std::size_t k = 0; k < units_.size(); ++k) {
            follow(*units_[k], static_cast<int>(k));
            slots_[k]->unit = units_[k].get();
            slots_[k]->phase = Slot::Phase::Running;
            list.push_back(units_[k].get());
        }
        startUnits(list, plan_, options_, [this](Unit&) { unitEnded(); });
        return;
    }
    for (int k = 0; k < slotCount(); ++k) {
        Slot& s = *slots_[static_cast<std::size_t>(k)];
        connect(&s.next, &QTimer::timeout, this, [this, k] { probe(k); });
        // probed() sets up a device only from Waiting, so the phase comes before the first
        // request.
        s.phase = Slot::Phase::Waiting;
        probe(k);
    }
}

bool Station::rerun(int slot)
{
    if (mode_ != Mode::Once || slot < 0 || slot >= slotCount()) return false;
    Slot& s = *slots_[static_cast<std::size_t>(slot)];
    if (!s.unit || !s.unit->finished) return false;
    // While other units still run, clearing would undo a stop that is under way.
    if (!running_) clearStop();
    if (!options_.report.isEmpty()) {
        // The run's journal was closed with its report: the unit gets a new one.
        journal_ = std::make_unique<Journal>();
        try {
            journalFound_ =
                startJournal(*journal_, options_.report, options_.commandLine, {s.unit});
        } catch (const Failure& f) {
            reportError_ = f.message;
            return false;
        }
    }
    running_ = true;
    stopping_ = false;
    s.phase = Slot::Phase::Running;
    // The same Unit runs again, so the report keeps its row instead of gaining one.
    rerunUnit(*s.unit, plan_, options_, [this](Unit&) { unitEnded(); });
    emit slotChanged(slot);
    return true;
}

void Station::stop()
{
    if (!running_ || stopping_) return;
    stopping_ = true;
    requestStop();
    for (int k = 0; k < slotCount(); ++k) {
        Slot& s = *slots_[static_cast<std::size_t>(k)];
        // A slot between two probes can end at once. One with a probe or unit under way ends
        // later, when its callback finds stopping_ set.
        if (s.next.isActive()) {
            s.next.stop();
            slotIdle(k);
        }
    }
    endIfIdle();
}

void Station::unitEnded()
{
    // The callback does not know its slot, so all are looked through; marking a finished one Idle
    // twice changes nothing.
    for (auto& s : slots_)
        if (s->unit && s->unit->finished) s->phase = Slot::Phase::Idle;
    endIfIdle();
}

void Station::probeLater(int slot)
{
    if (stopping_) return slotIdle(slot);
    slots_[static_cast<std::size_t>(slot)]->next.start(probeIntervalMs);
}

void Station::probe(int slot)
{
    Slot& s = *slots_[static_cast<std::size_t>(slot)];
    if (stopping_) return slotIdle(slot);
    // The probe's unit stays out of units_, so asking an empty port adds no row to the report.
    s.probe = std::make_unique<Unit>();
    s.probe->port = s.port;
    // The version request alone: a port with nothing on it, or another device,
    // is left as it was.
    runUnit(
        *s.probe, true, options_.map,
        [](Unit& u, Device* d) { return versionJob(u, *d, Options{}); },
        [this, slot] { probed(slot); });
}

void Station::probed(int slot)
{
    Slot& s = *slots_[static_cast<std::size_t>(slot)];
    const bool answered = !s.probe->failure && !s.probe->stopped;
    if (stopping_) return slotIdle(slot);
    // An answer in Present means the device already handled is still there, and it is not loaded
    // again. One probe without an answer sends the slot back to Waiting, and the next answer
    // starts a new setup.
    if (s.phase == Slot::Phase::Waiting && answered) return setUp(slot);
    if (s.phase == Slot::Phase::Present && !answered) {
        s.phase = Slot::Phase::Waiting; // gone: the next one may come
        s.unit = nullptr;
        emit slotChanged(slot);
    }
    probeLater(slot);
}

void Station::setUp(int slot)
{
    Slot& s = *slots_[static_cast<std::size_t>(slot)];
    units_.push_back(std::make_unique<Unit>());
    // The reference stays good while units_ grows, since the vector holds pointers and the Unit
    // itself does not move.
    Unit& u = *units_.back();
    u.port = s.port;
    u.time = runTime();
    u.program = plan_.program;
    if (!options_.report.isEmpty())
        u.serial = adapterSerial(devicePathOf(s.port, options_.map), availablePorts());
    if (!options_.report.isEmpty()) u.journal = journal_.get();
    follow(u, slot);
    s.unit = &u;
    s.phase = Slot::Phase::Running;
    emit slotChanged(slot);
    runUnit(u, true, options_.map, unitJob(plan_, options_), [this, slot] { setUpEnded(slot); });
}

void Station::setUpEnded(int slot)
{
    Slot& s = *slots_[static_cast<std::size_t>(slot)];
    writeReport(); // on disk as each unit ends: a hands-free run may go on for days
    // Present whether the unit succeeded or failed: a failed device is not tried again until a
    // probe has gone unanswered.
    s.phase = Slot::Phase::Present;
    emit slotChanged(slot);
    probeLater(slot);
}

void Station::slotIdle(int slot)
{
    Slot& s = *slots_[static_cast<std::size_t>(slot)];
    if (s.phase == Slot::Phase::Idle) return;
    // A slot stopped in Present keeps its unit, so the last result stays on view.
    if (s.phase == Slot::Phase::Waiting) s.unit = nullptr;
    s.phase = Slot::Phase::Idle;
    emit slotChanged(slot);
    endIfIdle();
}

void Station::endIfIdle()
{
    if (!running_) return;
    // Present counts as busy, so a hands-free run never ends by itself, only through stop().
    const bool busy = std::any_of(slots_.begin(), slots_.end(), [](const auto& s) {
        return s->phase == Slot::Phase::Running || s->phase == Slot::Phase::Waiting ||
               s->phase == Slot::Phase::Present || (s->unit && !s->unit->finished);
    });
    if (busy) return;
    if (!options_.report.isEmpty() && !units_.empty())
        reportError_ = finishReport(*journal_, options_.report, options_.commandLine, units());
    else if (journal_)
        journal_->finish(true);
    // Cleared before the signal, so that a receiver of finished() sees the run as over and may
    // start another.
    running_ = false;
    stopping_ = false;
    emit finished();
}

void Station::writeReport()
{
    if (options_.report.isEmpty() || units_.empty()) return;
    // The whole report is written anew from all units, those still running on other slots
    // included. line:: is needed, as the plain name would mean this method.
    reportError_ = line::writeReport(options_.report, options_.commandLine, units());
}

} // namespace ktrv2::station

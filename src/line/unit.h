// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// One device of a run: where it is, what the command did there and how it ended.
// A single-port run has one unit; a production line has one per port, all running
// at once in the one event loop.
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "line/device.h"
#include "line/failure.h"
#include "line/job.h"
#include "line/recordtext.h"
#include "serial/portlist.h"
#include "serial/portmap.h"
#include "serial/trace.h"

namespace ktrv2::line {

// What a unit did to its device so far, kept step by step so that a unit that
// fails or is stopped part-way can say exactly what its device now holds.
struct Fate {
    // The step under way: where a failed unit failed, the step an interrupted one
    // did not begin ("open", "backup", "write channel 2", "verify channel 1", ...).
    QString step;
    QString backup;      // the backup file, once written whole
    QList<int> planned;  // the channels whose records the command writes
    QList<int> written;  // those whose frame went to the line, in order
    QList<int> verified; // read back and found equal
    QStringList changes; // other changes: "slot 3 selected", ...
    // The port is a server on the network: a frame that left this program is in the
    // server's hands, not known to be on the device's line. Such a record is "sent";
    // only its verification tells that it arrived.
    bool sentOnly = false;

    // "not touched", "backed up", "written: channels 0-3" (over a network "sent: ..."),
    // "partly written: channel 0 of 0-3; verified: ...", "slot 3 selected", ...
    QString deviceText() const;
    // The same facts as fields: step, device, backup, planned, written or sent (the
    // other one empty), verified, changes.
    QJsonObject json() const;
};

class Journal;

struct Unit {
    QString port;   // as given: a path or COMn
    QString serial; // the adapter's serial number, where the system reports one
    QString time;   // {time}: when the run started, yyyyMMdd-HHmmss
    Trace* trace = nullptr;
    std::unique_ptr<Trace> ownTrace; // a production line's trace of this port
    Journal* journal = nullptr;      // told as each step begins and at the end

    QDateTime started; // when its work began
    QElapsedTimer clock;
    qint64 elapsedMs = 0;
    std::unique_ptr<Device> device;
    Job job;
    bool finished = false;

    // What the command leaves.
    QString text;                             // what a single run prints on standard output
    QJsonObject json;                         // with --json, the document that text holds
    QString version;                          // the device's version text, without its line end
    QString program;                          // the program name the command read, wrote or loaded
    std::vector<FieldDifference> differences; // diff, load --verify
    bool differs = false;                     // diff found differences
    std::optional<Failure> failure;
    bool stopped = false;   // an interruption stopped it before it had finished
    bool stoppedAt = false; // inside its step (a wait for the device), not between two
    Fate fate;

    // Called as each step begins and once more when the unit has finished, so that
    // a window can follow the unit; may be empty.
    std::function<void(const Unit&)> stepped;

    // Starts the next step, or throws Interrupted when an interruption has come:
    // a unit stops only between steps, never inside a frame. The journal has the
    // step before it begins (a journal that cannot be written throws Failure).
    void begin(const QString& step);
    // Whether the unit changed its device, or did not end well: then its line says
    // what it did there.
    bool tells() const;
    // What a line or message adds about the unit's device: "before write channel 2;
    // partly written: channels 0-1 of 0-3; backup: PATH".
    QString fateText() const;

    // {port}: the last part of the port's path.
    QString portName() const;
    // A file name pattern with {port}, {serial} and {time} filled in. Throws Failure
    // when it needs a serial number that the system does not report.
    QString expand(const QString& pattern) const;

    // "ok", "failed", "differs" or "interrupted".
    QString result() const;
    // 0, or the exit code a single run of the command would end with (an
    // interrupted one: the interruption's).
    int exitCode() const;
};

// What a command does on one unit; `device` is null for a command that needs none.
using JobFactory = std::function<Job(Unit& unit, Device* device)>;

// Opens the unit's device (when `withDevice`), runs its job and lets the line
// drain; `done` is called from the event loop at the end, whatever happened, with
// the device closed again. A unit that finds an interruption before it begins is
// stopped, its device untouched.
void runUnit(Unit& unit, bool withDevice, const PortMap& map, const JobFactory& job,
             std::function<void()> done);

// What a failure that ended a job on `port` says: a Failure as it is, an error of
// the port with the port's name in front.
Failure failureOf(const std::exception_ptr& error, const QString& port);

// Whether a port is named COM1 to COM8 (any case): it goes through the mappings.
bool isComPort(const QString& port);
// The device a port name opens (COMn through the mappings), links resolved.
QString devicePathOf(const QString& port, const PortMap& map);
// The serial number the system reports for the adapter of that device; empty when
// it reports none. Listing the ports opens none of them.
QString adapterSerial(const QString& devicePath, const std::vector<PortInfo>& ports);

// Whether a file name pattern holds a placeholder that differs from unit to unit.
bool hasUnitPlaceholder(const QString& pattern);

} // namespace ktrv2::line

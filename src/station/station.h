// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A production station: one settings file loaded onto the devices of many ports at
// once, as `ktrv2 load` does on a line, with every unit followed step by step. Once:
// a unit per port, then the report. Hands-free: each port asks for the version every
// half second until a device answers, sets it up, keeps asking until the device is
// gone, then waits for the next one; the report grows by a row per unit set up.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

#include "line/journal.h"
#include "line/plan.h"
#include "line/unit.h"
#include "serial/portmap.h"

namespace ktrv2::station {

// What a run needs: the settings file, the ports in slot order and the options.
struct Setup {
    QString file;
    QStringList ports;
    bool verify = true;
    QString backup;
    QString report; // a .csv or .json file ({time} may be in its name), or a folder
    PortMap map;
};

// The report file of a run that began at `time` (yyyyMMdd-HHmmss): the file with
// {time} filled in, or in a folder "report-TIME.csv". Empty without a report.
QString reportFileOf(const QString& report, const QString& time);
// Whether a report option names a folder rather than a file.
bool isReportFolder(const QString& report);
// The error text of a report option, empty when it is a folder, a .csv or a .json.
QString reportOptionError(const QString& report);

// The steps a unit of the station goes through, in order.
QStringList unitSteps(const Setup& setup);

class Station : public QObject {
    Q_OBJECT
public:
    enum class Mode { Once, Continuous };
    // How often an empty port is asked for the version, and a set-up device whether
    // it is still there.
    static constexpr int probeIntervalMs = 500;

    explicit Station(QObject* parent = nullptr);
    ~Station() override;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Starts a run over setup.ports. Throws Failure when the file cannot be read
    // or two ports name the same device.
    void start(const Setup& setup, Mode mode);
    // Runs a finished slot's unit again on its own (not in the hands-free mode).
    bool rerun(int slot);
    // A clean interruption: each unit stops at its next step, probes end, the
    // report is written.
    void stop();

    bool running() const { return running_; }
    bool stopping() const { return stopping_; }
    Mode mode() const { return mode_; }
    int slotCount() const { return static_cast<int>(slots_.size()); }
    QString portAt(int slot) const;
    // The unit a slot shows: null while a hands-free slot waits for a device.
    const line::Unit* unitAt(int slot) const;
    // Hands-free: no device answers on the slot's port yet.
    bool waitingForDevice(int slot) const;
    const QStringList& steps() const { return steps_; }

    // Every unit of this run, in the report's order.
    std::vector<const line::Unit*> units() const;
    QString reportPath() const { return options_.report; }
    QString reportError() const { return reportError_; }
    // What a journal left by an earlier run with the same report held; empty when
    // there was none.
    QString journalFound() const { return journalFound_; }

signals:
    void slotChanged(int slot);
    // The run is over and its report written (also after a row's run again).
    void finished();

private:
    struct Slot;
    void unitEnded();
    void probeLater(int slot);
    void probe(int slot);
    void probed(int slot);
    void setUp(int slot);
    void setUpEnded(int slot);
    void slotIdle(int slot);
    void endIfIdle();
    void writeReport();
    void follow(line::Unit& unit, int slot);

    line::Options options_;
    line::Plan plan_;
    QStringList steps_;
    Mode mode_ = Mode::Once;
    bool running_ = false;
    bool stopping_ = false;
    QString reportError_;
    QString journalFound_;
    std::unique_ptr<line::Journal> journal_;
    std::vector<std::unique_ptr<line::Unit>> units_; // the report's rows
    std::vector<std::unique_ptr<Slot>> slots_;
};

} // namespace ktrv2::station

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The journal of a run that writes a report: beside the report (its name and
// ".journal"), one JSON object a line, each forced to the disk before the step it
// names goes to a device. Whatever ends the run (SIGKILL, a crash, a power cut),
// it holds every step that may have reached a device. The complete report
// replaces it at the end; the next run with the same report finds one that was
// left, says what it holds and keeps it under another name.
//
//   {"journal":1,"command":"load in.KTR --verify","started":"...","ports":[...]}
//   {"event":"begin","port":"/dev/ttyUSB0","step":"write channel 2","written":[0,1],...}
//   {"event":"end","port":"/dev/ttyUSB0","result":"ok","error":"",...}
//
// A program that runs units calls startJournal() before they start and
// finishReport() once they have ended.
#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

namespace ktrv2::line {

struct Unit;

class Journal {
public:
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // The journal's path for a report.
    static QString pathFor(const QString& report);

    // What an earlier run left beside `report`: a message that says what each of
    // its units had done and where the journal is kept now (moved aside, so that
    // this run's journal can take its name); empty when there is none.
    static QString takeOver(const QString& report);

    // Starts this run's journal. Returns the error text, empty on success.
    QString open(const QString& report, const QString& command, const QStringList& ports);

    // A unit begins `unit.fate.step`: forced to the disk before it returns.
    // Throws Failure when it cannot be, so that the step is not begun.
    void begin(const Unit& unit);
    // A unit has ended. A failure to write is kept for error().
    void end(const Unit& unit);

    // Closes the journal; removes it when the report has been written whole.
    void finish(bool reportWritten);

    QString path() const { return file_.fileName(); }
    // The first write that failed, empty when none did.
    QString error() const { return error_; }

private:
    bool append(const QByteArray& line);

    QFile file_;
    QString error_;
};

// Opens the run's journal beside `report` and tells every unit of it. Returns what
// a journal left there by an earlier run holds (a message for the user, to show
// before the run starts; empty when there was none). Throws Failure when the
// journal cannot be written: nothing has been sent then.
QString startJournal(Journal& journal, const QString& report, const QString& command,
                     const std::vector<Unit*>& units);
// Writes the report, then removes the journal, or keeps it when the report could
// not be written. Returns the error text, empty on success.
QString finishReport(Journal& journal, const QString& report, const QString& command,
                     const std::vector<const Unit*>& units);

} // namespace ktrv2::line

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The production-line window: the settings file and what it holds, the ports with a
// tick each, the options, and a row per unit of the run. Locked, only Start and Stop
// can be used.
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "serial/portlist.h"
#include "station/commandline.h"
#include "station/station.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;

namespace ktrv2::station {

// The file and folder choices, behind an interface so that tests pick without a
// modal dialog.
class StationDialogs {
public:
    virtual ~StationDialogs() = default;
    virtual std::optional<QString> settingsFile() = 0;
    virtual std::optional<QString> portList() = 0;
    virtual std::optional<QString> backupFolder() = 0;
    virtual std::optional<QString> reportFile() = 0;
};

class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    using PortLister = std::function<std::vector<PortInfo>()>;
    // `listPorts` gives the system's serial ports (tests give their own); empty:
    // the ports this machine reports.
    explicit StationWindow(PortLister listPorts = {}, QWidget* parent = nullptr);
    ~StationWindow() override;

    // What the command line asks for: the file, the ports ticked, the options.
    void apply(const StationArgs& args);
    // Loads and shows a settings file; false with the reason on the message line.
    bool openFile(const QString& path);
    // Adds a port of the user's own (a network port, a path) to the list.
    void addPort(const QString& port, bool ticked);
    void setLocked(bool locked);
    bool locked() const { return locked_; }

    void startRun();
    void stopRun();
    void rerunSelected();

    Station& station() { return station_; }
    QStringList tickedPorts() const;
    void setDialogs(std::unique_ptr<StationDialogs> dialogs);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    QWidget* buildFileBox();
    QWidget* buildPortsBox();
    QWidget* buildOptionsBox();
    QWidget* buildRunBox();
    void refreshPorts();
    void readPortListFile();
    void addTypedPort();
    void removeSelectedPort();
    void rememberPorts();
    void rememberOptions();
    void rememberRecent(const QString& path);
    void fillRecentMenu();
    void say(const QString& text);
    void announce(const QString& text);
    void updateControls();
    void updateTitle();
    void buildRows(const QStringList& ports);
    void rowChanged(int row);
    void showDirtyRows();
    void showRow(int row);
    void showTotal();
    void showTimes();
    void showAllRows();
    void runFinished();

    PortLister listPorts_;
    std::unique_ptr<StationDialogs> dialogs_;
    Station station_;
    QString file_;
    bool locked_ = false;
    std::vector<QString> stateWords_; // each row's last state, to speak only changes
    std::vector<char> dirty_;         // rows whose unit changed since they were drawn

    QGroupBox* fileBox_ = nullptr;
    QGroupBox* portsBox_ = nullptr;
    QGroupBox* optionsBox_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLabel* programLabel_ = nullptr;
    QTableWidget* channels_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QListWidget* ports_ = nullptr;
    QLineEdit* newPort_ = nullptr;
    QCheckBox* verify_ = nullptr;
    QLineEdit* backup_ = nullptr;
    QLineEdit* report_ = nullptr;
    QCheckBox* continuous_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* rerun_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* message_ = nullptr;
    QTableWidget* rows_ = nullptr;
    QTimer* tick_ = nullptr;
    QTimer* paint_ = nullptr;
    bool focusStartAtEnd_ = false; // Stop had the focus when the run began to stop
    QAction* startAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* rerunAction_ = nullptr;
    QAction* lockAction_ = nullptr;
    std::vector<QAction*> setupActions_; // what a lock disables
};

} // namespace ktrv2::station

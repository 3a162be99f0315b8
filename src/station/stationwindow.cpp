// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/stationwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/accessibility.h"
#include "controls/programicon.h"
#include "line/failure.h"
#include "line/jobs.h"
#include "line/recordtext.h"
#include "line/run.h"
#include "serial/portmap.h"

namespace ktrv2::station {

namespace {

// Builds the production line's window and carries what the user chooses between its widgets and a
// settings store. The port list widget is itself the record of the ports: each item holds its port
// and whose it is under two roles, and tickedPorts() reads the choice back in list order. Ticks
// and options are stored as they change, and refreshPorts() rebuilds the list from that store. A
// file from a dialog, the recent menu, a drop or the start arguments goes through openFile(),
// which refuses while the window is locked or station_ is running. Signals from station_ drive the
// rows and the end of a run.
constexpr int portRole = Qt::UserRole;
constexpr int ownRole = Qt::UserRole + 1; // a port of the user's own, not the system's
// With at most eight entries the number in front of each recent file stays one digit, so &1 to &8
// give each its own key.
constexpr int recentCount = 8;

QSettings stationSettings()
{
    // Built in the return statement, since a QSettings cannot be copied. Each caller opens one of
    // its own for a short time, and all see the same values.
    return {QSettings::NativeFormat, QSettings::UserScope, settingsOrganization(),
            QStringLiteral("ktrv2-station")};
}

// The file dialogs stand behind an interface: the window asks for a path and gets one or nothing,
// and setDialogs() can put another set in their place.
class QtStationDialogs : public StationDialogs {
public:
    explicit QtStationDialogs(QWidget* parent) : parent_(parent) {}
    std::optional<QString> settingsFile() override
    {
        return chosen(
            QFileDialog::getOpenFileName(parent_, QStringLiteral("Open a settings file"), {},
                                         QStringLiteral("KT-RV2 Format (*.KTR);;All files (*)")));
    }
    std::optional<QString> portList() override
    {
        return chosen(QFileDialog::getOpenFileName(parent_, QStringLiteral("Read a port list"), {},
                                                   QStringLiteral("All files (*)")));
    }
    std::optional<QString> backupFolder() override
    {
        return chosen(QFileDialog::getExistingDirectory(parent_, QStringLiteral("Backup folder")));
    }
    std::optional<QString> reportFile() override
    {
        // Choosing a file here only fills the report field and writes nothing, so an existing name
        // brings no question about overwriting.
        return chosen(QFileDialog::getSaveFileName(parent_, QStringLiteral("Report file"), {},
                                                   QStringLiteral("CSV (*.csv);;JSON (*.json)"),
                                                   nullptr, QFileDialog::DontConfirmOverwrite));
    }

private:
    // Qt's dialogs return an empty string when the user cancels; here that becomes nullopt, so a
    // caller cannot take it for a path.
    static std::optional<QString> chosen(const QString& path)
    {
        if (path.isEmpty()) return std::nullopt;
        return path;
    }
    QWidget* parent_;
};

// A button with a caption that says what it does, also to a screen reader.
QPushButton* button(QWidget* parent, const QString& objectName, const QString& caption,
                    const QString& accessible)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(objectName);
    // Separate from the caption because captions may repeat: both Browse... buttons look alike but
    // are read out with the field they fill.
    b->setAccessibleName(accessible);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// An empty listPorts means the system's own ports, as refreshPorts() finds them; a given one
// replaces that search.
StationWindow::StationWindow(PortLister listPorts, QWidget* parent)
    : QMainWindow(parent), listPorts_(std::move(listPorts)),
      dialogs_(std::make_unique<QtStationDialogs>(this))
{
    setObjectName(QStringLiteral("StationWindow"));
    setWindowIcon(programIcon());
    setAcceptDrops(true);
    // Must come before the file box, whose Recent files button takes the recentMenu_ made here.
    buildMenus();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* top = new QHBoxLayout;
    top->addWidget(buildFileBox(), 3);
    top->addWidget(buildPortsBox(), 3);
    top->addWidget(buildOptionsBox(), 3);
    layout->addLayout(top);
    layout->addWidget(buildRunBox(), 1);
    setCentralWidget(central);

    QSettings settings = stationSettings();
    // On a first start, with nothing stored, verify is on, hands-free is off and both paths are
    // empty.
    verify_->setChecked(settings.value(QStringLiteral("verify"), true).toBool());
    backup_->setText(settings.value(QStringLiteral("backup")).toString());
    report_->setText(settings.value(QStringLiteral("report")).toString());
    continuous_->setChecked(settings.value(QStringLiteral("continuous"), false).toBool());
    // Needs all boxes built: it fills the port list and, with no run yet, the rows as well.
    refreshPorts();
    fillRecentMenu();
    connect(&station_, &Station::slotChanged, this, &StationWindow::rowChanged);
    connect(&station_, &Station::finished, this, &StationWindow::runFinished);
    // Connected only after the stored values are in. Otherwise ticking verify_ above would call
    // rememberOptions() while backup_ and report_ are still empty, and their stored paths would be
    // overwritten before they were read.
    for (QCheckBox* box : {verify_, continuous_})
        connect(box, &QCheckBox::toggled, this, &StationWindow::rememberOptions);
    // editingFinished comes with Enter or when the field loses focus, so half-typed paths are not
    // stored at each key. setText() does not emit it.
    for (QLineEdit* edit : {backup_, report_})
        connect(edit, &QLineEdit::editingFinished, this, &StationWindow::rememberOptions);
    updateTitle();
    updateControls();
    resize(1280, 760);
}

StationWindow::~StationWindow() = default;

void StationWindow::setDialogs(std::unique_ptr<StationDialogs> dialogs)
{
    // The handlers look up dialogs_ when they are clicked, so buttons and menu entries already
    // built use the new set.
    dialogs_ = std::move(dialogs);
}

void StationWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open settings file..."), this, [this] {
        // A cancelled dialog gives nullopt, and the file already open stays.
        if (const auto path = dialogs_->settingsFile()) openFile(*path);
    });
    open->setShortcut(QKeySequence::Open);
    recentMenu_ = file->addMenu(QStringLiteral("Open &recent"));
    QAction* list = file->addAction(QStringLiteral("Read &port list..."), this,
                                    &StationWindow::readPortListFile);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* run = menuBar()->addMenu(QStringLiteral("&Run"));
    startAction_ = run->addAction(QStringLiteral("&Start"), this, &StationWindow::startRun);
    startAction_->setShortcut(QKeySequence(Qt::Key_F5));
    stopAction_ = run->addAction(QStringLiteral("S&top"), this, &StationWindow::stopRun);
    stopAction_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    rerunAction_ = run->addAction(QStringLiteral("Run the selected row &again"), this,
                                  &StationWindow::rerunSelected);
    rerunAction_->setShortcut(QKeySequence(Qt::Key_F6));
    run->addSeparator();
    lockAction_ =
        run->addAction(QStringLiteral("&Lock for the operator"), this, [this] { setLocked(true); });
    lockAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // The actions that belong to preparing a run, kept as one group. Start and Stop are left out,
    // being the two that setLocked() tells the operator can still be used.
    setupActions_ = {open, list, recentMenu_->menuAction(), rerunAction_, lockAction_};
}

QWidget* StationWindow::buildFileBox()
{
    fileBox_ = new QGroupBox(QStringLiteral("Settings file"), this);
    fileBox_->setObjectName(QStringLiteral("FileBox"));
    auto* layout = new QVBoxLayout(fileBox_);
    auto* buttons = new QHBoxLayout;
    QPushButton* open = button(fileBox_, QStringLiteral("OpenFile"), QStringLiteral("&Open..."),
                               QStringLiteral("Open a settings file"));
    connect(open, &QPushButton::clicked, this, [this] {
        if (const auto path = dialogs_->settingsFile()) openFile(*path);
    });
    QPushButton* recent = button(fileBox_, QStringLiteral("RecentFiles"),
                                 QStringLiteral("&Recent files"), QStringLiteral("Recent files"));
    // The button and the File menu share one menu object, so fillRecentMenu() brings both up to
    // date.
    recent->setMenu(recentMenu_);
    buttons->addWidget(open);
    buttons->addWidget(recent);
    buttons->addStretch();
    layout->addLayout(buttons);
    fileLabel_ = new QLabel(QStringLiteral("No file: open one or drop it on the window"), fileBox_);
    fileLabel_->setObjectName(QStringLiteral("FileName"));
    fileLabel_->setWordWrap(true);
    fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Set after the text flags, because setTextInteractionFlags() chooses a focus policy of its
    // own. With TabFocus the file name can be reached and copied from the keyboard.
    fileLabel_->setFocusPolicy(Qt::TabFocus);
    programLabel_ = new QLabel(fileBox_);
    programLabel_->setObjectName(QStringLiteral("ProgramName"));
    programLabel_->setTextInteractionFlags(fileLabel_->textInteractionFlags());
    programLabel_->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(fileLabel_);
    layout->addWidget(programLabel_);
    // One row per channel. The three columns must stay in the order of the keys name, current and
    // unit that openFile() walks through.
    channels_ = new QTableWidget(channelCount, 3, fileBox_);
    channels_->setObjectName(QStringLiteral("FileChannels"));
    channels_->setAccessibleName(QStringLiteral("What the file loads on each channel"));
    channels_->setHorizontalHeaderLabels(
        {QStringLiteral("NAME"), QStringLiteral("CURRENT"), QStringLiteral("UNIT")});
    QStringList channelNames;
    for (int ch = 0; ch < channelCount; ++ch)
        channelNames << QStringLiteral("Channel %1").arg(ch);
    channels_->setVerticalHeaderLabels(channelNames);
    channels_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    channels_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Tab leaves the table for the next control instead of walking through its cells; the arrow
    // keys still move inside it.
    channels_->setTabKeyNavigation(false);
    layout->addWidget(channels_);
    return fileBox_;
}

QWidget* StationWindow::buildPortsBox()
{
    portsBox_ = new QGroupBox(QStringLiteral("Ports"), this);
    portsBox_->setObjectName(QStringLiteral("PortsBox"));
    auto* layout = new QVBoxLayout(portsBox_);
    ports_ = new QListWidget(portsBox_);
    ports_->setObjectName(QStringLiteral("PortList"));
    ports_->setAccessibleName(QStringLiteral("Ports: ticked ones are run, in this order"));
    // Comes when an item's tick changes, and the choice is stored at once. The rows follow the
    // ticks only while the station has no slots: after a run slotCount() stays above 0, and its
    // rows are not replaced by a mere tick.
    connect(ports_, &QListWidget::itemChanged, this, [this] {
        rememberPorts();
        if (!station_.running() && station_.slotCount() == 0) buildRows(tickedPorts());
    });
    layout->addWidget(ports_);
    auto* add = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("&Network port or path:"), portsBox_);
    newPort_ = new QLineEdit(portsBox_);
    newPort_->setObjectName(QStringLiteral("NewPort"));
    newPort_->setAccessibleName(QStringLiteral("Network port or path to add"));
    newPort_->setPlaceholderText(
        QStringLiteral("rfc2217://HOST:PORT, socket://HOST:PORT or a path"));
    // The buddy makes the caption's Alt+N move to the field.
    caption->setBuddy(newPort_);
    connect(newPort_, &QLineEdit::returnPressed, this, &StationWindow::addTypedPort);
    QPushButton* addButton = button(portsBox_, QStringLiteral("AddPort"), QStringLiteral("&Add"),
                                    QStringLiteral("Add the port"));
    connect(addButton, &QPushButton::clicked, this, &StationWindow::addTypedPort);
    add->addWidget(caption);
    add->addWidget(newPort_, 1);
    add->addWidget(addButton);
    layout->addLayout(add);
    auto* more = new QHBoxLayout;
    QPushButton* list =
        button(portsBox_, QStringLiteral("ReadPortList"), QStringLiteral("Read port &list..."),
               QStringLiteral("Read a port list file"));
    connect(list, &QPushButton::clicked, this, &StationWindow::readPortListFile);
    QPushButton* remove = button(portsBox_, QStringLiteral("RemovePort"), QStringLiteral("Re&move"),
                                 QStringLiteral("Remove the selected port of your own"));
    connect(remove, &QPushButton::clicked, this, &StationWindow::removeSelectedPort);
    QPushButton* refresh =
        button(portsBox_, QStringLiteral("RefreshPorts"), QStringLiteral("Re&fresh"),
               QStringLiteral("List the system's serial ports again"));
    connect(refresh, &QPushButton::clicked, this, &StationWindow::refreshPorts);
    more->addWidget(list);
    more->addWidget(remove);
    more->addWidget(refresh);
    more->addStretch();
    layout->addLayout(more);
    return portsBox_;
}

QWidget* StationWindow::buildOptionsBox()
{
    optionsBox_ = new QGroupBox(QStringLiteral("Options"), this);
    optionsBox_->setObjectName(QStringLiteral("OptionsBox"));
    auto* layout = new QVBoxLayout(optionsBox_);
    verify_ =
        new QCheckBox(QStringLiteral("&Verify: read each channel back and compare"), optionsBox_);
    verify_->setObjectName(QStringLiteral("Verify"));
    layout->addWidget(verify_);
    // Builds one labelled path field with its Browse button. edit is a reference to the member
    // pointer, so the call itself sets backup_ or report_; choose names the dialog method to ask.
    const auto pathRow = [this, layout](const QString& caption, const QString& name,
                                        const QString& placeholder, QLineEdit*& edit,
                                        std::optional<QString> (StationDialogs::*choose)()) {
        auto* label = new QLabel(caption, optionsBox_);
        edit = new QLineEdit(optionsBox_);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        label->setBuddy(edit);
        // A plain copy of the pointer for the click handler, which runs long after this call and
        // its parameters are gone.
        QLineEdit* target = edit;
        // The accessible name is the label without its key marker: "Re&port ..." is read as
        // "Choose: Report ...".
        QPushButton* browse =
            button(optionsBox_, name + QStringLiteral("Browse"), QStringLiteral("Browse..."),
                   QStringLiteral("Choose: ") + label->text().remove(QLatin1Char('&')));
        connect(browse, &QPushButton::clicked, this, [this, target, choose] {
            // The method pointer is applied to dialogs_.get(), since unique_ptr has no ->*
            // operator.
            if (const auto path = (dialogs_.get()->*choose)()) {
                target->setText(*path);
                // setText() does not emit editingFinished, so the chosen path has to be stored by
                // hand.
                rememberOptions();
            }
        });
        auto* row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(browse);
        layout->addWidget(label);
        layout->addLayout(row);
    };
    pathRow(QStringLiteral("&Backup folder (each device's records before loading):"),
            QStringLiteral("Backup"), QStringLiteral("none"), backup_,
            &StationDialogs::backupFolder);
    // Browse offers files only; a folder for the reports is typed into the field.
    pathRow(QStringLiteral("Re&port (a .csv or .json file, or a folder):"),
            QStringLiteral("Report"), QStringLiteral("none"), report_, &StationDialogs::reportFile);
    continuous_ = new QCheckBox(
        QStringLiteral("&Hands-free: set up each device that answers, then wait for the next"),
        optionsBox_);
    continuous_->setObjectName(QStringLiteral("Continuous"));
    layout->addWidget(continuous_);
    layout->addStretch();
    return optionsBox_;
}

bool StationWindow::openFile(const QString& path)
{
    // This check covers every way to a file, so callers such as a drop or a recent entry need none
    // of their own. False also means that the file could not be loaded.
    if (locked_ || station_.running()) return false;
    TSettingsRecord file{};
    try {
        // Loaded into a local first: on a Failure the message is shown, and the former file, its
        // labels and its table stay as they were.
        file = line::loadFile(path);
    } catch (const line::Failure& f) {
        say(f.message);
        return false;
    }
    // The window keeps the path alone; the record read here just fills the labels and the table.
    file_ = path;
    fileLabel_->setText(QStringLiteral("File: ") + QDir::toNativeSeparators(path));
    const QString program = line::visibleText(line::shownName(line::fileProgramName(file)));
    programLabel_->setText(QStringLiteral("Program: ") +
                           (program.isEmpty() ? QStringLiteral("(no name)") : program));
    for (QLabel* label : {fileLabel_, programLabel_})
        label->setAccessibleName(label->text());
    for (int ch = 0; ch < channelCount; ++ch) {
        const std::vector<line::FieldView> fields = line::recordFields(file.chdata, ch);
        int column = 0;
        // Fields are found by key and not by position. The order of the keys is that of the
        // table's columns.
        for (const char* key : {"name", "current", "unit"}) {
            const auto field = std::find_if(fields.begin(), fields.end(), [key](const auto& f) {
                return f.key == QLatin1String(key);
            });
            // A channel that lacks the field gets an empty cell, which also replaces what the
            // former file showed there.
            const QString text = field == fields.end() ? QString() : line::visibleText(field->text);
            auto* item = new QTableWidgetItem(text);
            // A name PUMP on channel 0 is read out as "NAME, channel 0: PUMP". The text is filled
            // in last, so a "%1" inside it is not taken for a place to fill.
            item->setData(Qt::AccessibleTextRole,
                          QStringLiteral("%1, channel %2: %3")
                              .arg(channels_->horizontalHeaderItem(column)->text())
                              .arg(ch)
                              .arg(text));
            // The table takes the item over and deletes the one that was in the cell.
            channels_->setItem(ch, column++, item);
        }
    }
    // Reached only after a successful load, so a file that fails does not enter the recent list.
    rememberRecent(path);
    say(QStringLiteral("Loaded %1").arg(QFileInfo(path).fileName()));
    updateTitle();
    return true;
}

void StationWindow::refreshPorts()
{
    QSettings settings = stationSettings();
    // The ticks come from the store and not from the list on screen, which is about to be cleared.
    // This works because rememberPorts() runs after each change of a tick.
    const QStringList ticked = settings.value(QStringLiteral("ticked")).toStringList();
    const QStringList own = settings.value(QStringLiteral("ownPorts")).toStringList();
    // Without this, each setCheckState() below would emit itemChanged and call rememberPorts() on
    // a half-filled list, and the ports not yet added would lose their stored ticks.
    const QSignalBlocker quiet(ports_);
    ports_->clear();
    std::vector<PortInfo> system = listPorts_ ? listPorts_() : availablePorts();
#ifdef Q_OS_LINUX
    // Only for the system's own list: a given lister's ports are taken as they come.
    if (!listPorts_) addStableNames(system, QStringLiteral("/dev/serial/by-id"));
#endif
    const auto add = [this, &ticked](const QString& port, const QString& text, bool isOwn) {
        // Given the list as its parent, the item is in it at once; the calls that follow change a
        // listed item.
        auto* item = new QListWidgetItem(text, ports_);
        item->setData(portRole, port);
        item->setData(ownRole, isOwn);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked.contains(port) ? Qt::Checked : Qt::Unchecked);
    };
    QStringList listed;
    for (const PortInfo& p : system) {
        // The stable name is preferred, as it is what gets stored: a tick then follows the adapter
        // even when the system numbers its ports differently next time.
        const QString port = p.stablePath.isEmpty() ? p.path : p.stablePath;
        listed << port;
        add(port, portMenuText(p), false);
    }
    // A port of the user's own that the system lists too appears once, as the system's, and so
    // cannot be removed by hand.
    for (const QString& port : own)
        if (!listed.contains(port)) add(port, port, true);
    // Called here because itemChanged, which otherwise rebuilds the rows, is blocked.
    if (!station_.running() && station_.slotCount() == 0) buildRows(tickedPorts());
}

// Adds a port of the user's own, or finds it if listed. A port already there is not doubled: it
// gets its tick when ticked is true, and ticked = false does not take one away.
void StationWindow::addPort(const QString& port, bool ticked)
{
    const QString name = port.trimmed();
    if (name.isEmpty()) return;
    for (int k = 0; k < ports_->count(); ++k) {
        QListWidgetItem* item = ports_->item(k);
        // Compared by the stored port, not by the text shown, which for a system port comes from
        // portMenuText(). The match is exact apart from blanks at the ends.
        if (item->data(portRole).toString() != name) continue;
        // Changing the tick emits itemChanged, whose handler stores the ports and rebuilds the
        // rows, so nothing more is needed here.
        if (ticked) item->setCheckState(Qt::Checked);
        return;
    }
    auto* item = new QListWidgetItem(name);
    item->setData(portRole, name);
    item->setData(ownRole, true);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    ports_->addItem(item); // no itemChanged: an item added is no item changed
    // Adding emits no itemChanged, so storing and rebuilding, otherwise that handler's work, are
    // done here.
    rememberPorts();
    if (!station_.running() && station_.slotCount() == 0) buildRows(tickedPorts());
}

void StationWindow::addTypedPort()
{
    if (newPort_->text().trimmed().isEmpty()) return;
    addPort(newPort_->text(), true);
    say(QStringLiteral("Added %1").arg(newPort_->text().trimmed()));
    newPort_->clear();
}

void StationWindow::removeSelectedPort()
{
    QListWidgetItem* item = ports_->currentItem();
    // System ports are refused: they would come back with the next refresh. No selection gets the
    // same message.
    if (!item || !item->data(ownRole).toBool()) {
        say(QStringLiteral("Only ports of your own can be removed"));
        return;
    }
    // Deleting the item also takes it out of the list, but emits no itemChanged; the store is
    // therefore updated next.
    delete item;
    rememberPorts();
}

void StationWindow::readPortListFile()
{
    if (locked_ || station_.running()) return;
    const auto path = dialogs_->portList();
    if (!path) return;
    try {
        // The whole file is read before the first port is added, so a Failure leaves the list
        // untouched.
        const QStringList ports = line::readPortList(*path);
        for (const QString& port : ports)
            addPort(port, true);
        // Counts the ports read, including those that were in the list already.
        say(QStringLiteral("%1 ports read from %2").arg(ports.size()).arg(*path));
    } catch (const line::Failure& f) {
        say(f.message);
    }
}

// The order of the list is the order in which ports are handed on. The port comes from portRole,
// because the text shown may be a longer description.
QStringList StationWindow::tickedPorts() const
{
    QStringList ticked;
    for (int k = 0; k < ports_->count(); ++k)
        if (ports_->item(k)->checkState() == Qt::Checked)
            ticked << ports_->item(k)->data(portRole).toString();
    return ticked;
}

void StationWindow::rememberPorts()
{
    // Only the user's own ports are stored by name; the system's are searched anew each time. The
    // ticks are stored for both kinds, and each save replaces the former lists whole.
    QStringList own;
    for (int k = 0; k < ports_->count(); ++k)
        if (ports_->item(k)->data(ownRole).toBool())
            own << ports_->item(k)->data(portRole).toString();
    QSettings settings = stationSettings();
    settings.setValue(QStringLiteral("ownPorts"), own);
    settings.setValue(QStringLiteral("ticked"), tickedPorts());
}

// Stores all four options together, whichever changed, so every widget must hold its proper value
// before this may run. The paths are stored as typed, without a check.
void StationWindow::rememberOptions()
{
    QSettings settings = stationSettings();
    settings.setValue(QStringLiteral("verify"), verify_->isChecked());
    settings.setValue(QStringLiteral("backup"), backup_->text());
    settings.setValue(QStringLiteral("report"), report_->text());
    settings.setValue(QStringLiteral("continuous"), continuous_->isChecked());
}

void StationWindow::rememberRecent(const QString& path)
{
    QSettings settings = stationSettings();
    QStringList recent = settings.value(QStringLiteral("recentFiles")).toStringList();
    // The absolute path lets one file, opened by different relative paths, count as one entry, and
    // keeps it valid from another working folder.
    const QString full = QFileInfo(path).absoluteFilePath();
    // Taken out before it is put in front: with A, B, C in the list, opening C gives C, A, B. A
    // ninth file pushes the oldest out below.
    recent.removeAll(full);
    recent.prepend(full);
    settings.setValue(QStringLiteral("recentFiles"), recent.mid(0, recentCount));
    fillRecentMenu();
}

void StationWindow::fillRecentMenu()
{
    recentMenu_->clear();
    const QStringList recent =
        stationSettings().value(QStringLiteral("recentFiles")).toStringList();
    int n = 0;
    // n is raised before use, so the first entry reads "&1 path". Each action holds its own copy
    // of the path, as the list is gone when it is chosen.
    for (const QString& path : recent)
        recentMenu_->addAction(
            QStringLiteral("&%1 %2").arg(++n).arg(QDir::toNativeSeparators(path)), this,
            [this, path] { openFile(path); });
    // A disabled line tells the user that the list is empty, where the menu would otherwise open
    // with nothing in it.
    if (recent.isEmpty())
        recentMenu_->addAction(QStringLiteral("No recent files"))->setEnabled(false);
}

// Puts the start arguments into the widgets. The order matters: the file is opened before the
// lock, because openFile() refuses once locked_ is set, and the start comes last so that it finds
// ports, options and file in place.
void StationWindow::apply(const StationArgs& args)
{
    if (args.portsGiven) {
        // The ports given are the ones ticked, and only they.
        for (int k = 0; k < ports_->count(); ++k)
            ports_->item(k)->setCheckState(Qt::Unchecked);
        for (const QString& port : args.ports)
            addPort(port, true);
        rememberPorts();
    }
    // Replaces the remembered path in the field; setText() alone does not store it.
    if (args.backupGiven) backup_->setText(args.backup);
    if (args.reportGiven) report_->setText(args.report);
    // The argument can turn hands-free on but not off: without it the remembered choice stays. A
    // change here emits toggled, which stores the options, the paths set above included.
    if (args.continuous) continuous_->setChecked(true);
    if (!args.file.isEmpty()) openFile(args.file);
    if (args.lock) setLocked(true);
    if (args.start) startRun();
}

// Works in both directions, but only locking is announced. Title and controls are updated after
// locked_ is set.
void StationWindow::setLocked(bool locked)
{
    locked_ = locked;
    updateTitle();
    updateControls();
    if (locked) say(QStringLiteral("Locked: only Start and Stop can be used"));
}

// Built anew from file_ and locked_ each time, so it must be called after either changes. With
// both set it reads program, file name, locked, with dashes between.
void StationWindow::updateTitle()
{
    QString title = QStringLiteral("KT-RV2 production line");
    if (!file_.isEmpty()) title += QStringLiteral(" \u2014 ") + QFileInfo(file_).fileName();
    if (locked_) title += QStringLiteral(" \u2014 locked");
    setWindowTitle(title);
}

// The one way to tell the user something: the text goes to the message label, to its accessible
// name and to the screen reader.
void StationWindow::say(const QString& text)
{
    message_->setText(text);
    message_->setAccessibleName(text);
    announce(text);
}

// The free function is called with its namespace, as the plain name would mean this method and
// call itself without end.
void StationWindow::announce(const QString& text)
{
    // A changed name reaches a screen reader without its text; a notification that
    // shows is spoken, as the main window tells its news.
    ktrv2::announce(text);
}

void StationWindow::closeEvent(QCloseEvent* event)
{
    if (!station_.running()) return event->accept();
    // Every unit ends at a step boundary and the report is written first.
    event->ignore();
    // Connected before the stop, since Station::stop() may emit finished() before it returns.
    // Queued, so that close() runs after the other receivers are done; running() is false by then,
    // and the second close event is accepted.
    connect(&station_, &Station::finished, this, &QWidget::close, Qt::QueuedConnection);
    stopRun();
}

void StationWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Just one local file is welcome, of whatever kind; whether it is a settings file shows when
    // it is loaded. Without acceptance here Qt delivers no drop.
    if (!locked_ && !station_.running() && urls.size() == 1 && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void StationWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // The size is tested first, since front() needs a list that is not empty. Lock and run are not
    // tested here, as openFile() does that itself.
    if (urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    openFile(urls.front().toLocalFile());
}

} // namespace ktrv2::station

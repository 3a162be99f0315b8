// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The run half of the production-line window: Start, Stop, a row per unit and the
// total.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "line/failure.h"
#include "station/rowview.h"
#include "station/stationwindow.h"

namespace ktrv2::station {

namespace {

enum Column { Port, State, Progress, Version, Time, Message, FirstChannel };
constexpr int columnCount = FirstChannel + channelCount;

// The port mappings the setup program remembers, for COMn as `ktrv2` reads them.
PortMap rememberedMap()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, settingsOrganization(),
                       settingsApplication());
    PortMap map;
    loadRememberedPorts(settings, map);
    return map;
}

constexpr int stepsRole = Qt::UserRole; // a progress cell's step count

// A progress cell drawn as a bar with its words ("6 of 11 steps") on it: the words
// are the cell's text, what a screen reader reads.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionProgressBar bar;
        bar.initFrom(option.widget);
        bar.rect = option.rect.adjusted(1, 1, -1, -1);
        bar.state = option.state | QStyle::State_Horizontal;
        bar.minimum = 0;
        bar.maximum = std::max(1, index.data(stepsRole).toInt());
        bar.progress = index.data(stepsRole + 1).toInt();
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }
};

QTableWidgetItem* cell(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(row, column, item);
    }
    return item;
}

} // namespace

QWidget* StationWindow::buildRunBox()
{
    auto* box = new QGroupBox(QStringLiteral("Units"), this);
    box->setObjectName(QStringLiteral("RunBox"));
    auto* layout = new QVBoxLayout(box);
    auto* bar = new QHBoxLayout;
    start_ = new QPushButton(QStringLiteral("&Start"), box);
    start_->setObjectName(QStringLiteral("Start"));
    start_->setAccessibleName(QStringLiteral("Start every ticked unit"));
    stop_ = new QPushButton(QStringLiteral("S&top"), box);
    stop_->setObjectName(QStringLiteral("Stop"));
    stop_->setAccessibleName(QStringLiteral("Stop the run at the next step"));
    rerun_ = new QPushButton(QStringLiteral("Run row a&gain"), box);
    rerun_->setObjectName(QStringLiteral("Rerun"));
    rerun_->setAccessibleName(QStringLiteral("Run the selected row again"));
    for (QPushButton* b : {start_, stop_, rerun_}) {
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    QFont big = start_->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    start_->setFont(big);
    stop_->setFont(big);
    connect(start_, &QPushButton::clicked, this, &StationWindow::startRun);
    connect(stop_, &QPushButton::clicked, this, &StationWindow::stopRun);
    connect(rerun_, &QPushButton::clicked, this, &StationWindow::rerunSelected);
    total_ = new QLabel(box);
    total_->setObjectName(QStringLiteral("Total"));
    total_->setFont(big);
    total_->setFocusPolicy(Qt::TabFocus);
    total_->setAccessibleName(QStringLiteral("Total: nothing run yet"));
    bar->addSpacing(16);
    bar->addWidget(total_);
    bar->addStretch();
    layout->addLayout(bar);
    message_ = new QLabel(box);
    message_->setObjectName(QStringLiteral("Message"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message_->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(message_);
    rows_ = new QTableWidget(0, columnCount, box);
    rows_->setObjectName(QStringLiteral("Units"));
    rows_->setAccessibleName(QStringLiteral("Units, a row per port"));
    QStringList headers{QStringLiteral("Port"),     QStringLiteral("State"),
                        QStringLiteral("Progress"), QStringLiteral("Version"),
                        QStringLiteral("Time"),     QStringLiteral("Message")};
    for (int ch = 0; ch < channelCount; ++ch)
        headers << QStringLiteral("Channel %1").arg(ch);
    rows_->setHorizontalHeaderLabels(headers);
    rows_->setSelectionBehavior(QAbstractItemView::SelectRows);
    rows_->setSelectionMode(QAbstractItemView::SingleSelection);
    rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rows_->setTabKeyNavigation(false);
    rows_->verticalHeader()->setVisible(false);
    rows_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    rows_->horizontalHeader()->setSectionResizeMode(Message, QHeaderView::Stretch);
    rows_->setItemDelegateForColumn(Progress, new ProgressDelegate(rows_));
    rows_->setColumnWidth(Port, 150);
    rows_->setColumnWidth(State, 180);
    rows_->setColumnWidth(Progress, 130);
    rows_->setColumnWidth(Version, 165);
    rows_->setColumnWidth(Time, 60);
    for (int ch = 0; ch < channelCount; ++ch)
        rows_->setColumnWidth(FirstChannel + ch, 82);
    connect(rows_, &QTableWidget::itemSelectionChanged, this, &StationWindow::updateControls);
    layout->addWidget(rows_, 1);

    // The clock of each unit under way; everything else in a row changes only when
    // its unit tells, and is drawn then.
    tick_ = new QTimer(this);
    tick_->setInterval(500);
    connect(tick_, &QTimer::timeout, this, &StationWindow::showTimes);
    // A unit tells each step; its row is drawn a moment later, together with the
    // others that changed meanwhile, so that drawing never keeps a line waiting.
    paint_ = new QTimer(this);
    paint_->setSingleShot(true);
    paint_->setInterval(100);
    connect(paint_, &QTimer::timeout, this, &StationWindow::showDirtyRows);
    return box;
}

void StationWindow::startRun()
{
    if (station_.running()) return;
    if (file_.isEmpty()) return say(QStringLiteral("Open a settings file first"));
    Setup setup;
    setup.file = file_;
    setup.ports = tickedPorts();
    if (setup.ports.isEmpty()) return say(QStringLiteral("Tick at least one port"));
    setup.verify = verify_->isChecked();
    setup.backup = backup_->text().trimmed();
    setup.report = report_->text().trimmed();
    if (const QString error = reportOptionError(setup.report); !error.isEmpty())
        return say(QStringLiteral("Report: ") + error);
    setup.map = rememberedMap();
    try {
        station_.start(setup,
                       continuous_->isChecked() ? Station::Mode::Continuous : Station::Mode::Once);
    } catch (const line::Failure& f) {
        return say(f.message);
    }
    buildRows(setup.ports);
    tick_->start();
    QString started = continuous_->isChecked() ? QStringLiteral("Hands-free: waiting for devices")
                      : setup.ports.size() == 1
                          ? QStringLiteral("Started 1 unit")
                          : QStringLiteral("Started %1 units").arg(setup.ports.size());
    // A journal left by a run that never ended: what its devices may hold now.
    if (!station_.journalFound().isEmpty())
        started += QStringLiteral(". ") + station_.journalFound();
    say(started);
    updateControls();
}

void StationWindow::stopRun()
{
    if (!station_.running()) return;
    station_.stop();
    if (station_.running()) say(QStringLiteral("Stopping: each unit ends at its next step"));
    updateControls();
}

void StationWindow::rerunSelected()
{
    if (locked_) return;
    const int row = rows_->currentRow();
    if (row < 0 || row >= station_.slotCount() || !station_.rerun(row)) {
        say(QStringLiteral("Choose a finished row to run again"));
        return;
    }
    tick_->start();
    say(QStringLiteral("Running %1 again").arg(station_.portAt(row)));
    updateControls();
}

void StationWindow::runFinished()
{
    tick_->stop();
    showAllRows();
    if (QString error = station_.reportError(); !error.isEmpty())
        say(error.replace(0, 1, error.front().toUpper()));
    else if (!station_.reportPath().isEmpty() && !station_.units().empty())
        say(QStringLiteral("Done: %1; report written to %2")
                .arg(totalText(station_.units()), QDir::toNativeSeparators(station_.reportPath())));
    else
        say(QStringLiteral("Done: ") + totalText(station_.units()));
    updateControls();
}

void StationWindow::updateControls()
{
    const bool running = station_.running();
    const bool editable = !locked_ && !running;
    for (QGroupBox* box : {fileBox_, portsBox_, optionsBox_})
        box->setEnabled(editable);
    for (QAction* action : setupActions_)
        action->setEnabled(editable);
    // The one of Start and Stop that can be used takes the focus from the other, so
    // that a run started from the keyboard can be stopped from it, and the next one
    // started, without the focus going elsewhere; Stop is enabled first, else Start
    // losing the focus would hand it on past Stop.
    const bool startFocused = start_->hasFocus();
    const bool stopFocused = stop_->hasFocus();
    stop_->setEnabled(running && !station_.stopping());
    stopAction_->setEnabled(stop_->isEnabled());
    start_->setEnabled(!running);
    startAction_->setEnabled(!running);
    if (startFocused && !start_->isEnabled() && stop_->isEnabled()) {
        stop_->setFocus(Qt::OtherFocusReason);
    } else if (stopFocused && !stop_->isEnabled()) {
        // Stopping: the units end at their next step, and the rows show them do so;
        // Start takes the focus when they have, unless the user has moved it.
        if (start_->isEnabled()) {
            start_->setFocus(Qt::OtherFocusReason);
        } else {
            rows_->setFocus(Qt::OtherFocusReason);
            focusStartAtEnd_ = true;
        }
    }
    if (focusStartAtEnd_ && start_->isEnabled()) {
        focusStartAtEnd_ = false;
        if (rows_->hasFocus()) start_->setFocus(Qt::OtherFocusReason);
    }
    const int row = rows_->currentRow();
    const bool rerunnable = !locked_ && station_.mode() == Station::Mode::Once && row >= 0 &&
                            row < station_.slotCount() && station_.unitAt(row) &&
                            station_.unitAt(row)->finished && !station_.stopping();
    rerun_->setEnabled(rerunnable);
    rerunAction_->setEnabled(rerunnable);
    lockAction_->setEnabled(!locked_);
    rerun_->setVisible(!locked_);
}

void StationWindow::buildRows(const QStringList& ports)
{
    // Rows that already stand for these ports are kept: making them again would
    // hold up the units that have just begun.
    bool same = rows_->rowCount() == ports.size();
    for (int row = 0; same && row < rows_->rowCount(); ++row)
        same = cell(rows_, row, Port)->text() == ports[row];
    const auto count = static_cast<std::size_t>(ports.size());
    stateWords_.assign(count, QString());
    dirty_.assign(count, 0);
    if (!same) {
        rows_->clearContents();
        rows_->setRowCount(static_cast<int>(ports.size()));
        for (int row = 0; row < rows_->rowCount(); ++row)
            cell(rows_, row, Port)->setText(ports[row]);
    }
    for (int row = 0; row < rows_->rowCount(); ++row)
        showRow(row);
    total_->setText(QString());
    total_->setAccessibleName(QStringLiteral("Total: nothing run yet"));
    showTotal();
}

void StationWindow::showRow(int row)
{
    if (row < 0 || row >= rows_->rowCount()) return;
    const bool live = station_.slotCount() > 0;
    const line::Unit* unit = live ? station_.unitAt(row) : nullptr;
    QString waiting = QStringLiteral("waiting");
    if (live && station_.waitingForDevice(row))
        waiting = QStringLiteral("waiting for a device");
    else if (live && !station_.running())
        waiting = QStringLiteral("no device set up"); // a hands-free run ended here
    const RowView view = rowView(unit, live ? station_.steps() : QStringList(), waiting);
    const QString port = cell(rows_, row, Port)->text();
    QTableWidgetItem* state = cell(rows_, row, State);
    state->setText(view.stateText);
    state->setBackground(stateColour(view.state));
    state->setForeground(QColor(Qt::black));
    state->setData(Qt::AccessibleTextRole, QStringLiteral("%1: %2").arg(port, view.stateText));
    QTableWidgetItem* progress = cell(rows_, row, Progress);
    progress->setText(view.steps == 0
                          ? QString()
                          : QStringLiteral("%1 of %2 steps").arg(view.progress).arg(view.steps));
    progress->setData(stepsRole, view.steps);
    progress->setData(stepsRole + 1, view.progress);
    cell(rows_, row, Version)->setText(view.version);
    // A running unit's clock is drawn by the tick alone: drawn with every step it
    // would widen each repaint to another column for nothing.
    if (!unit || unit->finished) cell(rows_, row, Time)->setText(view.time);
    cell(rows_, row, Message)->setText(view.message);
    // The whole message (a backup's full path) for a pointer resting on it.
    cell(rows_, row, Message)
        ->setToolTip(unit && unit->failure ? unit->failure->message
                     : unit && !unit->fate.backup.isEmpty()
                         ? QDir::toNativeSeparators(unit->fate.backup)
                         : view.message);
    for (int ch = 0; ch < channelCount; ++ch) {
        QTableWidgetItem* verdict = cell(rows_, row, FirstChannel + ch);
        const QString& text = view.channels[static_cast<std::size_t>(ch)];
        verdict->setText(text);
        verdict->setData(Qt::AccessibleTextRole,
                         QStringLiteral("%1, channel %2: %3").arg(port).arg(ch).arg(text));
        const bool bad = text == QLatin1String("differs");
        verdict->setBackground(bad ? stateColour(RowState::Failed) : QBrush());
    }
    // A screen reader hears each change of state, not every step of a running unit.
    const QString word =
        view.state == RowState::Running ? QStringLiteral("running") : view.stateText;
    auto& last = stateWords_[static_cast<std::size_t>(row)];
    if (live && last != word) {
        last = word;
        announce(QStringLiteral("%1: %2").arg(port, view.stateText));
    }
    if (row == rows_->currentRow()) updateControls();
}

void StationWindow::rowChanged(int row)
{
    if (row < 0 || row >= static_cast<int>(dirty_.size())) return;
    dirty_[static_cast<std::size_t>(row)] = 1;
    if (!paint_->isActive()) paint_->start();
}

void StationWindow::showDirtyRows()
{
    for (std::size_t row = 0; row < dirty_.size(); ++row)
        if (std::exchange(dirty_[row], 0) != 0) showRow(static_cast<int>(row));
    showTotal();
}

void StationWindow::showTotal()
{
    if (station_.slotCount() == 0) return;
    total_->setText(QStringLiteral("Total: ") + totalText(station_.units()));
    total_->setAccessibleName(total_->text());
}

void StationWindow::showTimes()
{
    const int count = std::min(rows_->rowCount(), station_.slotCount());
    for (int row = 0; row < count; ++row) {
        const line::Unit* unit = station_.unitAt(row);
        if (unit && !unit->finished && unit->clock.isValid())
            cell(rows_, row, Time)->setText(rowView(unit, station_.steps()).time);
    }
}

void StationWindow::showAllRows()
{
    dirty_.assign(dirty_.size(), 0);
    for (int row = 0; row < rows_->rowCount(); ++row)
        showRow(row);
    showTotal();
}

} // namespace ktrv2::station

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "boundary/boundary.h"
#include "controls/accessibility.h"
#include "controls/button.h"
#include "controls/checkbox.h"
#include "controls/focusreturn.h"
#include "controls/fonts.h"
#include "controls/label.h"
#include "controls/programicon.h"
#include "controls/radiogroup.h"
#include "editor/channelpanel.h"
#include "programs/filedialogs.h"
#include "programs/programgroup.h"
#include "serial/portmap.h"
#include "serial/serialport.h"

namespace ktrv2 {

namespace {

const QStringList comItems = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"};

// The version text goes into a one-line label: control characters (a closing CR,
// say) would break the line or show as boxes, so they are shown as blanks.
std::string versionForLabel(const QByteArray& text)
{
    std::string shown(text.constData(), static_cast<std::size_t>(text.size()));
    for (char& c : shown) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    return shown;
}

} // namespace

TForm1::TForm1(SerialPort& port, std::unique_ptr<FileDialogs> dialogs, QWidget* parent)
    : QWidget(parent), port_(port),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtFileDialogs>(this)),
      protocol_(port, chdata, portopen, this)
{
    build();
    wire();
    FormCreate();
}

TForm1::~TForm1()
{
    // The port outlives the window; no event may reach a handler of a window that
    // is gone.
    port_.onRxChar = nullptr;
    port_.onFailure = nullptr;
    port_.cancelOpen();
}

QString TForm1::title()
{
    return QStringLiteral("KT-RV2 4-Channel Current Generator Setup Program");
}

QIcon TForm1::icon()
{
    return programIcon();
}

void TForm1::setPortMap(const PortMap& map)
{
    portMap_ = map;
    port_.setPortMap(map);
    for (int i = 0; i < portSelector_->count(); ++i) {
        QRadioButton* item = portSelector_->item(i);
        // Nothing else on the window tells that an item's device can be changed.
        item->setToolTip(QStringLiteral("Opens %1\nRight-click to choose another device")
                             .arg(map.devicePath(item->text())));
    }
}

void TForm1::build()
{
    setObjectName(QStringLiteral("Form1"));
    presentAsFrame(staticMetaObject.className());
    setWindowTitle(title());
    setWindowIcon(icon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(windowFont());
    setFixedSize(clientWidth, clientHeight); // a fixed border: no resizing
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The regions sit on a page of the designed size inside a scroll area that fills
    // the window. Where the window fits the screen the two are the same size and the
    // area shows nothing of its own; it takes no focus, so the Tab order is the page's.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroller_ = new QScrollArea(this);
    scroller_->setObjectName(QStringLiteral("Scroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroller_);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("Page"));
    content_->setFixedSize(clientWidth, clientHeight);
    content_->setBackgroundRole(QPalette::Button);
    scroller_->setWidget(content_);
    // The whole control comes into view, not only its text cursor as Qt would have it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !content_->isAncestorOf(now)) return;
        const QRect shown(now->mapTo(content_, QPoint(0, 0)), now->size());
        scroller_->ensureVisible(shown.right(), shown.bottom(), 8, 8);
        scroller_->ensureVisible(shown.left(), shown.top(), 8, 8);
    });
    auto* nextRegion = new QShortcut(QKeySequence(Qt::Key_F6), this);
    connect(nextRegion, &QShortcut::activated, this, [this] { focusRegion(1); });
    auto* previousRegion = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
    connect(previousRegion, &QShortcut::activated, this, [this] { focusRegion(-1); });

    // Created in tab order: the focus chain follows creation.
    portSelector_ = new RadioGroup(content_, QStringLiteral("RadioGroup1"),
                                   QStringLiteral("COM-PORT Selection"), comItems, 2);
    portSelector_->setGeometry(808, 3, 169, 158);

    for (int ch = 0; ch < channelCount; ++ch) {
        // A panel places itself: its position follows from its channel.
        panels_[static_cast<std::size_t>(ch)] = new ChannelPanel(ch, chdata, protocol_, content_);
    }

    programGroup_ = new ProgramGroup(
        chdata, protocol_, *dialogs_, [this] { filltable(); }, content_);
    programGroup_->setGeometry(808, 168, 169, 417);

    // The layout puts the first control of a group 20 pixels below its top edge,
    // counting on a frame that runs through the middle of the caption. Qt's default
    // group box draws the caption above a lower frame, which would touch that control.
    const QString groupLook = QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 6px; padding: 0 2px; }");
    portSelector_->setStyleSheet(groupLook);
    programGroup_->setStyleSheet(groupLook);

    // The firmware version, in the free row between "Read program from KT-RV2" and
    // "Read Program Names": inside the window, where it can be read.
    versionLabel_ = new Label(programGroup_, QStringLiteral("Label58"));
    versionLabel_->setGeometry(8, 210, 153, 13);
    versionLabel_->setAlignment(Qt::AlignCenter);
    versionLabel_->setFont(windowFont());

    std::size_t i = 0;
    for (ChannelPanel* panel : panels_) {
        deviceButtons_[i++] = panel->setButton();
        deviceButtons_[i++] = panel->readButton();
    }
    for (Button* b : programGroup_->deviceButtons())
        deviceButtons_[i++] = b;
}

void TForm1::wire()
{
    portSelector_->onClick = [this] { RadioGroup1Click(); };
    portSelector_->onItemMenu = [this](int index, const QPoint& at) { showPortMenu(index, at); };
    Timer1.onTimer = [this] { Timer1Timer(); };
    watch_.setInterval(watchIntervalMs);
    connect(&watch_, &QTimer::timeout, this, [this] { runUserAction([this] { watchTick(); }); });
    port_.onRxChar = [this](int count) {
        runUserAction([this, count] { protocol_.VaComm1RxChar(count); });
    };
    port_.onFailure = [this](const QString& message) {
        runUserAction([this, &message] { lineLost(message); });
    };
}

void TForm1::placeOnScreen()
{
    // The window was drawn to sit at (-4, -4), so that only a 4-pixel outer border
    // falls off the screen. Window managers here place the frame, title bar included,
    // at that point, and a negative one would cut off the title and the panels'
    // edges: the window goes to the top-left corner of the usable area instead.
    move(fitScreen().topLeft());
}

QRect TForm1::fitScreen()
{
    // The first time on the primary screen, as ever; once shown, on its own.
    const QScreen* shownOn = isVisible() ? screen() : QGuiApplication::primaryScreen();
    // The frame is known once the window manager has framed the shown window; before,
    // it counts as none.
    fittedFrame_ = frameGeometry().size() - geometry().size();
    if (!shownOn) return {};
    const QRect area = shownOn->availableGeometry();
    const QSize room = area.size() - fittedFrame_;
    const QSize designed(clientWidth, clientHeight);
    if (room.width() >= designed.width() && room.height() >= designed.height()) {
        setFixedSize(designed);
    } else {
        // Any size up to the designed one: the page scrolls inside.
        setMinimumSize(std::min(designed.width(), 160), std::min(designed.height(), 120));
        setMaximumSize(designed);
        resize(designed.boundedTo(room));
    }
    return area;
}

void TForm1::refitToFrame()
{
    if (!isVisible() || frameGeometry().size() - geometry().size() == fittedFrame_) return;
    // The window manager tells the frame only after the window is shown: a window
    // that filled the usable area now takes in the frame too, so that its bottom
    // edge and scroll bar are not pushed off the screen.
    const QRect area = fitScreen();
    const QRect outer(frameGeometry().topLeft(), size() + fittedFrame_);
    if (!area.isEmpty() && !area.contains(outer)) move(area.topLeft());
}

bool TForm1::event(QEvent* event)
{
    // Each new frame comes with a new position or size of the window.
    const bool placed = event->type() == QEvent::Move || event->type() == QEvent::Resize;
    const bool handled = QWidget::event(event);
    if (placed) refitToFrame();
    return handled;
}

std::array<QWidget*, TForm1::regionCount> TForm1::regions() const
{
    return {portSelector_, panels_[0], panels_[1], panels_[2], panels_[3], programGroup_};
}

// The control that Tab reaches first in a region; in the COM-port group the chosen
// item, as it is the one that arrow keys move from.
QWidget* TForm1::firstControlOf(QWidget* region) const
{
    const auto takesFocus = [this](QWidget* w) {
        return w->isEnabled() && w->isVisibleTo(this) && (w->focusPolicy() & Qt::TabFocus) &&
               !w->focusProxy();
    };
    if (region == portSelector_ && portSelector_->itemIndex() >= 0) {
        QWidget* chosen = portSelector_->item(portSelector_->itemIndex());
        if (takesFocus(chosen)) return chosen;
    }
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (region->isAncestorOf(w) && takesFocus(w)) return w;
    return nullptr;
}

void TForm1::focusRegion(int step)
{
    const auto all = regions();
    const int count = static_cast<int>(all.size());
    const QWidget* focused = focusWidget();
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (focused && all[static_cast<std::size_t>(i)]->isAncestorOf(focused)) at = i;
    int next = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    for (int tried = 0; tried < count; ++tried, next = (next + step + count) % count) {
        if (QWidget* w = firstControlOf(all[static_cast<std::size_t>(next)])) {
            // As a shortcut: the style then shows where the focus went.
            w->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

ChannelPanel* TForm1::panel(int channel) const
{
    if (channel < 0 || channel >= channelCount) return nullptr;
    return panels_[static_cast<std::size_t>(channel)];
}

void TForm1::FormCreate()
{
    if (auto* valueMode = findChild<CheckBox*>(QStringLiteral("CheckBox1")))
        valueMode->setChecked(false);
    portopen = false;
    programGroup_->selectFirstSlot();
}

void TForm1::FormClose()
{
    stopWatching();
    port_.close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    runUserAction([this] { FormClose(); });
    event->accept();
}

void TForm1::setDeviceButtons(bool enabled)
{
    for (Button* b : deviceButtons_) {
        b->setEnabled(enabled);
        // What a button last did is over once the port it did it on is closed.
        if (!enabled) b->setAccessibleDescription(QString());
    }
}

void TForm1::RadioGroup1Click()
{
    stopWatching();
    chooseFlow();
    updateTitle();
}

void TForm1::chooseFlow()
{
    portopen = false;
    port_.cancelOpen();
    opening_ = false;
    port_.close();
    setDeviceButtons(false);
    if (portSelector_->itemIndex() >= 0) Timer1.start(); // keeps a running count
}

void TForm1::Timer1Timer()
{
    Timer1.stop();
    const int index = portSelector_->itemIndex();
    if (index < 0 || index >= comItems.size()) return;
    port_.setDeviceName(comItems[index]);
    tryOpen();
}

// A network port opens from the event loop: clicks, keys and timers are served
// meanwhile, and choosing another item cancels the open.
void TForm1::tryOpen()
{
    opening_ = true;
    startingOpen_ = true;
    port_.startOpen([this](const std::exception_ptr& error) {
        opening_ = false;
        if (startingOpen_) {
            endedInside_ = error; // a local port: taken up below, in this user action
            return;
        }
        runUserAction([this, error] { openEnded(error); });
    });
    startingOpen_ = false;
    if (endedInside_) openEnded(*std::exchange(endedInside_, std::nullopt));
}

void TForm1::openEnded(const std::exception_ptr& error)
{
    if (error) {
        if (link_ == Link::Reopening) {
            // The lost device is back but refuses (its group is set a little after its
            // node appears, a server accepts but its device is gone): the watch tries
            // again, for as long as this item stays chosen. Past the quiet time the
            // refusal is shown once, as a failed open would be.
            link_ = Link::Watching;
            retrying_ = true;
            watch_.start();
            updateTitle();
            if (refusalShown_ || reopenSince_.elapsed() < reopenQuietMs) return;
            refusalShown_ = true;
        } else {
            link_ = Link::Failed;
            updateTitle();
        }
        // The box about the lost line is over: the one about this open tells what is
        // wrong now, and two boxes would stack.
        lostBox_.close();
        std::rethrow_exception(error);
    }
    if (!port_.isOpen()) {
        portopen = false;
        link_ = Link::Failed;
        updateTitle();
        return;
    }
    setDeviceButtons(true);
    portopen = true;
    link_ = Link::Open;
    retrying_ = false;
    updateTitle();
    // A box about the lost line still open is over: the window says the port is open.
    lostBox_.close();
}

// The line failed while open (unplugged, hung up, an I/O error): the port is closed
// already. The window takes the state of a failed open, so that no command can be
// given to it, and says so once, naming the port.
void TForm1::lineLost(const QString& message)
{
    const int index = portSelector_->itemIndex();
    const QString path = port_.devicePath();
    portopen = false;
    Timer1.stop();
    setDeviceButtons(false);
    link_ = Link::Failed;
    if (reconnect_ && index >= 0 && index < comItems.size()) {
        link_ = Link::Watching;
        watchedPath_ = path;
        lostNode_ = deviceNode(path);
        seenAbsent_ = !lostNode_.present;
        retrying_ = false;
        refusalShown_ = false;
        watch_.start();
    }
    updateTitle();
    QString shown = message;
    const QString name = index >= 0 && index < comItems.size() ? comItems[index] : QString();
    if (!name.isEmpty()) shown += QStringLiteral(" (%1, %2)").arg(name, path);
    // One box per lost line: while the box about this port is open, a new loss adds
    // nothing to it (the title tells the state); one about another port is stale.
    if (lostBox_.isOpen()) {
        if (lostBoxPort_ == name) return;
        lostBox_.close();
    }
    lostBoxPort_ = name;
    showErrorBox(shown.toStdString(), lostBox_);
}

void TForm1::stopWatching()
{
    watch_.stop();
    probe_.stop();
    link_ = Link::Closed;
    retrying_ = false;
}

// The lost device is back once its path leads to a device node again that is not
// the one that failed (it went away, or another one took its name).
void TForm1::watchTick()
{
    if (link_ != Link::Watching) {
        if (link_ != Link::Reopening) watch_.stop();
        return;
    }
    if (retrying_) {
        // Back once and refused: tried again at every tick, without the delay of a
        // chosen item.
        if (opening_) return;
        link_ = Link::Reopening;
        const int index = portSelector_->itemIndex();
        if (index < 0 || index >= comItems.size()) return stopWatching();
        port_.setDeviceName(comItems[index]);
        return tryOpen();
    }
    if (isNetworkPath(watchedPath_)) {
        // A server is back once it takes a connection again.
        if (!probe_.poll(watchedPath_)) return;
    } else {
        const DeviceNode now = deviceNode(watchedPath_);
        if (!now.present) {
            seenAbsent_ = true;
            return;
        }
        if (!seenAbsent_ && now == lostNode_) return;
    }
    watch_.stop();
    link_ = Link::Reopening;
    reopenSince_.start();
    chooseFlow(); // as if the item were chosen again; nothing is sent on opening
}

void TForm1::updateTitle()
{
    QString shown = title();
    QString news; // the port's state as a screen reader is told it
    const int index = portSelector_->itemIndex();
    if (index >= 0 && index < comItems.size()) {
        const QString& name = comItems[index];
        if (link_ == Link::Open) {
            shown += QStringLiteral(" \u2013 %1 (%2)").arg(name, port_.devicePath());
            news = QStringLiteral("%1 open (%2)").arg(name, port_.devicePath());
        } else if (watchingLostLine()) {
            shown += QStringLiteral(" \u2013 %1: waiting for %2").arg(name, watchedPath_);
            news = QStringLiteral("%1 lost: waiting for %2").arg(name, watchedPath_);
        } else if (link_ == Link::Failed) {
            shown += QStringLiteral(" \u2013 %1: not open (%2)").arg(name, port_.devicePath());
            news = QStringLiteral("%1 not open (%2)").arg(name, port_.devicePath());
        }
    }
    if (shown == windowTitle()) return;
    setWindowTitle(shown);
    // A screen reader does not hear a changed title.
    announce(news);
}

void TForm1::showPortMenu(int index, const QPoint& globalPos)
{
    if (index < 0 || index >= comItems.size()) return;
    const FocusReturn focusBack; // to the item, after the menu and the path dialog
    const QString& name = comItems[index];
    const int com = index + PortMap::firstCom;
    const QString current = portMap_.devicePath(name);

    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PortMenu"));
    std::vector<PortInfo> ports = listPorts ? listPorts() : availablePorts();
#ifdef Q_OS_LINUX
    if (!listPorts) addStableNames(ports, QStringLiteral("/dev/serial/by-id"));
#endif
    for (const PortInfo& port : ports) {
        const QString path = port.stablePath.isEmpty() ? port.path : port.stablePath;
        QAction* action = menu.addAction(portMenuText(port));
        action->setData(path);
        action->setCheckable(true);
        action->setChecked(portMap_.isMapped(com) && path == current);
    }
    if (ports.empty()) menu.addAction(QStringLiteral("No serial ports found"))->setEnabled(false);
    // A path of the user's own that the system does not list stays in view, ticked.
    const bool listed = std::any_of(ports.begin(), ports.end(), [&](const PortInfo& p) {
        return (p.stablePath.isEmpty() ? p.path : p.stablePath) == current;
    });
    if (portMap_.isMapped(com) && !listed) {
        QAction* own = menu.addAction(current);
        own->setData(current);
        own->setCheckable(true);
        own->setChecked(true);
    }
    menu.addSeparator();
    QAction* byDefault =
        menu.addAction(QStringLiteral("Default (%1)").arg(PortMap().devicePath(name)));
    byDefault->setCheckable(true);
    byDefault->setChecked(!portMap_.isMapped(com));
    QAction* network = menu.addAction(QStringLiteral("Network port\u2026"));
    QAction* other = menu.addAction(QStringLiteral("Other path\u2026"));

    QAction* chosen = menu.exec(globalPos);
    if (!chosen) return;
    PortMap map = portMap_;
    if (chosen == byDefault) {
        map.unmap(com);
    } else {
        QString path = chosen->data().toString();
        if (chosen == other) {
            bool ok = false;
            path = QInputDialog::getText(this, QStringLiteral("Other path"),
                                         QStringLiteral("Device path for %1:").arg(name),
                                         QLineEdit::Normal, current, &ok)
                       .trimmed();
            if (!ok || path.isEmpty()) return;
        }
        if (chosen == network) {
            bool ok = false;
            path = QInputDialog::getText(
                       this, QStringLiteral("Network port"),
                       QStringLiteral("Serial device server for %1, as rfc2217://HOST:PORT "
                                      "(RFC 2217) or socket://HOST:PORT (raw TCP):")
                           .arg(name),
                       QLineEdit::Normal,
                       isNetworkPath(current) ? current : QStringLiteral("rfc2217://"), &ok)
                       .trimmed();
            if (!ok || path.isEmpty()) return;
            if (!parseNetworkPath(path))
                throw AppError(QStringLiteral("Invalid network port \"%1\": expected "
                                              "rfc2217://HOST:PORT or socket://HOST:PORT")
                                   .arg(path)
                                   .toStdString());
        }
        // Checked as a --port mapping is.
        const QString error = map.add(QStringLiteral("%1=%2").arg(name, path));
        if (!error.isEmpty()) throw AppError(error.toStdString());
    }
    applyPortMap(map, index);
}

void TForm1::applyPortMap(const PortMap& map, int index)
{
    setPortMap(map);
    if (onPortMapChanged) onPortMapChanged(map);
    // The item in use opens its new path at once, through the usual flow.
    if (portSelector_->itemIndex() == index) RadioGroup1Click();
}

void TForm1::filltable(int first)
{
    // The other panels' records are unchanged, so redrawing them sends nothing; the
    // first one's switches may, and its answer goes out without waiting for them.
    // Screen readers hear the news of the redraw, not its every field.
    const QuietFieldChanges quiet;
    panels_[static_cast<std::size_t>(first)]->display();
    for (int ch = 0; ch < channelCount; ++ch)
        if (ch != first) panels_[static_cast<std::size_t>(ch)]->display();
}

void TForm1::recordsChanged(int first)
{
    // Before the redraw, so that its changes cannot hold the news up.
    tellReply(QStringLiteral("Reply read"));
    filltable(first);
}

void TForm1::programNamesReceived(const ProgramNames& names)
{
    programGroup_->showProgramNames(names);
    tellReply(QStringLiteral("Reply read"));
}

// A reply comes after a device button asked for it, which mostly still has the
// focus: a screen reader hears there that it came.
void TForm1::tellReply(const QString& text)
{
    QWidget* focused = QApplication::focusWidget();
    if (std::find(deviceButtons_.begin(), deviceButtons_.end(), focused) != deviceButtons_.end())
        tellOutcome(*focused, text, true);
}

void TForm1::replyTimedOut()
{
    showMessageBox(timeoutCaption, timeoutText);
}

void TForm1::versionReceived(const QByteArray& text)
{
    const std::string shown = versionForLabel(text);
    versionLabel_->setBytes(shown);
    versionLabel_->setToolTip(versionLabel_->text());
    tellReply(QStringLiteral("Reply read: ") + versionLabel_->text());
}

} // namespace ktrv2

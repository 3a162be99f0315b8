#include "app/mainwindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>

#include "boundary/boundary.h"
#include "controls/button.h"
#include "controls/checkbox.h"
#include "controls/fonts.h"
#include "controls/label.h"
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
}

QString TForm1::title()
{
    return QStringLiteral("KT-RV2 4-Channel Current Generator Setup Program");
}

QIcon TForm1::icon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QFile file(QStringLiteral(":/icons/org.ktrv2.setup-%1.rgba").arg(size));
        const QByteArray pixels = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (pixels.size() != qsizetype{4} * size * size) continue;
        const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), size, size, 4 * size,
                           QImage::Format_RGBA8888);
        icon.addPixmap(QPixmap::fromImage(image)); // a copy: `pixels` goes out of scope
    }
    return icon;
}

void TForm1::showPortPaths(const PortMap& map)
{
    for (int i = 0; i < portSelector_->count(); ++i) {
        QRadioButton* item = portSelector_->item(i);
        item->setToolTip(QStringLiteral("Opens %1").arg(map.devicePath(item->text())));
    }
}

void TForm1::build()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(title());
    setWindowIcon(icon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(windowFont());
    setFixedSize(clientWidth, clientHeight); // a fixed border: no resizing
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // Created in tab order: the focus chain follows creation.
    portSelector_ = new RadioGroup(this, QStringLiteral("RadioGroup1"),
                                   QStringLiteral("COM-PORT Selection"), comItems, 2);
    portSelector_->setGeometry(808, 3, 169, 158);

    for (int ch = 0; ch < channelCount; ++ch) {
        // A panel places itself: its position follows from its channel.
        panels_[static_cast<std::size_t>(ch)] = new ChannelPanel(ch, chdata, protocol_, this);
    }

    programGroup_ = new ProgramGroup(
        chdata, protocol_, *dialogs_, [this] { filltable(); }, this);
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
    Timer1.onTimer = [this] { Timer1Timer(); };
    port_.onRxChar = [this](int count) {
        runUserAction([this, count] { protocol_.VaComm1RxChar(count); });
    };
    port_.onFailure = [](const QString& message) { showErrorBox(message.toStdString()); };
}

void TForm1::placeOnScreen()
{
    // The window was drawn to sit at (-4, -4), so that only a 4-pixel outer border
    // falls off the screen. Window managers here place the frame, title bar included,
    // at that point, and a negative one would cut off the title and the panels'
    // edges: the window goes to the top-left corner of the usable area instead.
    const QScreen* screen = QGuiApplication::primaryScreen();
    move(screen ? screen->availableGeometry().topLeft() : QPoint(0, 0));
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
    port_.close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    runUserAction([this] { FormClose(); });
    event->accept();
}

void TForm1::setDeviceButtons(bool enabled)
{
    for (Button* b : deviceButtons_)
        b->setEnabled(enabled);
}

void TForm1::RadioGroup1Click()
{
    portopen = false;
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
    port_.open();
    if (!port_.isOpen()) {
        portopen = false;
        return;
    }
    setDeviceButtons(true);
    portopen = true;
}

void TForm1::filltable(int first)
{
    // The other panels' records are unchanged, so redrawing them sends nothing; the
    // first one's switches may, and its answer goes out without waiting for them.
    panels_[static_cast<std::size_t>(first)]->display();
    for (int ch = 0; ch < channelCount; ++ch)
        if (ch != first) panels_[static_cast<std::size_t>(ch)]->display();
}

void TForm1::recordsChanged(int first)
{
    filltable(first);
}

void TForm1::programNamesReceived(const ProgramNames& names)
{
    programGroup_->showProgramNames(names);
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
}

} // namespace ktrv2

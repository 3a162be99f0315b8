#include "app/tform1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>

#include "controls/boundary.h"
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

void showTimeoutMessage(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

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
      protocol_(port, chdata, portopen)
{
    timeoutBox = showTimeoutMessage;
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
    for (int i = 0; i < RadioGroup1_->count(); ++i) {
        QRadioButton* item = RadioGroup1_->item(i);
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
    RadioGroup1_ = new RadioGroup(this, QStringLiteral("RadioGroup1"),
                                  QStringLiteral("COM-PORT Selection"), comItems, 2);
    RadioGroup1_->setGeometry(808, 3, 169, 158);

    for (int ch = 0; ch < channelCount; ++ch) {
        // A panel places itself: its position follows from its channel.
        panels_[static_cast<std::size_t>(ch)] = new ChannelPanel(ch, chdata, protocol_, this);
    }

    GroupBox1_ = new ProgramGroup(
        chdata, protocol_, *dialogs_, [this] { filltable(); }, this);
    GroupBox1_->setGeometry(808, 168, 169, 417);

    // The layout puts the first control of a group 20 pixels below its top edge,
    // counting on a frame that runs through the middle of the caption. Qt's default
    // group box draws the caption above a lower frame, which would touch that control.
    const QString groupLook = QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 6px; padding: 0 2px; }");
    RadioGroup1_->setStyleSheet(groupLook);
    GroupBox1_->setStyleSheet(groupLook);

    // The firmware version, in the free row between "Read program from KT-RV2" and
    // "Read Program Names": inside the window, where it can be read.
    Label58_ = new Label(GroupBox1_, QStringLiteral("Label58"));
    Label58_->setGeometry(8, 210, 153, 13);
    Label58_->setAlignment(Qt::AlignCenter);
    Label58_->setFont(windowFont());

    std::size_t i = 0;
    for (ChannelPanel* panel : panels_) {
        deviceButtons_[i++] = panel->setButton();
        deviceButtons_[i++] = panel->readButton();
    }
    for (Button* b : GroupBox1_->deviceButtons())
        deviceButtons_[i++] = b;
}

void TForm1::wire()
{
    RadioGroup1_->onClick = [this] { RadioGroup1Click(); };
    Timer1.onTimer = [this] { Timer1Timer(); };
    protocol_.filltable = [this](int first) { filltable(first); };
    protocol_.showVersion = [this](const QByteArray& text) { showVersion(text); };
    protocol_.showProgramNames = [this](const ProgramNames& names) {
        GroupBox1_->showProgramNames(names);
    };
    protocol_.showTimeoutBox = [this] {
        if (timeoutBox)
            timeoutBox(QString::fromLatin1(timeoutCaption), QString::fromLatin1(timeoutText));
    };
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
    GroupBox1_->selectFirstSlot();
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
    if (RadioGroup1_->itemIndex() >= 0) Timer1.start(); // keeps a running count
}

void TForm1::Timer1Timer()
{
    Timer1.stop();
    const int index = RadioGroup1_->itemIndex();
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

void TForm1::showVersion(const QByteArray& text)
{
    const std::string shown = versionForLabel(text);
    Label58_->setBytes(shown);
    Label58_->setToolTip(Label58_->text());
}

} // namespace ktrv2

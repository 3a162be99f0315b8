#pragma once
// The main window: the four channel panels, the COM-port selection and the program
// group. It owns the program-wide state (chdata, portopen), the protocol and the
// port-open delay; the serial port is given to it.
#include <QIcon>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "channel/record.h"
#include "controls/oneshottimer.h"
#include "programs/filedialogs.h"
#include "protocol/protocol.h"

class QCloseEvent;

namespace ktrv2 {

class Button;
class ChannelPanel;
class Label;
class ProgramGroup;
class RadioGroup;
class PortMap;
class SerialPort;

class TForm1 : public QWidget {
public:
    static constexpr int clientWidth = 986;
    static constexpr int clientHeight = 591;
    static constexpr int deviceButtonCount = 12;

    // dialogs: the file dialogs to use; Qt's own when none is given.
    explicit TForm1(SerialPort& port, std::unique_ptr<FileDialogs> dialogs = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    static QString title();
    static QIcon icon(); // the program's icon, in the sizes a window shows

    // Places the window at the top-left corner of the screen's usable area.
    void placeOnScreen();
    // Each COM item's tooltip names the path that choosing it opens.
    void showPortPaths(const PortMap& map);

    // Handlers.
    void FormCreate();
    void FormClose();
    void RadioGroup1Click();
    void Timer1Timer();
    void filltable(int first = 0); // the four panels, `first` before the others

    // Program-wide state.
    TChData chdata{};
    bool portopen = false;

    Protocol& protocol() { return protocol_; }
    OneShotTimer& timer1() { return Timer1; }
    RadioGroup* radioGroup() const { return RadioGroup1_; }
    ProgramGroup* programGroup() const { return GroupBox1_; }
    ChannelPanel* panel(int channel) const;
    Label* versionLabel() const { return Label58_; }
    // The twelve device buttons in their enabling order.
    const std::array<Button*, deviceButtonCount>& deviceButtons() const { return deviceButtons_; }

    // The reply time-out box: a modal box with caption "Error", the error icon and
    // one OK button. Tests replace it.
    std::function<void(const QString& caption, const QString& text)> timeoutBox;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void wire();
    void setDeviceButtons(bool enabled);
    void showVersion(const QByteArray& text);

    SerialPort& port_;
    std::unique_ptr<FileDialogs> dialogs_;
    Protocol protocol_;
    OneShotTimer Timer1{1000};

    RadioGroup* RadioGroup1_ = nullptr;
    std::array<ChannelPanel*, channelCount> panels_{};
    ProgramGroup* GroupBox1_ = nullptr;
    Label* Label58_ = nullptr;
    std::array<Button*, deviceButtonCount> deviceButtons_{};
};

} // namespace ktrv2

#pragma once
// The main window: the four channel panels, the COM-port selection and the program
// group. It owns the program-wide state (chdata, portopen), the protocol and the
// port-open delay; the serial port is given to it.
#include <QIcon>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "boundary/oneshottimer.h"
#include "channel/record.h"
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

class TForm1 : public QWidget, private ProtocolListener {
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
    RadioGroup* radioGroup() const { return portSelector_; }
    ProgramGroup* programGroup() const { return programGroup_; }
    ChannelPanel* panel(int channel) const;
    Label* versionLabel() const { return versionLabel_; }
    // The twelve device buttons in their enabling order.
    const std::array<Button*, deviceButtonCount>& deviceButtons() const { return deviceButtons_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // What the protocol tells.
    void recordsChanged(int first) override;
    void versionReceived(const QByteArray& text) override;
    void replyTimedOut() override;
    void programNamesReceived(const ProgramNames& names) override;
    void replyRefused(const RefusedReply&) override {} // the time-out reports it

    void build();
    void wire();
    void setDeviceButtons(bool enabled);

    SerialPort& port_;
    std::unique_ptr<FileDialogs> dialogs_;
    Protocol protocol_;
    OneShotTimer Timer1{1000};

    RadioGroup* portSelector_ = nullptr;
    std::array<ChannelPanel*, channelCount> panels_{};
    ProgramGroup* programGroup_ = nullptr;
    Label* versionLabel_ = nullptr;
    std::array<Button*, deviceButtonCount> deviceButtons_{};
};

} // namespace ktrv2

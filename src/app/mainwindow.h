// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The main window: the four channel panels, the COM-port selection and the program
// group. It owns the program-wide state (chdata, portopen), the protocol and the
// port-open delay; the serial port is given to it.
#include <QElapsedTimer>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "boundary/boundary.h"
#include "boundary/oneshottimer.h"
#include "channel/record.h"
#include "programs/filedialogs.h"
#include "protocol/protocol.h"
#include "serial/deviceport.h"
#include "serial/portlist.h"
#include "serial/portmap.h"

class QCloseEvent;
class QScrollArea;

namespace ktrv2 {

class Button;
class ChannelPanel;
class Label;
class ProgramGroup;
class RadioGroup;
class SerialPort;

class TForm1 : public QWidget, private ProtocolListener {
    Q_OBJECT
public:
    static constexpr int clientWidth = 986;
    static constexpr int clientHeight = 591;
    static constexpr int deviceButtonCount = 12;
    // How often a lost line's device is looked at and, once it seems back, tried
    // again. A device that is back but refuses to open is tried for this long before
    // the refusal is shown, once; the tries go on until it opens or another item is
    // chosen.
    static constexpr int watchIntervalMs = 500;
    static constexpr int reopenQuietMs = 5000;

    // dialogs: the file dialogs to use; Qt's own when none is given.
    explicit TForm1(SerialPort& port, std::unique_ptr<FileDialogs> dialogs = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    static QString title();
    static QIcon icon(); // the program's icon, in the sizes a window shows

    // Places the window at the top-left corner of the screen's usable area. Where the
    // window does not fit that area (a zoomed screen), it takes the size that fits
    // and its contents scroll; the size takes in the window manager's frame as soon
    // as the shown window has one.
    void placeOnScreen();
    // The six regions in their Tab order: the COM-port group, the four channel
    // panels, the program group. F6 and Shift+F6 move the focus from one to the next.
    static constexpr int regionCount = 2 + channelCount;
    std::array<QWidget*, regionCount> regions() const;
    // The focus to the next (step 1) or previous (step -1) region's first control.
    void focusRegion(int step);
    // The COM items' device paths, as the port uses them; each item's tooltip names
    // the path that choosing it opens.
    void setPortMap(const PortMap& map);
    const PortMap& portMap() const { return portMap_; }
    // Called with the new mappings after a choice in a COM item's menu, to remember
    // them as `--port` does.
    std::function<void(const PortMap&)> onPortMapChanged;
    // The ports an item's menu offers; the system's own when empty.
    std::function<std::vector<PortInfo>()> listPorts;
    // Off: a lost line is reported and left closed; on (the default): its device path
    // is watched and opened again through the 1 s flow once the device is back.
    void setReconnect(bool on) { reconnect_ = on; }
    bool watchingLostLine() const { return link_ == Link::Watching || link_ == Link::Reopening; }

    // Handlers.
    void FormCreate();
    void FormClose();
    void RadioGroup1Click();
    void Timer1Timer();
    void lineLost(const QString& message); // the open line failed
    void showPortMenu(int index, const QPoint& globalPos);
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
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // What the protocol tells.
    void recordsChanged(int first) override;
    void versionReceived(const QByteArray& text) override;
    void replyTimedOut() override;
    void programNamesReceived(const ProgramNames& names) override;
    void replyRefused(const RefusedReply&) override {} // the time-out reports it

    // Failed: the selected item's port did not open, or was lost and is not watched.
    enum class Link { Closed, Open, Failed, Watching, Reopening };

    void build();
    void wire();
    // Sizes the window so that it and its frame fit the usable area of its screen;
    // returns that area (none without a screen).
    QRect fitScreen();
    void refitToFrame(); // again, once the window manager has told another frame
    void setDeviceButtons(bool enabled);
    void chooseFlow(); // close, buttons off, then Timer1 opens the selected item
    void stopWatching();
    void watchTick();
    void tryOpen();
    void openEnded(const std::exception_ptr& error);
    void updateTitle();
    void tellReply(const QString& text);
    void applyPortMap(const PortMap& map, int index);
    QWidget* firstControlOf(QWidget* region) const;

    SerialPort& port_;
    std::unique_ptr<FileDialogs> dialogs_;
    Protocol protocol_;
    OneShotTimer Timer1{1000};
    PortMap portMap_;
    bool reconnect_ = true;
    Link link_ = Link::Closed;
    QString watchedPath_; // the lost line's device
    DeviceNode lostNode_; // that device as it was when the line failed
    bool seenAbsent_ = false;
    QTimer watch_;
    ServerProbe probe_; // a lost network port's server
    QElapsedTimer reopenSince_;
    bool retrying_ = false;     // the lost device was back and refused: each watch tick tries
    bool refusalShown_ = false; // its refusal has been shown once
    bool opening_ = false;      // an open goes on from the event loop (a network port)
    bool startingOpen_ = false; // inside startOpen()
    std::optional<std::exception_ptr> endedInside_; // the open that ended inside it
    MessageBoxCloser lostBox_;                      // the lost line's error box, while it is open
    QString lostBoxPort_;                           // the COM item it names

    QScrollArea* scroller_ = nullptr; // scrolls content_ where the window is cut down
    QSize fittedFrame_;               // the frame that the window's size allows for
    QWidget* content_ = nullptr;      // the regions, at the designed size
    RadioGroup* portSelector_ = nullptr;
    std::array<ChannelPanel*, channelCount> panels_{};
    ProgramGroup* programGroup_ = nullptr;
    Label* versionLabel_ = nullptr;
    std::array<Button*, deviceButtonCount> deviceButtons_{};
};

} // namespace ktrv2

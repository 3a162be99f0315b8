// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The serial port on QSerialPort: 9600 baud, 8N1, no flow control, event-driven.
// Received bytes are moved into the receive queue (serial/receivequeue.h) as they
// arrive and onRxChar reports the queue's size; nothing polls.
#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include "serial/portmap.h"
#include "serial/receivequeue.h"
#include "serial/serialport.h"
#include "serial/trace.h"

namespace ktrv2 {

class SystemSerialPort : public QObject, public SerialPort {
    Q_OBJECT
public:
    static constexpr int baudRate = 9600;
    static constexpr int rxQueueSize = ReceiveQueue::capacity;
    static constexpr int txQueueSize = 2048;
    static constexpr int writeWaitMs = 1000;
    static constexpr int closePauseMs = 300;
    static constexpr int resyncQuietMs = ReceiveQueue::resyncQuietMs;

    explicit SystemSerialPort(QObject* parent = nullptr);
    ~SystemSerialPort() override;

    void setPortMap(const PortMap& map) override { map_ = map; }
    // The path that open() uses for the current device name.
    QString devicePath() const override { return map_.devicePath(name_); }
    // Every byte sent and received, and every open and close, also goes to the trace
    // (none: nullptr). The trace must outlive this port or be taken away first.
    void setTrace(Trace* trace) { trace_ = trace; }
    // Bytes written but not yet handed to the line.
    qint64 bytesToSend() const { return port_.bytesToWrite(); }

    void setDeviceName(const QString& name) override;
    QString deviceName() const override { return name_; }
    void open() override;
    void close() override;
    bool isOpen() const override;

    bool writeText(const QByteArray& text) override;
    int writeBytes(const char* data, int count) override;
    int readBytes(char* dest, int count) override;
    QByteArray readWaitingText() override;
    void purgeRx() override;
    void setRts(bool raised) override;

private:
    struct SysError {
        int code;
        QString text;
    };
    SysError lastError(int savedErrno) const;
    SysError openFailure(const QString& path) const;
    // A failed DTR or RTS switch that only means the line has no modem control.
    bool lacksModemLines(int systemError) const;
    [[noreturn]] void failConfiguration(const char* pattern, int savedErrno);
    bool waitForRoom(qint64 count);

    bool pullReceived();
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void finishFailure(quint64 session, const QString& message);

    QSerialPort port_;
    PortMap map_;
    Trace* trace_ = nullptr;
    QString name_ = QStringLiteral("COM%d");
    ReceiveQueue rxQueue_;
    quint64 session_ = 0;      // counts opens, so a late failure of an old session is dropped
    bool configuring_ = false; // errors during open() are raised by open() itself
    bool failed_ = false;      // the device went away; reported once, reading stopped
    RxDelivery rx_;
};

} // namespace ktrv2

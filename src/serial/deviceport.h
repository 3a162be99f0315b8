// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The port the window and ktrv2 open: the path a device name maps to decides, at each
// open, whether it is a local device (SystemSerialPort) or a serial device server on
// the network (NetworkSerialPort, "rfc2217://HOST:PORT" or "socket://HOST:PORT").
#include <QString>
#include <memory>
#include <vector>

#include "serial/networkserialport.h"
#include "serial/serialport.h"
#include "serial/systemserialport.h"
#include "serial/trace.h"

namespace ktrv2 {

class DevicePort : public SerialPort {
public:
    DevicePort();
    ~DevicePort() override;
    DevicePort(const DevicePort&) = delete;
    DevicePort& operator=(const DevicePort&) = delete;

    void setTrace(Trace* trace);
    qint64 bytesToSend() const;

    void setDeviceName(const QString& name) override;
    QString deviceName() const override { return local_.deviceName(); }
    QString devicePath() const override { return local_.devicePath(); }
    void setPortMap(const PortMap& map) override;
    void open() override;
    void startOpen(std::function<void(std::exception_ptr)> done) override;
    void cancelOpen() override { network_.cancelOpen(); }
    bool isOpening() const { return network_.isOpening(); }
    void close() override { active().close(); }
    bool isOpen() const override;

    bool writeText(const QByteArray& text) override { return active().writeText(text); }
    int writeBytes(const char* data, int count) override
    {
        return active().writeBytes(data, count);
    }
    int readBytes(char* dest, int count) override { return active().readBytes(dest, count); }
    QByteArray readWaitingText() override { return active().readWaitingText(); }
    void purgeRx() override { active().purgeRx(); }
    void setRts(bool raised) override { active().setRts(raised); }

private:
    SerialPort& active();
    std::vector<SerialPort*> inner();

    SystemSerialPort local_;
    NetworkSerialPort network_;
    bool onNetwork_ = false; // the last open went to the network
};

// Tells, without blocking, when a network port's server takes connections again: each
// poll starts a connection attempt unless one is under way, and is true once one has
// got through (it is closed again at once, having sent nothing).
class ServerProbe {
public:
    ServerProbe();
    ~ServerProbe();
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;
    bool poll(const QString& path);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ktrv2

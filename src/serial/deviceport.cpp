// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/deviceport.h"

namespace ktrv2 {

DevicePort::DevicePort()
{
    // The owner sets this port's handlers; the two inner ports hand their events on.
    for (SerialPort* inner : {static_cast<SerialPort*>(&local_), static_cast<SerialPort*>(&network_)}) {
        inner->onRxChar = [this](int count) {
            if (onRxChar) onRxChar(count);
        };
        inner->onFailure = [this](const QString& message) {
            if (onFailure) onFailure(message);
        };
    }
}

DevicePort::~DevicePort()
{
    local_.onRxChar = nullptr;
    local_.onFailure = nullptr;
    network_.onRxChar = nullptr;
    network_.onFailure = nullptr;
}

void DevicePort::setTrace(Trace* trace)
{
    local_.setTrace(trace);
    network_.setTrace(trace);
}

qint64 DevicePort::bytesToSend() const
{
    return onNetwork_ ? network_.bytesToSend() : local_.bytesToSend();
}

void DevicePort::setDeviceName(const QString& name)
{
    local_.setDeviceName(name);
    network_.setDeviceName(name);
}

void DevicePort::setPortMap(const PortMap& map)
{
    local_.setPortMap(map);
    network_.setPortMap(map);
}

void DevicePort::open()
{
    if (isOpen()) {
        active().open(); // throws "while port is open"
        return;
    }
    onNetwork_ = isNetworkPath(devicePath());
    active().open();
}

} // namespace ktrv2

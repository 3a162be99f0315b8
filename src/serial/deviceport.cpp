// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/deviceport.h"

#include <QElapsedTimer>

#include "serial/tcpconnection.h"

namespace ktrv2 {

std::vector<SerialPort*> DevicePort::inner()
{
    return {&local_, &network_};
}

DevicePort::DevicePort()
{
    // The owner sets this port's handlers; the inner ports hand their events on.
    for (SerialPort* port : inner()) {
        port->onRxChar = [this](int count) {
            if (onRxChar) onRxChar(count);
        };
        port->onFailure = [this](const QString& message) {
            if (onFailure) onFailure(message);
        };
    }
}

DevicePort::~DevicePort()
{
    for (SerialPort* port : inner()) {
        port->onRxChar = nullptr;
        port->onFailure = nullptr;
    }
}

SerialPort& DevicePort::active()
{
    if (onNetwork_) return network_;
    return local_;
}

bool DevicePort::isOpen() const
{
    return network_.isOpen() || local_.isOpen();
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
    for (SerialPort* port : inner())
        port->setDeviceName(name);
}

void DevicePort::setPortMap(const PortMap& map)
{
    for (SerialPort* port : inner())
        port->setPortMap(map);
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

void DevicePort::startOpen(std::function<void(std::exception_ptr)> done)
{
    if (!isOpen()) onNetwork_ = isNetworkPath(devicePath());
    active().startOpen(std::move(done));
}

// ---- The probe ----

struct ServerProbe::Impl {
    TcpConnection connection;
    QElapsedTimer since;
};

ServerProbe::ServerProbe() : impl_(std::make_unique<Impl>()) {}
ServerProbe::~ServerProbe() = default;

void ServerProbe::stop()
{
    impl_->connection.abort();
}

bool ServerProbe::poll(const QString& path)
{
    using P = TcpConnection::Progress;
    TcpConnection& connection = impl_->connection;
    const P progress = connection.progress();
    if (progress == P::connected) {
        connection.abort();
        return true;
    }
    // An attempt that a silent network keeps waiting is given up and made again.
    if (progress == P::pending && !impl_->since.hasExpired(NetworkSerialPort::openWaitMs))
        return false;
    const std::optional<NetworkAddress> address = parseNetworkPath(path);
    if (!address) {
        connection.abort();
        return false;
    }
    impl_->since.start();
    connection.startConnect(address->host, address->port);
    connection.progress(); // under way at once for a numeric address
    return false;
}

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/deviceport.h"

#include <QElapsedTimer>
#ifdef KTRV2_WITH_NETWORK
#include <QTcpSocket>
#endif

namespace ktrv2 {

std::vector<SerialPort*> DevicePort::inner()
{
#ifdef KTRV2_WITH_NETWORK
    return {&local_, &network_};
#else
    return {&local_};
#endif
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
#ifdef KTRV2_WITH_NETWORK
    if (onNetwork_) return network_;
#endif
    return local_;
}

bool DevicePort::isOpen() const
{
#ifdef KTRV2_WITH_NETWORK
    if (network_.isOpen()) return true;
#endif
    return local_.isOpen();
}

void DevicePort::setTrace(Trace* trace)
{
    local_.setTrace(trace);
#ifdef KTRV2_WITH_NETWORK
    network_.setTrace(trace);
#endif
}

qint64 DevicePort::bytesToSend() const
{
#ifdef KTRV2_WITH_NETWORK
    if (onNetwork_) return network_.bytesToSend();
#endif
    return local_.bytesToSend();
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
#ifndef KTRV2_WITH_NETWORK
    if (onNetwork_) {
        onNetwork_ = false;
        throw SerialError(QStringLiteral("Can't open specified device %1 (this build has no "
                                         "network ports)")
                              .arg(devicePath())
                              .toStdString());
    }
#endif
    active().open();
}

// ---- The probe ----

#ifdef KTRV2_WITH_NETWORK
struct ServerProbe::Impl {
    QTcpSocket socket;
    QElapsedTimer since;
};
#else
struct ServerProbe::Impl {};
#endif

ServerProbe::ServerProbe() : impl_(std::make_unique<Impl>()) {}
ServerProbe::~ServerProbe() = default;

void ServerProbe::stop()
{
#ifdef KTRV2_WITH_NETWORK
    impl_->socket.abort();
#endif
}

bool ServerProbe::poll(const QString& path)
{
#ifdef KTRV2_WITH_NETWORK
    QTcpSocket& socket = impl_->socket;
    if (socket.state() == QAbstractSocket::ConnectedState) {
        socket.abort();
        return true;
    }
    // An attempt that a silent network keeps waiting is given up and made again.
    if (socket.state() != QAbstractSocket::UnconnectedState &&
        !impl_->since.hasExpired(NetworkSerialPort::openWaitMs))
        return false;
    socket.abort();
    const std::optional<NetworkAddress> address = parseNetworkPath(path);
    if (!address) return false;
    impl_->since.start();
    socket.connectToHost(address->host, address->port);
#else
    Q_UNUSED(path);
#endif
    return false;
}

} // namespace ktrv2

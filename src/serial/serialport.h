// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What the program needs of a serial port. The real one is SystemSerialPort; tests use
// a fake that records every byte written and every RTS change.
#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

#include "channel/errors.h"
#include "serial/portmap.h"

namespace ktrv2 {

// Errors raised by the serial component; what() is the exact message shown.
class SerialError : public AppError {
public:
    using AppError::AppError;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Name of the device that the next open() uses ("COM1".."COM8").
    // Throws SerialError("Can't perform this operation while port is open") while open.
    virtual void setDeviceName(const QString& name) = 0;
    virtual QString deviceName() const = 0;
    // The path of the device that open() opens for that name, and the mappings that
    // decide it (a port without mappings takes the name as it is).
    virtual QString devicePath() const { return deviceName(); }
    virtual void setPortMap(const PortMap&) {}
    // Opens and configures the device (9600 8N1, no flow control, DTR and RTS off).
    // On failure the port stays closed and SerialError is thrown.
    virtual void open() = 0;
    // The same without holding up the event loop where the port needs time (a
    // network port): `done` gets nothing once the port is open, or what open()
    // would throw. A port that opens at once calls it before returning; one that
    // cannot calls it from the event loop, and not at all after cancelOpen().
    virtual void startOpen(std::function<void(std::exception_ptr)> done)
    {
        std::exception_ptr error;
        try {
            open();
        } catch (...) {
            error = std::current_exception();
        }
        const auto report = std::move(done);
        report(error);
    }
    virtual void cancelOpen() {}
    // Stops reading, closes, then pauses 300 ms. Nothing at all on a closed port.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Queue bytes for sending, in order. Nothing on a closed port.
    virtual bool writeText(const QByteArray& text) = 0;
    virtual int writeBytes(const char* data, int count) = 0;
    // Up to count waiting bytes, oldest first; never waits.
    virtual int readBytes(char* dest, int count) = 0;
    // Every byte waiting at the moment of the call.
    virtual QByteArray readWaitingText() = 0;
    virtual void purgeRx() = 0;
    virtual void setRts(bool raised) = 0;

    // Raised on the GUI thread when bytes have arrived; count = all bytes waiting,
    // earlier unread ones included. Raised again only when further bytes arrive.
    // The owner wraps its handler in the user-action boundary.
    std::function<void(int count)> onRxChar;
    // The device went away or failed while open (reported once per failure).
    std::function<void(const QString& message)> onFailure;
};

} // namespace ktrv2

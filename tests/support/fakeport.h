// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A serial port for tests: records every byte written and every RTS change, and
// lets the test deliver bytes with a chosen Count.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "serial/serialport.h"

namespace ktrv2::test {

class FakePort : public SerialPort {
public:
    void setDeviceName(const QString& name) override;
    QString deviceName() const override { return name_; }
    QString devicePath() const override { return map.devicePath(name_); }
    void setPortMap(const PortMap& ports) override { map = ports; }
    void open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    bool writeText(const QByteArray& text) override;
    int writeBytes(const char* data, int count) override;
    int readBytes(char* dest, int count) override;
    QByteArray readWaitingText() override;
    void purgeRx() override;
    void setRts(bool raised) override;

    // Test side.
    QByteArray written;             // every byte written, in order
    std::vector<QByteArray> writes; // one entry per write call
    std::vector<bool> rtsChanges;   // every setRts call on an open port
    bool rts = false;
    QByteArray rxQueue;         // bytes waiting to be read
    QStringList opened;         // device names at each successful open
    int openTries = 0;          // every call of open(), failed ones included
    int closeCount = 0;         // closes of an open port
    QStringList missingDevices; // names whose open fails as "not found"
    PortMap map;                // what devicePath() goes by

    // Appends bytes to the receive queue and raises onRxChar with the whole
    // waiting count (or the given count, to mimic a count taken earlier).
    void deliver(const QByteArray& bytes, int count = -1);
    void clearRecord();

private:
    QString name_ = QStringLiteral("COM%d");
    bool open_ = false;
};

} // namespace ktrv2::test

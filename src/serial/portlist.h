// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The serial ports this machine offers, for a user who does not know which path
// the device has: one line per port, path first.
#include <QString>
#include <QStringList>
#include <vector>

namespace ktrv2 {

struct PortInfo {
    QString path;
    QString description;
    QString maker;
    QString serialNumber;
    // A name of the device that stays the same whichever order adapters are plugged
    // in (Linux: /dev/serial/by-id/...), or empty.
    QString stablePath = {};
};

// How a port list is laid out: tab-separated fields for a program reading it, or
// columns aligned for a person at a terminal.
enum class PortLayout { Tabs, Columns };

// Tabs when standard output is a file or a pipe, Columns when it is a terminal.
PortLayout stdoutPortLayout();

// One line per port: path, description, maker and serial number. Tabs: separated by
// one tab, an unknown field empty, trailing empty fields left off. Columns: each
// column as wide as its widest entry, two blanks apart, columns empty on every line
// left out. No line ends in a blank or a tab. Ordered by path, numbers in it compared
// as numbers (ttyS2 before ttyS10). Control characters a device reports are shown as
// blanks.
QStringList portLines(std::vector<PortInfo> ports, PortLayout layout = PortLayout::Tabs);

// A port as a menu or list shows it: its lasting name with the kernel path in
// brackets (or the path alone), then description, maker and serial number.
QString portMenuText(const PortInfo& port);

// The serial ports present now. Listing opens no device: opening a port raises its
// modem lines, which a device on it may act on (and one may be the console).
std::vector<PortInfo> availablePorts();

// The Linux way, from a sysfs tty class folder (/sys/class/tty) and the device
// folder (/dev): every tty backed by hardware whose device node exists, except the
// UART slots that serial8250 reserves with no UART behind them (type 0). USB
// adapters report their product, maker and serial number.
std::vector<PortInfo> sysfsPorts(const QString& ttyClassDir, const QString& devDir);

// Fills in each port's stable name from a folder of symlinks to device nodes
// (/dev/serial/by-id on Linux); a port no link leads to keeps none.
void addStableNames(std::vector<PortInfo>& ports, const QString& byIdDir);

// Whether a device node is there, and which one: a node that was removed and made
// again (an adapter plugged back in) is told apart from the one that stayed.
struct DeviceNode {
    bool present = false;
    quint64 id = 0; // differs between two nodes; 0 where the system tells none
    bool operator==(const DeviceNode&) const = default;
};
DeviceNode deviceNode(const QString& path);

inline QStringList listPortLines(PortLayout layout = PortLayout::Tabs)
{
    return portLines(availablePorts(), layout);
}

} // namespace ktrv2

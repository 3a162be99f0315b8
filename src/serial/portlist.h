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
};

// One line per port: path, description, maker and serial number, separated by tabs
// (an unknown field stays empty). Ordered by path, numbers in it compared as numbers
// (ttyS2 before ttyS10). Control characters a device reports are shown as blanks.
QStringList portLines(std::vector<PortInfo> ports);

// The serial ports present now. Listing opens no device: opening a port raises its
// modem lines, which a device on it may act on (and one may be the console).
std::vector<PortInfo> availablePorts();

// The Linux way, from a sysfs tty class folder (/sys/class/tty) and the device
// folder (/dev): every tty backed by hardware whose device node exists, except the
// UART slots that serial8250 reserves with no UART behind them (type 0). USB
// adapters report their product, maker and serial number.
std::vector<PortInfo> sysfsPorts(const QString& ttyClassDir, const QString& devDir);

inline QStringList listPortLines()
{
    return portLines(availablePorts());
}

} // namespace ktrv2

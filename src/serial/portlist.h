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

// The ports that Qt finds now. Listing opens no device.
std::vector<PortInfo> availablePorts();

inline QStringList listPortLines()
{
    return portLines(availablePorts());
}

} // namespace ktrv2

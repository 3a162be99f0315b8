#include "serial/portlist.h"

#include <QSerialPortInfo>
#include <algorithm>

namespace ktrv2 {

namespace {

// Texts that come from the device (USB descriptors) must not steer the terminal or
// break the one-line-per-port layout.
QString printable(QString text)
{
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    return text.trimmed();
}

// Compares runs of digits by their value, everything else character by character.
bool pathLess(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            // Leading zeros carry no value; then the longer run is the larger number.
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            while (da.size() > 1 && da.front() == QLatin1Char('0')) da = da.mid(1);
            while (db.size() > 1 && db.front() == QLatin1Char('0')) db = db.mid(1);
            if (da.size() != db.size()) return da.size() < db.size();
            if (const int c = da.compare(db); c != 0) return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b; // same value, different spelling ("ttyS01", "ttyS1"): still a strict order
}

} // namespace

QStringList portLines(std::vector<PortInfo> ports)
{
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& x, const PortInfo& y) { return pathLess(x.path, y.path); });
    QStringList lines;
    for (const PortInfo& p : ports) {
        lines << QStringList{printable(p.path), printable(p.description), printable(p.maker),
                             printable(p.serialNumber)}
                     .join(QLatin1Char('\t'));
    }
    return lines;
}

std::vector<PortInfo> availablePorts()
{
    std::vector<PortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.push_back(
            {info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()});
    return ports;
}

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/portlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

#include <array>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#endif

namespace ktrv2 {

namespace {

// Texts that come from the device (USB descriptors) must not steer the terminal or
// break the one-line-per-port layout.
QString printable(QString text)
{
    // Each such character becomes one blank, so a tab or line break in a descriptor can add
    // neither a field nor a line. Trimming afterwards turns a text of nothing but blanks into an
    // empty one, which portLines() treats as unknown.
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
    // i and j advance separately, because two runs of equal value may differ in length. For
    // "ttyS2" and "ttyS10" the loop passes "ttyS", then meets the runs "2" and "10", and the
    // shorter run puts ttyS2 first.
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros carry no value; then the longer run is the larger number.
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            // The last digit always stays, so "00" becomes "0" and not an empty run.
            while (da.size() > 1 && da.front() == QLatin1Char('0'))
                da = da.mid(1);
            while (db.size() > 1 && db.front() == QLatin1Char('0'))
                db = db.mid(1);
            // The runs are never converted to an integer, so a run of any length compares without
            // overflow. At equal length, comparing character by character gives the numeric order.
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
    // At least one text is used up here. The one with less left sorts first, so "ttyS" comes
    // before "ttyS0".
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    // Two identical paths give false both ways, which std::sort needs from its comparison.
    return a < b; // same value, different spelling ("ttyS01", "ttyS1"): still a strict order
}

} // namespace

PortLayout stdoutPortLayout()
{
#ifdef Q_OS_WIN
    const bool terminal = ::_isatty(::_fileno(stdout)) != 0;
#else
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
#endif
    return terminal ? PortLayout::Columns : PortLayout::Tabs;
}

QStringList portLines(std::vector<PortInfo> ports, PortLayout layout)
{
    // The list is a copy, so the caller's order stays as it was.
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& x, const PortInfo& y) { return pathLess(x.path, y.path); });
    std::vector<QStringList> rows;
    rows.reserve(ports.size());
    for (const PortInfo& p : ports)
        rows.push_back({printable(p.path), printable(p.description), printable(p.maker),
                        printable(p.serialNumber)});
    constexpr int fields = 4;
    // A width that is still 0 after the loop below means that no port has a value in that field.
    std::array<qsizetype, fields> width{};
    for (const QStringList& row : rows)
        for (int i = 0; i < fields; ++i)
            width[i] = std::max(width[i], row[i].size());

    QStringList lines;
    for (QStringList& row : rows) {
        if (layout == PortLayout::Tabs) {
            // Only empty fields at the end go. One in the middle keeps its tab, so a field's
            // position still tells what it is: a port with just a serial number gives the path,
            // three tabs and the number. The path stays even if it is empty.
            while (row.size() > 1 && row.back().isEmpty())
                row.removeLast();
            lines << row.join(QLatin1Char('\t'));
            continue;
        }
        QString line;
        for (int i = 0; i < fields; ++i) {
            if (width[i] == 0) continue;
            if (!line.isEmpty()) line += QStringLiteral("  ");
            // An empty field is padded too, otherwise the later columns of this line would shift
            // left. In a column 12 wide, "/dev/ttyS0" gets 2 blanks, then the 2 that separate the
            // columns.
            line += row[i].leftJustified(width[i]);
        }
        // Padding leaves blanks after the last value; they are cut here.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines << line;
    }
    return lines;
}

namespace {

// A sysfs attribute's text, or empty when there is none.
QString attribute(const QString& dir, const char* name)
{
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Trimming removes the line break that ends a sysfs attribute; without it the comparison of
    // the type with "0" would fail.
    return QString::fromUtf8(file.read(4096)).trimmed();
}

} // namespace

std::vector<PortInfo> sysfsPorts(const QString& ttyClassDir, const QString& devDir)
{
    std::vector<PortInfo> ports;
    const QDir classDir(ttyClassDir);
    for (const QString& name : classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString tty = classDir.filePath(name);
        // Virtual terminals, the console alias and pseudo-terminals have no device.
        const QFileInfo device(tty + QStringLiteral("/device"));
        // exists() follows the link, so a link that leads nowhere counts as no device.
        if (!device.exists()) continue;
        const QString type = attribute(tty, "type");
        // A tty without a type attribute gives an empty text, not "0", and stays in the list.
        if (type == QLatin1String("0")) continue;
        const QString node = devDir + QLatin1Char('/') + name;
        if (!QFileInfo::exists(node)) continue;

        PortInfo port{node, {}, {}, {}};
        // A USB adapter: the USB device above the port carries its descriptors.
        for (QDir dir(device.canonicalFilePath()); !dir.isRoot();) {
            // The climb starts from the resolved path, so each step up reaches the real parent in
            // the device tree and not the class folder. It has to stop at the first folder with an
            // idVendor: the hubs further up have one as well, and their texts would replace the
            // adapter's.
            if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor")))) {
                port.description = attribute(dir.path(), "product");
                port.maker = attribute(dir.path(), "manufacturer");
                port.serialNumber = attribute(dir.path(), "serial");
                break;
            }
            // Without this exit, a parent that cannot be entered would keep the loop at the same
            // folder forever.
            if (!dir.cdUp()) break;
        }
        ports.push_back(port);
    }
    return ports;
}

void addStableNames(std::vector<PortInfo>& ports, const QString& byIdDir)
{
    const QDir dir(byIdDir);
    // QDir::System is needed because the links lead to device nodes, which are not regular files.
    // The order by name decides which link wins when several lead to the same device.
    const QStringList links =
        dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (PortInfo& port : ports) {
        const QString device = QFileInfo(port.path).canonicalFilePath();
        // A missing node has an empty canonical path, and so has a dangling link. Without this
        // check the two would match.
        if (device.isEmpty()) continue;
        for (const QString& link : links) {
            const QString linkPath = dir.filePath(link);
            if (QFileInfo(linkPath).canonicalFilePath() == device) {
                port.stablePath = linkPath;
                break;
            }
        }
    }
}

DeviceNode deviceNode(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    // stat() follows symlinks, so a stable name gives the same result as the kernel path it leads
    // to.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    // An inode number is unique only within its file system, so the file system's number goes into
    // the upper half: st_dev 5 and st_ino 1234 give 5 * 2^32 + 1234.
    return {true, (static_cast<quint64>(st.st_dev) << 32) ^ static_cast<quint64>(st.st_ino)};
#else
    // \\.\COMn is no file; the port list names the ports that are there.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.systemLocation().compare(path, Qt::CaseInsensitive) == 0 ||
            info.portName().compare(path, Qt::CaseInsensitive) == 0)
            return {true, 0};
    return {};
#endif
}

std::vector<PortInfo> availablePorts()
{
#ifdef Q_OS_LINUX
    // QSerialPortInfo opens every serial8250 port to ask whether a UART is there.
    return sysfsPorts(QStringLiteral("/sys/class/tty"), QStringLiteral("/dev"));
#else
    std::vector<PortInfo> ports;
    // stablePath stays empty here, as it does in sysfsPorts(); addStableNames() is what fills it.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.push_back(
            {info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()});
    return ports;
#endif
}

QString portMenuText(const PortInfo& port)
{
    // Both paths go into one arg() call, which replaces in a single pass. With two chained calls,
    // a "%2" inside the first path would be taken for a placeholder.
    QString text = port.stablePath.isEmpty()
                       ? port.path
                       : QStringLiteral("%1 (%2)").arg(port.stablePath, port.path);
    QStringList details;
    // Unknown details are skipped, so no comma stands alone, and a port with none of them shows no
    // dash either.
    for (const QString& d : {port.description, port.maker, port.serialNumber})
        if (!d.isEmpty()) details << d;
    if (!details.isEmpty()) text += QStringLiteral(" \u2014 ") + details.join(QStringLiteral(", "));
    return text;
}

} // namespace ktrv2

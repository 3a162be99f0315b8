// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/portmap.h"

#include <QRegularExpression>
#include <QSettings>

namespace ktrv2 {

namespace {

// "COMn" with a decimal n, any letter case (Windows names are case-blind).
bool comNumber(const QString& name, int& number)
{
    // Nine digits at most keep the number within an int (999999999 fits), so toInt() below cannot
    // overflow. The range of COM numbers is left to the caller.
    static const QRegularExpression re(QStringLiteral("^COM([0-9]{1,9})$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(name);
    if (!m.hasMatch()) return false;
    number = m.captured(1).toInt();
    return true;
}

} // namespace

QString PortMap::parse(const QString& text, Entry& entry)
{
    // The first "=" splits the text, so the path may contain more of them: "COM3=/dev/a=b" maps
    // COM3 to "/dev/a=b".
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0) return QStringLiteral("Invalid port mapping \"%1\": expected COMn=PATH").arg(text);
    int com = 0;
    if (!comNumber(text.left(eq).trimmed(), com))
        return QStringLiteral("Invalid port mapping \"%1\": expected COMn=PATH").arg(text);
    if (com < firstCom || com > lastCom)
        return QStringLiteral("Invalid port mapping \"%1\": the port must be COM%2 to COM%3")
            .arg(text)
            .arg(firstCom)
            .arg(lastCom);
    const QString path = text.mid(eq + 1);
    // "COMn=" forgets; blanks alone are more likely a slip than a wish to forget.
    if (!path.isEmpty() && path.trimmed().isEmpty())
        return QStringLiteral("Invalid port mapping \"%1\": the path is blank").arg(text);
    // The entry is written only after every check has passed; on an error the caller's entry is
    // unchanged.
    entry.com = com;
    entry.path = path;
    return {};
}

QString PortMap::add(const QString& text)
{
    Entry e;
    QString error = parse(text, e);
    if (!error.isEmpty()) return error;
    if (e.path.isEmpty())
        unmap(e.com);
    else
        map(e.com, e.path);
    return {};
}

void PortMap::map(int com, const QString& path)
{
    // The number is not checked here. parse() and loadRememberedPorts() keep to firstCom and
    // lastCom before they hand one over.
    paths_[com] = path;
}

QString PortMap::devicePath(const QString& deviceName) const
{
    // Only "%d" is a placeholder; any other '%' stays as it is.
    QString name = deviceName;
    name.replace(QStringLiteral("%d"), QStringLiteral("0"));

    int com = 0;
    const bool isCom = comNumber(name, com);
    if (isCom) {
        const auto it = paths_.find(com);
        // A mapped path is returned exactly as given, without a prefix, so a network address comes
        // through whole.
        if (it != paths_.end()) return it->second;
    }
#ifdef Q_OS_WIN
    // Windows needs this prefix to open COM10 and above; it works for the lower numbers too.
    return QStringLiteral("\\\\.\\") + name;
#else
    // COM3 becomes /dev/ttyS2. COM0 has no counterpart, so an unmapped "COM%d" ends up as
    // /dev/COM0.
    if (isCom && com >= 1) return QStringLiteral("/dev/ttyS%1").arg(com - 1);
    if (name.startsWith(QLatin1Char('/'))) return name;
    return QStringLiteral("/dev/") + name;
#endif
}

bool isNetworkPath(const QString& path)
{
    // Only the scheme is looked at; host and port are not checked here.
    return path.startsWith(QLatin1String("rfc2217://"), Qt::CaseInsensitive) ||
           path.startsWith(QLatin1String("socket://"), Qt::CaseInsensitive);
}

namespace {
const QString portsGroup = QStringLiteral("ports");
}

QString settingsOrganization()
{
    return QStringLiteral("ktrv2");
}

QString settingsApplication()
{
    return QStringLiteral("ktrv2-setup");
}

void loadRememberedPorts(QSettings& settings, PortMap& map)
{
    settings.beginGroup(portsGroup);
    // Only the keys COM1 to COM8 are read, and a missing one gives an empty text. A remembered
    // path replaces one already in the map, so mappings that are to win must be added after this
    // call.
    for (int com = PortMap::firstCom; com <= PortMap::lastCom; ++com) {
        const QString path = settings.value(QStringLiteral("COM%1").arg(com)).toString();
        if (!path.trimmed().isEmpty()) map.map(com, path);
    }
    settings.endGroup();
}

QString rememberPorts(QSettings& settings, const PortMap& map)
{
    // Clearing the group first keeps a forgotten mapping from coming back at the next start. It is
    // done before beginGroup(), since key names are relative to the current group.
    settings.remove(portsGroup);
    settings.beginGroup(portsGroup);
    for (const auto& [com, path] : map.mappings())
        settings.setValue(QStringLiteral("COM%1").arg(com), path);
    settings.endGroup();
    // Writing is otherwise put off, so without sync() the status below could miss a failure to
    // write.
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        return {};
    case QSettings::AccessError:
        return QStringLiteral("cannot write the settings file %1").arg(settings.fileName());
    case QSettings::FormatError:
        return QStringLiteral("the settings file %1 is not in a readable format")
            .arg(settings.fileName());
    }
    return {};
}

} // namespace ktrv2

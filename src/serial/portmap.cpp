#include "serial/portmap.h"

#include <QRegularExpression>

namespace ktrv2 {

namespace {

// "COMn" with a decimal n, any letter case (Windows names are case-blind).
bool comNumber(const QString& name, int& number)
{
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
    if (path.trimmed().isEmpty())
        return QStringLiteral("Invalid port mapping \"%1\": the path is empty").arg(text);
    entry.com = com;
    entry.path = path;
    return {};
}

QString PortMap::add(const QString& text)
{
    Entry e;
    QString error = parse(text, e);
    if (error.isEmpty()) map(e.com, e.path);
    return error;
}

void PortMap::map(int com, const QString& path)
{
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
        if (it != paths_.end()) return it->second;
    }
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\") + name;
#else
    if (isCom && com >= 1) return QStringLiteral("/dev/ttyS%1").arg(com - 1);
    if (name.startsWith(QLatin1Char('/'))) return name;
    return QStringLiteral("/dev/") + name;
#endif
}

} // namespace ktrv2

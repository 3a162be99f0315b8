// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/openhint.h"

#include <QDir>
#include <QFile>
#include <cerrno>

#ifdef Q_OS_LINUX
#include <QRegularExpression>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>
#endif

namespace ktrv2 {

#ifdef Q_OS_LINUX
namespace {

bool statOf(const QString& path, struct stat& st)
{
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

bool processHasGroup(gid_t gid)
{
    if (::getegid() == gid) return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    return false;
}

QString permissionHint(const QString& path)
{
    struct stat st {};
    if (!statOf(path, st)) return {};
    // Only a device the group may use is one that joining the group opens.
    if ((st.st_mode & S_IRGRP) == 0 || (st.st_mode & S_IWGRP) == 0) return {};
    if (processHasGroup(st.st_gid)) return {};
    const group* g = ::getgrgid(st.st_gid);
    const passwd* user = ::getpwuid(::geteuid());
    if (!g || !user) return {};
    const QString groupName = QString::fromLocal8Bit(g->gr_name);
    const QString userName = QString::fromLocal8Bit(user->pw_name);
    return QStringLiteral("%1 belongs to group %2, which you are not in: sudo adduser %3 %2, "
                          "then log in again")
        .arg(path, groupName, userName);
}

// "minicom (process 4242)"; empty when the process is gone.
QString processName(const QDir& proc, const QString& pid)
{
    QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
    if (!comm.open(QIODevice::ReadOnly)) return {};
    QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    if (name.isEmpty()) name = QStringLiteral("a program");
    return QStringLiteral("%1 (process %2)").arg(name, pid);
}

// The process holding a lock on the device node itself (whatever name it was opened
// by), from the system's lock table: a line such as
//   "3: FLOCK  ADVISORY  WRITE 4242 00:05:137 0 EOF"
// names the process and the node as file system (major:minor, hex) and inode. A
// waiter's line ("3: -> FLOCK ...") holds nothing; a lock that belongs to an open file
// rather than a process carries no process id (-1).
QString lockHolder(const struct stat& node, const QDir& proc, const QString& self)
{
    QFile locks(proc.filePath(QStringLiteral("locks")));
    if (!locks.open(QIODevice::ReadOnly)) return {};
    static const QRegularExpression where(QStringLiteral("^([0-9a-f]+):([0-9a-f]+):([0-9]+)$"));
    const QStringList lines = QString::fromLatin1(locks.readAll()).split(u'\n');
    for (const QString& line : lines) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.contains(QStringLiteral("->"))) continue;
        for (qsizetype i = 1; i < words.size(); ++i) {
            const QRegularExpressionMatch m = where.match(words[i]);
            if (!m.hasMatch()) continue;
            bool ok = false;
            const long pid = words[i - 1].toLong(&ok);
            if (ok && pid > 0 && words[i - 1] != self &&
                m.captured(1).toUInt(nullptr, 16) == ::major(node.st_dev) &&
                m.captured(2).toUInt(nullptr, 16) == ::minor(node.st_dev) &&
                m.captured(3).toULongLong() == node.st_ino) {
                QString name = processName(proc, words[i - 1]);
                if (!name.isEmpty()) return name;
            }
            break;
        }
    }
    return {};
}

// The first other process with the device open, under any name for it.
QString deviceOpener(const struct stat& device, const QDir& proc, const QString& self)
{
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toLong(&numeric);
        if (!numeric || pid == self) continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        // Another user's descriptors are not readable: that process stays unnamed.
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat open {};
            if (!statOf(fds.filePath(fd), open) || !S_ISCHR(open.st_mode) ||
                open.st_rdev != device.st_rdev)
                continue;
            const QString name = processName(proc, pid);
            return name.isEmpty() ? QStringLiteral("a program (process %1)").arg(pid) : name;
        }
    }
    return {};
}

} // namespace
#endif

// A device is often open in several programs at once: a terminal and a relay, the
// program that locked it and the children it started. The one to name is the one
// that holds the lock, which is what refused the open; only where no lock is found
// (a program that locks nothing) is the first other opener named.
QString deviceHolder(const QString& path, const QString& procDir)
{
#ifdef Q_OS_LINUX
    struct stat device {};
    if (!statOf(path, device) || !S_ISCHR(device.st_mode)) return {};
    const QString self = QString::number(::getpid());
    const QDir proc(procDir);
    const QString locker = lockHolder(device, proc, self);
    return locker.isEmpty() ? deviceOpener(device, proc, self) : locker;
#else
    Q_UNUSED(path);
    Q_UNUSED(procDir);
    return {};
#endif
}

QString openFailureHint(const QString& path, int systemError)
{
#ifdef Q_OS_LINUX
    if (systemError == EACCES) return permissionHint(path);
    if (systemError == EBUSY) {
        const QString holder = deviceHolder(path);
        if (!holder.isEmpty()) return QStringLiteral("%1 is in use by %2").arg(path, holder);
    }
#else
    Q_UNUSED(path);
    Q_UNUSED(systemError);
#endif
    return {};
}

} // namespace ktrv2

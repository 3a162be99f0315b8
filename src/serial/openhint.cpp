// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/openhint.h"

#include <QDir>
#include <QFile>
#include <cerrno>

#ifdef Q_OS_LINUX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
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

} // namespace
#endif

QString deviceHolder(const QString& path, const QString& procDir)
{
#ifdef Q_OS_LINUX
    struct stat device {};
    if (!statOf(path, device) || !S_ISCHR(device.st_mode)) return {};
    const QString self = QString::number(::getpid());
    const QDir proc(procDir);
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
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            QString name = comm.open(QIODevice::ReadOnly)
                               ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                               : QString();
            if (name.isEmpty()) name = QStringLiteral("a program");
            return QStringLiteral("%1 (process %2)").arg(name, pid);
        }
    }
#else
    Q_UNUSED(path);
    Q_UNUSED(procDir);
#endif
    return {};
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

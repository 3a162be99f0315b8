// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A pseudo-terminal pair for tests of the real serial layer: the test holds the
// master side. The slave stays open here too, so that the master never sees a
// hang-up while the port under test is closed.
#include <QByteArray>
#include <QString>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace ktrv2::test {

struct Pty {
    int master = -1;
    int slave = -1;
    QString path;

    Pty()
    {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        path = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty() { hangUp(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void hangUp()
    {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
        master = slave = -1;
    }
    void send(const QByteArray& bytes) const
    {
        ASSERT_EQ(::write(master, bytes.constData(), static_cast<size_t>(bytes.size())),
                  bytes.size());
    }
    QByteArray received() const
    {
        QByteArray all;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            all.append(buf, n);
        return all;
    }
};

} // namespace ktrv2::test

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Debian's ser2net, the real serial device server, serving one device path on a free
// TCP port of 127.0.0.1 with a configuration of the test's own: by RFC 2217 (Telnet)
// or raw TCP. Parallel test runs each take their own port.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace ktrv2::test {

class Ser2net {
public:
    enum class Kind { Telnet, Raw };

    ~Ser2net() { stop(); }

    // Empty on success, else what went wrong.
    QString start(const QString& device, Kind kind)
    {
        kind_ = kind;
        const QString program =
            QStandardPaths::findExecutable("ser2net", {"/usr/sbin", "/usr/local/sbin", "/sbin"});
        if (program.isEmpty()) return "ser2net is not installed (scripts/setup.sh installs it)";
        program_ = program;
        QTcpServer probe; // a port nobody uses now
        if (!probe.listen(QHostAddress::LocalHost, 0)) return probe.errorString();
        port_ = probe.serverPort();
        probe.close();
        const QString accepter = kind == Kind::Telnet ? "telnet(rfc2217),tcp" : "tcp";
        QFile config(dir_.filePath("ser2net.yaml"));
        if (!config.open(QIODevice::WriteOnly)) return config.errorString();
        config.write(QStringLiteral("connection: &test\n"
                                    "  accepter: %1,127.0.0.1,%2\n"
                                    "  connector: serialdev,%3,9600n81,local\n")
                         .arg(accepter)
                         .arg(port_)
                         .arg(device)
                         .toUtf8());
        config.close();
        return restart();
    }

    // Starts it again on the same port and device after stop().
    QString restart()
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // -n: in the foreground, -u: no lock files in the system's lock folder.
        process_.start(program_, {"-n", "-u", "-c", dir_.filePath("ser2net.yaml"), "-P",
                                  dir_.filePath("ser2net.pid")});
        if (!process_.waitForStarted(5000)) return process_.errorString();
        // Listening once the kernel lists the port: a test connection would open
        // the device, and ser2net takes a moment to let go of it again.
        if (!QTest::qWaitFor([this] { return listening(); }, 5000))
            return "ser2net does not listen: " + QString::fromLocal8Bit(process_.readAll());
        return {};
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

    quint16 port() const { return port_; }
    QString url() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(kind_ == Kind::Telnet ? "rfc2217" : "socket")
            .arg(port_);
    }

private:
    bool listening() const
    {
        QFile tcp("/proc/net/tcp");
        if (!tcp.open(QIODevice::ReadOnly)) return false;
        const QByteArray local =
            "0100007F:" + QByteArray::number(port_, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : tcp.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 3 && f[1] == local && f[3] == "0A") return true;
        }
        return false;
    }

    QTemporaryDir dir_;
    QString program_;
    QProcess process_;
    quint16 port_ = 0;
    Kind kind_ = Kind::Telnet;
};

} // namespace ktrv2::test

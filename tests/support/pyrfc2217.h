// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A second serial device server beside ser2net: the tests' own on pyserial's RFC 2217
// port manager (support/rfc2217server.py, python3-serial), serving one device path
// on a free TCP port of 127.0.0.1.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

namespace ktrv2::test {

class PyRfc2217 {
public:
    ~PyRfc2217() { stop(); }

    // Empty on success, else what went wrong.
    QString start(const QString& device)
    {
        const QString python = QStringLiteral("/usr/bin/python3");
        if (!QFile::exists(python)) return "python3 is not installed (scripts/setup.sh)";
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(python, {QStringLiteral(KTRV2_RFC2217_SERVER), device});
        if (!process_.waitForStarted(5000)) return process_.errorString();
        if (!QTest::qWaitFor([this] { return process_.canReadLine(); }, 5000))
            return "the RFC 2217 server does not listen (python3-serial, scripts/setup.sh): " +
                   QString::fromLocal8Bit(process_.readAllStandardError());
        port_ = static_cast<quint16>(process_.readLine().trimmed().toUInt());
        return port_ ? QString() : QStringLiteral("the RFC 2217 server named no port");
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(3000);
    }

    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port_); }

private:
    QProcess process_;
    quint16 port_ = 0;
};

} // namespace ktrv2::test

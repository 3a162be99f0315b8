// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "serial/portlist.h"
#include "serial/portmap.h"

namespace ktrv2 {
namespace {

TEST(PortMap, DevicePathOfEachName)
{
    PortMap map;
    map.map(3, QStringLiteral("/dev/ttyUSB0"));
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
#ifdef Q_OS_WIN
        // The NT device namespace: "COM10" and above open only this way.
        {"COM1", R"(\\.\COM1)"},   {"COM8", R"(\\.\COM8)"},
        {"com2", R"(\\.\com2)"},   {"COM3", "/dev/ttyUSB0"}, // mapped
        {"COM%d", R"(\\.\COM0)"},  // the stored default names COM0, which has no port
        {"COM%s", R"(\\.\COM%s)"}, // only %d is a placeholder
#else
        {"COM1", "/dev/ttyS0"},      {"COM8", "/dev/ttyS7"},
        {"com2", "/dev/ttyS1"},      {"COM3", "/dev/ttyUSB0"}, // mapped
        {"COM%d", "/dev/COM0"}, // the stored default names COM0, which has no port
        {"COM0", "/dev/COM0"},       {"/dev/pts/7", "/dev/pts/7"}, // a path is used as it is
        {"ttyACM0", "/dev/ttyACM0"}, {"COM%s", "/dev/COM%s"},      // only %d is a placeholder
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.devicePath(QString::fromLatin1(c.name)), QString::fromLatin1(c.path))
            << c.name;
}

TEST(PortMap, ParsesOneMapping)
{
    const struct {
        const char* text;
        int com;
        const char* path;
    } cases[] = {
        {"COM1=/dev/pts/3", 1, "/dev/pts/3"},
        {"com8=/tmp/a=b", 8, "/tmp/a=b"}, // the first "=" separates
        {"COM03=/dev/ttyUSB0", 3, "/dev/ttyUSB0"},
    };
    for (const auto& c : cases) {
        PortMap::Entry e;
        EXPECT_EQ(PortMap::parse(QString::fromLatin1(c.text), e), QString()) << c.text;
        EXPECT_EQ(e.com, c.com) << c.text;
        EXPECT_EQ(e.path, QString::fromLatin1(c.path)) << c.text;
    }
}

TEST(PortMap, RefusesMalformedMappings)
{
    const struct {
        const char* text;
        const char* saying;
    } cases[] = {
        {"COM1", "expected COMn=PATH"},
        {"=/dev/pts/3", "expected COMn=PATH"},
        {"LPT1=/dev/lp0", "expected COMn=PATH"},
        {"COMx=/dev/pts/3", "expected COMn=PATH"},
        {"COM-1=/dev/pts/3", "expected COMn=PATH"},
        {"COM0=/dev/pts/3", "the port must be COM1 to COM8"},
        {"COM9=/dev/pts/3", "the port must be COM1 to COM8"},
        {"COM99999999999=/x", "expected COMn=PATH"},
        {"COM2=   ", "the path is blank"},
    };
    for (const auto& c : cases) {
        PortMap map;
        const QString error = map.add(QString::fromLatin1(c.text));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.text))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.saying))) << error.toStdString();
        for (int com = PortMap::firstCom; com <= PortMap::lastCom; ++com)
            EXPECT_FALSE(map.isMapped(com));
    }
}

TEST(PortMap, LaterMappingReplacesEarlier)
{
    PortMap map;
    EXPECT_EQ(map.add(QStringLiteral("COM2=/dev/a")), QString());
    EXPECT_EQ(map.add(QStringLiteral("COM2=/dev/b")), QString());
    EXPECT_EQ(map.devicePath(QStringLiteral("COM2")), QStringLiteral("/dev/b"));
    EXPECT_EQ(map.devicePath(QStringLiteral("COM1")), PortMap().devicePath(QStringLiteral("COM1")));
}

TEST(PortMap, EmptyPathForgetsTheMapping)
{
    PortMap map;
    EXPECT_EQ(map.add(QStringLiteral("COM2=/dev/a")), QString());
    EXPECT_EQ(map.add(QStringLiteral("COM2=")), QString());
    EXPECT_FALSE(map.isMapped(2));
    EXPECT_EQ(map.devicePath(QStringLiteral("COM2")), PortMap().devicePath(QStringLiteral("COM2")));
    EXPECT_EQ(map.add(QStringLiteral("COM5=")), QString()); // forgetting nothing is no error
}

// Remembered mappings: a round trip through a settings file of the test's own.
TEST(PortMap, RememberedBetweenStarts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("ports.conf"));
    {
        QSettings settings(file, QSettings::IniFormat);
        PortMap map;
        map.map(1, QStringLiteral("/dev/ttyUSB0"));
        map.map(8, QStringLiteral("/dev/serial/by-id/usb-x y=z"));
        EXPECT_EQ(rememberPorts(settings, map), QString());
    }
    {
        QSettings settings(file, QSettings::IniFormat);
        PortMap map;
        loadRememberedPorts(settings, map);
        EXPECT_EQ(map.devicePath(QStringLiteral("COM1")), QStringLiteral("/dev/ttyUSB0"));
        EXPECT_EQ(map.devicePath(QStringLiteral("COM8")),
                  QStringLiteral("/dev/serial/by-id/usb-x y=z"));
        EXPECT_FALSE(map.isMapped(2));
        // A forgotten mapping is gone from the file, not only from memory.
        map.unmap(1);
        EXPECT_EQ(rememberPorts(settings, map), QString());
    }
    {
        QSettings settings(file, QSettings::IniFormat);
        // Entries written by hand that no mapping can hold are skipped.
        settings.setValue(QStringLiteral("ports/COM9"), QStringLiteral("/dev/x"));
        settings.setValue(QStringLiteral("ports/COM3"), QStringLiteral("  "));
        PortMap map;
        loadRememberedPorts(settings, map);
        EXPECT_EQ(map.mappings(), (std::map<int, QString>{{8, "/dev/serial/by-id/usb-x y=z"}}));
    }
}

TEST(PortMap, UnwritableSettingsAreReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder where the file should be: no user can write it, root included.
    const QString file = dir.filePath(QStringLiteral("ports.conf"));
    ASSERT_TRUE(QDir().mkpath(file));
    QSettings settings(file, QSettings::IniFormat);
    PortMap map;
    map.map(2, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_TRUE(rememberPorts(settings, map).contains(file));
}

// One line per port in path order, for a program (tabs) and for a person (columns);
// neither ends a line with a blank or a tab.
TEST(PortList, OneLinePerPortInPathOrder)
{
    const std::vector<PortInfo> mixed = {
        {"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A10K3\tX"},
        {"/dev/ttyS10", "", "", ""},
        {"/dev/ttyS2", "", "", ""},
        {"/dev/ttyACM0", "Board\x1b[31m\nred", "Maker\tInc", "\r"},
        {"/dev/ttyS3", "", "Maker", ""},
        {"/dev/ttyS02", "", "", ""},
    };
    const std::vector<PortInfo> noDescriptions = {{"/dev/ttyS1", "", "", ""},
                                                  {"/dev/ttyS0", "", "Maker", "7"}};
    const struct {
        const char* name;
        const std::vector<PortInfo>& ports;
        PortLayout layout;
        QStringList lines;
    } cases[] = {
        {"tabs",
         mixed,
         PortLayout::Tabs,
         {"/dev/ttyACM0\tBoard [31m red\tMaker Inc", "/dev/ttyS02", "/dev/ttyS2",
          "/dev/ttyS3\t\tMaker", "/dev/ttyS10", "/dev/ttyUSB0\tFT232R USB UART\tFTDI\tA10K3 X"}},
        {"columns",
         mixed,
         PortLayout::Columns,
         {"/dev/ttyACM0  Board [31m red   Maker Inc", "/dev/ttyS02", "/dev/ttyS2",
          "/dev/ttyS3                     Maker", "/dev/ttyS10",
          "/dev/ttyUSB0  FT232R USB UART  FTDI       A10K3 X"}},
        {"columns, an empty column left out",
         noDescriptions,
         PortLayout::Columns,
         {"/dev/ttyS0  Maker  7", "/dev/ttyS1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portLines(c.ports, c.layout), c.lines) << c.name;
    EXPECT_TRUE(portLines({}, PortLayout::Columns).isEmpty());
}

#ifndef Q_OS_WIN // symbolic links as Linux makes them
// A sysfs tree as Linux lays it out: a UART, a serial8250 slot with no UART, a USB
// adapter, a virtual terminal and a port whose device node is missing.
TEST(PortList, FoundInSysfsWithoutOpeningAnyPort)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir r(root.path());
    const auto dir = [&](const QString& path) {
        EXPECT_TRUE(r.mkpath(path)) << path.toStdString();
        return r.filePath(path);
    };
    const auto write = [&](const QString& path, const QByteArray& text) {
        QFile f(r.filePath(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(text);
    };
    const auto link = [&](const QString& target, const QString& path) {
        ASSERT_TRUE(QFile::link(target, r.filePath(path))) << path.toStdString();
    };
    dir("sys/class/tty");
    dir("dev");
    const struct {
        const char* name;
        const char* deviceDir; // "" for none
        const char* type;      // "" for none
        bool node;
    } ttys[] = {
        {"ttyS0", "sys/devices/pnp0/00:00", "4", true},
        {"ttyS1", "sys/devices/platform/serial8250", "0", true},
        {"ttyUSB0", "sys/devices/pci0/usb1/1-1/1-1:1.0/ttyUSB0", "", true},
        {"tty1", "", "", true},
        {"ttyACM0", "sys/devices/pci0/usb1/1-2/1-2:1.0", "", false},
    };
    for (const auto& t : ttys) {
        const QString name = QString::fromLatin1(t.name);
        const QString base =
            *t.deviceDir ? QString::fromLatin1(t.deviceDir) : QStringLiteral("sys/devices/virtual");
        const QString ttyDir = dir(base + "/tty/" + name);
        if (*t.deviceDir) link(r.filePath(t.deviceDir), base + "/tty/" + name + "/device");
        if (*t.type) write(base + "/tty/" + name + "/type", QByteArray(t.type) + "\n");
        link(ttyDir, "sys/class/tty/" + name);
        if (t.node) write("dev/" + name, {});
    }
    write("sys/devices/pci0/usb1/1-1/idVendor", "0403\n");
    write("sys/devices/pci0/usb1/1-1/product", "FT232R USB UART\n");
    write("sys/devices/pci0/usb1/1-1/manufacturer", "FTDI\n");
    write("sys/devices/pci0/usb1/1-1/serial", "A10K3\n");

    const QString dev = r.filePath("dev");
    std::vector<PortInfo> ports = sysfsPorts(r.filePath("sys/class/tty"), dev);
    EXPECT_EQ(portLines(ports),
              (QStringList{dev + "/ttyS0", dev + "/ttyUSB0\tFT232R USB UART\tFTDI\tA10K3"}));
    EXPECT_TRUE(sysfsPorts(r.filePath("nowhere"), dev).empty());

    // The adapter's name that survives replugging, from the by-id links; a port no
    // link leads to keeps none.
    dir("dev/serial/by-id");
    link("../../ttyUSB0", "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3-if00-port0");
    link("../../ttyACM7", "dev/serial/by-id/usb-gone-if00"); // dangling
    addStableNames(ports, dev + "/serial/by-id");
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].stablePath, QString());
    EXPECT_EQ(ports[1].stablePath, dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3-if00-port0");
}
#endif

} // namespace
} // namespace ktrv2

#include <gtest/gtest.h>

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
        {"COM%d", R"(\\.\COM0)"}, // the stored default names COM0, which has no port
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
        {"COM2=", "the path is empty"},
        {"COM2=   ", "the path is empty"},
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

} // namespace
} // namespace ktrv2

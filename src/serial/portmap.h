#pragma once
// How a port name ("COM1".."COM8") becomes the path of the device to open.
// Off Windows, COMn is /dev/ttyS(n-1) unless the command line maps it to another
// path (`--port COM3=/dev/ttyUSB0`); tests map every port they open.
#include <QString>
#include <map>

namespace ktrv2 {

class PortMap {
public:
    static constexpr int firstCom = 1;
    static constexpr int lastCom = 8;

    // One parsed "COMn=PATH" text.
    struct Entry {
        int com = 0;
        QString path;
    };
    // Parses one "COMn=PATH" text. Returns the error text for a malformed one
    // (empty on success, with entry filled in).
    static QString parse(const QString& text, Entry& entry);

    // parse() and, on success, map(); returns parse()'s error text.
    QString add(const QString& text);
    // A later mapping of the same COM number replaces the earlier one.
    void map(int com, const QString& path);
    bool isMapped(int com) const { return paths_.count(com) != 0; }

    // The path that opening `deviceName` uses. The name is first formatted with the
    // number 0 in place of a "%d" (the stored default "COM%d" thus names COM0).
    QString devicePath(const QString& deviceName) const;

private:
    std::map<int, QString> paths_;
};

} // namespace ktrv2

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// How a port name ("COM1".."COM8") becomes the path of the device to open.
// Off Windows, COMn is /dev/ttyS(n-1) unless the command line maps it to another
// path (`--port COM3=/dev/ttyUSB0`); tests map every port they open. Mappings given
// on the command line are remembered in the user's settings for the next start.
#include <QString>
#include <map>

class QSettings;

namespace ktrv2 {

class PortMap {
public:
    static constexpr int firstCom = 1;
    static constexpr int lastCom = 8;

    // One parsed "COMn=PATH" text; an empty path ("COMn=") forgets the mapping.
    struct Entry {
        int com = 0;
        QString path;
    };
    // Parses one "COMn=PATH" text. Returns the error text for a malformed one
    // (empty on success, with entry filled in).
    static QString parse(const QString& text, Entry& entry);

    // parse() and, on success, map() or unmap(); returns parse()'s error text.
    QString add(const QString& text);
    // A later mapping of the same COM number replaces the earlier one.
    void map(int com, const QString& path);
    void unmap(int com) { paths_.erase(com); }
    bool isMapped(int com) const { return paths_.count(com) != 0; }
    const std::map<int, QString>& mappings() const { return paths_; }

    // The path that opening `deviceName` uses. The name is first formatted with the
    // number 0 in place of a "%d" (the stored default "COM%d" thus names COM0).
    QString devicePath(const QString& deviceName) const;

private:
    std::map<int, QString> paths_;
};

// True when `path` names a network port: rfc2217://HOST:PORT or socket://HOST:PORT.
bool isNetworkPath(const QString& path);

// The user's settings of this program (on Linux ~/.config/ktrv2/ktrv2-setup.conf),
// where remembered mappings live. Shared by every front end of the device.
QString settingsOrganization();
QString settingsApplication();

// Adds the mappings remembered in `settings` to `map`; unusable entries are skipped.
void loadRememberedPorts(QSettings& settings, PortMap& map);
// Replaces the remembered mappings with those of `map`. Returns the error text when
// the settings cannot be written (empty on success).
QString rememberPorts(QSettings& settings, const PortMap& map);

} // namespace ktrv2

#pragma once
// Stand-in for the program-wide Windows-1252 mapping of names, units and program
// names (channel/codepage.h). TO BE DROPPED when that header lands: the names and
// meaning are the same.
#include <QByteArray>
#include <QString>

namespace ktrv2 {

QString fromAnsi(const QByteArray& bytes);
// Characters without a Windows-1252 byte become '?'.
QByteArray toAnsi(const QString& text);

} // namespace ktrv2

#pragma once
// Stand-in for channel/codepage.h, the program-wide Windows-1252 mapping of names,
// units and program names. TO BE DROPPED when that header reaches this branch: the
// names, signatures and meaning are the same.
#include <QString>
#include <QStringView>
#include <optional>
#include <string>
#include <string_view>

namespace ktrv2 {

QString fromAnsi(std::string_view bytes);
// Nothing when some character has no byte in the code page.
std::optional<std::string> toAnsi(QStringView text);

} // namespace ktrv2

#pragma once
// Operating-system error texts as the serial messages show them.
#include <QString>

namespace ktrv2 {

// The text without trailing blanks, line breaks and full stops.
QString stripSystemText(QString text);
// The system's text for an error code, stripped as above.
QString systemErrorText(int code);

} // namespace ktrv2

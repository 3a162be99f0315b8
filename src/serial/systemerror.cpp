#include "serial/systemerror.h"

#include <cstring>

namespace ktrv2 {

QString stripSystemText(QString text)
{
    qsizetype n = text.size();
    while (n > 0) {
        const QChar c = text.at(n - 1);
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r') &&
            c != QLatin1Char('\n') && c != QLatin1Char('.'))
            break;
        --n;
    }
    text.truncate(n);
    return text;
}

QString systemErrorText(int code)
{
    // strerror() on the GUI thread only; the serial layer has no other threads.
    return stripSystemText(QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace ktrv2

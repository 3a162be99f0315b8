// TO BE DROPPED with ansi.h.
#include "cli/ansi.h"

#include <array>

namespace ktrv2 {

namespace {
// 0x80..0x9F; the five bytes Windows-1252 leaves undefined keep their own number.
constexpr std::array<char16_t, 32> high{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

// Each byte becomes exactly one UTF-16 unit: 0x80 to 0x9F go through the table and the others keep
// their number. The unsigned cast is needed for the range test and the index, as char may be
// signed.
QString fromAnsi(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += QChar(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t{b});
    }
    return text;
}

// The inverse of fromAnsi, all or nothing: one character without a byte discards the whole result.
// A character outside the BMP arrives as two surrogates, and neither is in the table.
std::optional<std::string> toAnsi(QStringView text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        std::optional<char> b;
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            b = static_cast<char>(u);
        } else {
            for (std::size_t k = 0; k < high.size(); ++k)
                if (high[k] == u) b = static_cast<char>(0x80 + k);
        }
        if (!b) return std::nullopt;
        bytes += *b;
    }
    return bytes;
}

} // namespace ktrv2

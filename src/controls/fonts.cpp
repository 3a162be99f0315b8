#include "controls/fonts.h"

namespace ktrv2 {

void installFontSubstitutions()
{
    static const bool done = [] {
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"),
                                  QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
        return true;
    }();
    (void)done;
}

QFont windowFont()
{
    installFontSubstitutions();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

QFont panelEditFont()
{
    installFontSubstitutions();
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(13);
    return font;
}

} // namespace ktrv2

#include "controls/fonts.h"

namespace ktrv2 {

namespace {

QFont font(const QString& family, int pixelSize)
{
    QFont f(family);
    f.setPixelSize(pixelSize);
    // Every text the window shows is one byte per character in a Windows code page,
    // all of which both faces cover. Without merging, Qt loads just the face instead
    // of asking the system for a list of fallback fonts per face and script, a large
    // part of the fonts' start-up cost where many fonts are installed.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

} // namespace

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
    return font(QStringLiteral("MS Sans Serif"), 11);
}

QFont panelEditFont()
{
    installFontSubstitutions();
    return font(QStringLiteral("Courier New"), 13);
}

} // namespace ktrv2

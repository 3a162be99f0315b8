#include "controls/fonts.h"

#include <QFontDatabase>

namespace ktrv2 {

namespace {

const QString sansFace = QStringLiteral("MS Sans Serif");
const QString sansStandIn = QStringLiteral("Liberation Sans");
const QString monoFace = QStringLiteral("Courier New");
const QString monoStandIn = QStringLiteral("Liberation Mono");

// The layout's face where it is installed, else its stand-in. Naming the stand-in
// directly, rather than through Qt's substitution table, spares Qt a fruitless
// search for the missing face (aliases, then the system's fallback list for it).
QString installedFace(const QString& family, const QString& standIn)
{
    if (QFontDatabase::hasFamily(family) || !QFontDatabase::hasFamily(standIn)) return family;
    return standIn;
}

const QString& sansFamily()
{
    static const QString face = installedFace(sansFace, sansStandIn);
    return face;
}

const QString& monoFamily()
{
    static const QString face = installedFace(monoFace, monoStandIn);
    return face;
}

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

QFont windowFont()
{
    return font(sansFamily(), 11);
}

QFont panelEditFont()
{
    return font(monoFamily(), 13);
}

} // namespace ktrv2

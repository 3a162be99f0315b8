// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/fonts.h"

#include <QFontDatabase>

#include <system_error>

#ifdef KTRV2_FONTCONFIG_WARMUP
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <locale.h>
#endif

namespace ktrv2 {

namespace {

const QString sansFace = QStringLiteral("MS Sans Serif");
const QString sansStandIn = QStringLiteral("Liberation Sans");
const QString monoFace = QStringLiteral("Courier New");
const QString monoStandIn = QStringLiteral("Liberation Mono");

#ifdef KTRV2_FONTCONFIG_WARMUP
// The answer Qt's font database gives (the name after the system's alias rules, then
// whether a face of that name is installed), asked of fontconfig itself: this needs
// no application object, so the start-up warm-up thread can answer it early.
bool isInstalled(const QString& family)
{
    const QByteArray name = family.toUtf8();
    FcPattern* pattern = FcPatternCreate();
    FcPattern* installed = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcChar8* resolved = nullptr;
    bool found = false;
    if (pattern && installed && objects &&
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(name.constData())) &&
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
        // An empty pattern would list every face: only a name added is asked.
        if (FcPatternGetString(pattern, FC_FAMILY, 0, &resolved) == FcResultMatch &&
            FcPatternAddString(installed, FC_FAMILY, resolved)) {
            if (FcFontSet* fonts = FcFontList(nullptr, installed, objects)) {
                found = fonts->nfont > 0;
                FcFontSetDestroy(fonts);
            }
        }
    }
    if (objects) FcObjectSetDestroy(objects);
    if (installed) FcPatternDestroy(installed);
    if (pattern) FcPatternDestroy(pattern);
    return found;
}
#else
bool isInstalled(const QString& family)
{
    return QFontDatabase::hasFamily(family);
}
#endif

// The layout's face where it is installed, else its stand-in. Naming the stand-in
// directly, rather than through Qt's substitution table, spares Qt a fruitless
// search for the missing face (aliases, then the system's fallback list for it).
QString installedFace(const QString& family, const QString& standIn)
{
    if (isInstalled(family) || !isInstalled(standIn)) return family;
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
#ifdef Q_OS_WIN
    // Windows' full hinting can squeeze a stand-in's one-pixel stems away at these
    // sizes: the sans face's capital I vanished at 11 px. Vertical hinting, the way
    // these faces are drawn on Linux desktops, keeps every stem.
    if (family == sansStandIn || family == monoStandIn)
        f.setHintingPreference(QFont::PreferVerticalHinting);
#endif
    return f;
}

} // namespace

void resolveFaces()
{
    sansFamily();
    monoFamily();
}

QFont windowFont()
{
    return font(sansFamily(), 11);
}

QFont panelEditFont()
{
    return font(monoFamily(), 13);
}

FontConfigWarmup::FontConfigWarmup()
{
#ifdef KTRV2_FONTCONFIG_WARMUP
    // While connecting, Qt (or a theme plug-in) removes the launcher's start-up token
    // from the environment, and the environment must not change while another thread
    // reads it, as fontconfig does. Where such a token is set, Qt loads the fonts itself.
    if (std::getenv("DESKTOP_STARTUP_ID") || std::getenv("XDG_ACTIVATION_TOKEN")) return;
    // A thread that cannot be started leaves the work to Qt too.
    try {
        thread_ = std::thread([] {
            // The application object sets the process's locale meanwhile; this thread
            // reads numbers in the configuration under a locale of its own instead.
            const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
            if (c) uselocale(c);
            // Loading is safe beside any other fontconfig call: should two threads
            // load at once, one copy is dropped.
            FcInit();
            resolveFaces();
            if (c) {
                uselocale(LC_GLOBAL_LOCALE);
                freelocale(c);
            }
        });
    } catch (const std::system_error&) {
    }
#endif
}

FontConfigWarmup::~FontConfigWarmup()
{
    awaitFontConfig();
}

void FontConfigWarmup::awaitFontConfig()
{
    if (thread_.joinable()) thread_.join();
}

} // namespace ktrv2

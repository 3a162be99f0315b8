// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's two fonts, drawn by the platform's own font engine: on Windows its
// native platform (the offscreen one there sees no system fonts); elsewhere the
// offscreen platform, which draws with the system's fonts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include "controls/fonts.h"

#include <memory>

using namespace ktrv2;

namespace {

class PlatformApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
#ifdef Q_OS_WIN
        qputenv("QT_QPA_PLATFORM", "windows");
#else
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override
    {
        app_.reset();
    }

private:
    int argc_ = 1;
    char name_[12] = "fonts_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const platformApplication =
    ::testing::AddGlobalTestEnvironment(new PlatformApplication);

} // namespace

TEST(Fonts, DesignedFacesResolveToTheirStandIns)
{
    const QFont window = windowFont();
    const QFont edit = panelEditFont();
    EXPECT_EQ(window.pixelSize(), 11);
    EXPECT_EQ(edit.pixelSize(), 13);
    if (QFontInfo(QFont("Liberation Sans")).family() != "Liberation Sans")
        GTEST_SKIP() << "Liberation fonts are not installed";
    EXPECT_EQ(QFontInfo(window).family(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(edit).family(), "Liberation Mono");
    EXPECT_TRUE(QFontInfo(edit).fixedPitch());
}

// A renderer's hinting can squeeze a one-pixel stem away at these small sizes, and
// the caption "SMIN:" then reads "SM N:". Each letter and digit, drawn alone, must
// leave ink darker than mid-grey: a stem hinted down to a faint trace does not read.
TEST(Fonts, EveryLetterAndDigitIsDrawn)
{
    const QString glyphs = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "abcdefghijklmnopqrstuvwxyz0123456789");
    for (const QFont& font : {windowFont(), panelEditFont()}) {
        QString blank;
        for (const QChar c : glyphs) {
            QImage image(32, 32, QImage::Format_RGB32);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                painter.setFont(font);
                painter.setPen(Qt::black);
                painter.drawText(8, 22, QString(c));
            }
            bool ink = false;
            for (int y = 0; y < image.height() && !ink; ++y)
                for (int x = 0; x < image.width() && !ink; ++x)
                    ink = qGray(image.pixel(x, y)) < 128;
            if (!ink) blank += c;
        }
        EXPECT_TRUE(blank.isEmpty()) << QFontInfo(font).family().toStdString()
                                     << " draws nothing for " << blank.toStdString();
    }
}

// Run with FONTCONFIG_FILE naming fonts-alias.conf (a test of its own): a face the
// user's rules draw in another installed face counts as installed, and keeps its name.
TEST(FontsAlias, UserRuleForTheDesignedFaceIsFollowed)
{
    if (!qEnvironmentVariable("FONTCONFIG_FILE").endsWith(QStringLiteral("fonts-alias.conf")))
        GTEST_SKIP() << "runs with FONTCONFIG_FILE=fonts-alias.conf";
    if (QFontInfo(QFont("DejaVu Sans")).family() != "DejaVu Sans")
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const QFont window = windowFont();
    EXPECT_EQ(window.family().toStdString(), "MS Sans Serif");
    EXPECT_EQ(QFontInfo(window).family().toStdString(), "DejaVu Sans");
}

// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The resources of both programs, read back from the built .exe files with the
// calls Explorer uses: the version block of the Properties dialog and the icon in
// every size Windows draws, each the same picture as the installed PNG of that size.
#include <windows.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Both tests walk the table of these entries and read each built .exe from disk as data, without
// running it. The version test loads the block into a buffer, then checks its fixed part directly
// and its strings through versionString. The icon test goes from the icon group to each image with
// resourceBytes, decodes it with decodeIconImage and compares it with the PNG through samePicture.
struct Program {
    const wchar_t* path;
    const char* name;
    const char* description;
};
// The empty wide literal joins with the path macro into one wide string, so the macro must expand
// to a string literal.
const Program programs[] = {
    {L"" KTRV2_SETUP_EXE, "ktrv2-setup", "KT-RV2 Setup"},
    {L"" KTRV2_CLI_EXE, "ktrv2", "KT-RV2 command-line program"},
};

std::string narrow(const wchar_t* text)
{
    return QString::fromWCharArray(text).toStdString();
}

// A value of the version block's string table, in the block's first language.
std::string versionString(const std::vector<char>& block, const wchar_t* key)
{
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT size = 0;
    // The pointer is set to a place inside the block, so it is valid only while the block lives.
    // The size check makes sure that one whole language and code page pair is there to read.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof(Translation))
        return "(no translation)";
    wchar_t path[128];
    // Both numbers take four hex digits with leading zeros: language 0x0409 and code page 0x04B0
    // give \StringFileInfo\040904b0\ProductName.
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
             translation->codePage, key);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &size))
        return "(missing)";
    return narrow(value);
}

TEST(ResourcesTest, VersionBlockNamesTheProgramAndTheProjectVersion)
{
    const QStringList parts = QString::fromLatin1(KTRV2_VERSION).split('.');
    ASSERT_EQ(parts.size(), 3);
    // Each part must fit in 16 bits, as two share a DWORD below: version 1.2.3 gives 0x00010002 in
    // the MS half and 0x00030000 in the LS half.
    const DWORD major = parts[0].toUInt(), minor = parts[1].toUInt(), patch = parts[2].toUInt();
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const DWORD size = GetFileVersionInfoSizeW(p.path, nullptr);
        ASSERT_GT(size, 0u) << "no version block, error " << GetLastError();
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(p.path, 0, size, block.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedSize = 0;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
        EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
        EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
        EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

        EXPECT_EQ(versionString(block, L"ProductName"), "KT-RV2 Setup");
        EXPECT_EQ(versionString(block, L"FileDescription"), p.description);
        EXPECT_EQ(versionString(block, L"FileVersion"), KTRV2_VERSION);
        EXPECT_EQ(versionString(block, L"ProductVersion"), KTRV2_VERSION);
        EXPECT_EQ(versionString(block, L"OriginalFilename"), std::string(p.name) + ".exe");
        EXPECT_EQ(versionString(block, L"InternalName"), p.name);
    }
}

#pragma pack(push, 2)
// Two-byte packing keeps the entry at its stored 14 bytes; default alignment would pad it to 16
// and shift each entry after the first.
struct GroupIconEntry { // one image of an RT_GROUP_ICON resource
    BYTE width;         // 0: 256
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id; // of the RT_ICON resource
};
#pragma pack(pop)
static_assert(sizeof(GroupIconEntry) == 14);

// Copies the bytes out, so the result does not depend on the module staying loaded. A resource
// that is not found gives an empty array, which the callers' size checks turn into a failure.
QByteArray resourceBytes(HMODULE module, const wchar_t* name, const wchar_t* type)
{
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return QByteArray(static_cast<const char*>(data), SizeofResource(module, found));
}

// An icon image as stored: a PNG, or a 32-bit bitmap (header, bottom-up BGRA rows,
// then the AND mask that 32-bit images do not need).
QImage decodeIconImage(const QByteArray& data)
{
    if (data.startsWith("\x89PNG")) return QImage::fromData(data, "PNG");
    BITMAPINFOHEADER header;
    if (data.size() < static_cast<qsizetype>(sizeof header)) return {};
    std::memcpy(&header, data.constData(), sizeof header);
    if (header.biBitCount != 32 || header.biCompression != BI_RGB) return {};
    // The header's height counts the colour rows and the mask rows together, so a 16 by 16 image
    // says 32.
    const int w = header.biWidth, h = header.biHeight / 2;
    // Only the colour rows must be present, since the mask is never read. They start after biSize
    // bytes, the header's own statement of its length.
    if (data.size() < static_cast<qsizetype>(header.biSize) + w * h * 4) return {};
    QImage image(w, h, QImage::Format_ARGB32);
    const auto* pixels = reinterpret_cast<const uchar*>(data.constData()) + header.biSize;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stored from the bottom up: in a 16 by 16 image, y = 0 reads stored row 15,
            // which starts 960 bytes into the pixels.
            const uchar* p = pixels + ((h - 1 - y) * w + x) * 4;
            image.setPixel(x, y, qRgba(p[2], p[1], p[0], p[3]));
        }
    return image;
}

// Equal where either is visible; a fully transparent pixel's colour is not drawn.
bool samePicture(QImage a, QImage b)
{
    if (a.isNull() || a.size() != b.size()) return false;
    // One common format makes the pixel values comparable, whatever format each image was loaded
    // in.
    a = a.convertToFormat(QImage::Format_ARGB32);
    b = b.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            // 0x00FF0000 and 0x00000000 count as equal, but a difference in alpha alone fails.
            if (pa != pb && (qAlpha(pa) != 0 || qAlpha(pb) != 0)) return false;
        }
    return true;
}

TEST(ResourcesTest, IconInEverySizeIsTheInstalledPicture)
{
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        HMODULE module = LoadLibraryExW(p.path, nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
        // The file's icon is its first icon group: resource 1.
        const QByteArray group = resourceBytes(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
        ASSERT_GE(group.size(), 6);
        WORD header[3];
        std::memcpy(header, group.constData(), sizeof header);
        EXPECT_EQ(header[1], 1) << "an icon, not a cursor";
        const int count = header[2];
        // The group is a header of three WORDs, the last being the count, and then the entries:
        // six images make 6 + 6 * 14 = 90 bytes.
        ASSERT_EQ(group.size(), 6 + count * static_cast<qsizetype>(sizeof(GroupIconEntry)));

        std::vector<int> sizes;
        for (int i = 0; i < count; ++i) {
            GroupIconEntry entry;
            std::memcpy(&entry, group.constData() + 6 + i * sizeof entry, sizeof entry);
            const int size = entry.width ? entry.width : 256;
            sizes.push_back(size);
            SCOPED_TRACE(size);
            EXPECT_EQ(entry.bitCount, 32);
            const QByteArray image = resourceBytes(module, MAKEINTRESOURCEW(entry.id), RT_ICON);
            ASSERT_EQ(image.size(), static_cast<qsizetype>(entry.bytes));
            const QString png = QStringLiteral(KTRV2_ICON_DIR "/org.ktrv2.setup-%1.png").arg(size);
            const QImage drawn(png);
            ASSERT_FALSE(drawn.isNull()) << png.toStdString();
            EXPECT_TRUE(samePicture(decodeIconImage(image), drawn))
                << "not the picture of " << png.toStdString() << ": run packaging/icons/render.sh";
        }
        // Compares order as well as content, so a missing, extra, repeated or reordered size
        // fails.
        EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
        FreeLibrary(module);
    }
}

} // namespace

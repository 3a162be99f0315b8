// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/programicon.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

namespace ktrv2 {

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QFile file(QStringLiteral(":/icons/org.ktrv2.setup-%1.rgba").arg(size));
        const QByteArray pixels = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (pixels.size() != qsizetype{4} * size * size) continue;
        const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), size, size, 4 * size,
                           QImage::Format_RGBA8888);
        icon.addPixmap(QPixmap::fromImage(image)); // a copy: `pixels` goes out of scope
    }
    return icon;
}

} // namespace ktrv2

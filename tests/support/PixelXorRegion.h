// The colour-key region built the literal way, one XOR of a 1 x 1 rectangle per key pixel,
// column by column: the reference the run-based region is checked and measured against.
#pragma once

#include <QImage>
#include <QRegion>

inline QRegion pixelXorRegion(const QImage& image)
{
    QRegion region(0, 0, image.width(), image.height());
    if (image.isNull())
        return region;
    const QRgb key = image.pixel(0, 0);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) == key)
                region = region.xored(QRegion(x, y, 1, 1));
    return region;
}

// Writes a picture as the skin's bitmap format: uncompressed 24-bit BMP, 40-byte info header,
// no colour table, bottom-up rows padded to four bytes.
#pragma once

#include <QImage>
#include <QString>

namespace skingen {

bool writeBmp24(const QImage& image, const QString& path);

} // namespace skingen

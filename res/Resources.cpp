// Reading the compiled-in skin: pictures live under :/bitmaps/<number>.bmp, the icon under
// :/icons/orvane.png (res.qrc).
#include "res/Resources.h"

namespace res {

QImage loadBitmap(int id)
{
    const QImage image(QStringLiteral(":/bitmaps/%1.bmp").arg(id));
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

QIcon appIcon()
{
    return QIcon(QStringLiteral(":/icons/orvane.png"));
}

} // namespace res

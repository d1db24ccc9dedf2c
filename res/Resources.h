// The skin pictures and the application icon compiled into the program, found by number.
#pragma once

#include <QIcon>
#include <QImage>

namespace res {

// Picture `id` (IDB_... of res/resource.h) in a 32-bit format ready for fast copies; a null
// image for a number that is no picture.
QImage loadBitmap(int id);

// The 48 x 48 application icon.
QIcon appIcon();

} // namespace res

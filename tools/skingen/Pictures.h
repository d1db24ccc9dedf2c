// The skin pictures and the application icon, drawn from the geometry of SkinLayout.h.
#pragma once

#include <QImage>

namespace skingen {

enum class PlayerLook {
    Normal, // picture 129
    Down,   // picture 130: every button lit
    State,  // picture 138: pause bars and the crossed-out speaker
};

QImage playerPicture(PlayerLook look);
QImage playlistPicture();
QImage volumeChannel();
QImage progressChannel();
QImage sliderThumb(int width, int height);
QImage buttonFace(bool down);
QImage appIcon();

} // namespace skingen

// skingen OUTDIR: draws the skin pictures and the icon and writes them as
// OUTDIR/bitmaps/<number>.bmp and OUTDIR/icons/orvane.png.
#include "BmpFile.h"
#include "Pictures.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QDir>
#include <QImage>

#include <cstdio>

namespace {

// The window shape is taken from picture 129's white pixels, so art that strays into pure white
// would punch holes into the window.
bool whiteIsOnlyTheKey(const QImage& picture)
{
    // The mask in the loop drops the alpha byte, so only red, green and blue are compared. Each
    // match adds 1, as true converts to 1.
    int white = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            white += (picture.pixel(x, y) & 0xFFFFFF) == skin::kWhiteKey;
    // Starts from a one-pixel white frame: two full rows plus two side columns without their
    // corner pixels. A 10 by 6 picture would give 20 + 8 = 28.
    int key = 2 * skin::kPlayerWidth + 2 * (skin::kPlayerHeight - 2);
    // Each row's cuts include the frame pixel at either end, already counted above, hence the 2
    // taken off: cuts of 5 and 4 add 7, not 9.
    for (size_t i = 0; i < skin::kTopLeftCut.size(); ++i)
        key += skin::kTopLeftCut[i] + skin::kTopRightCut[i] - 2;
    for (size_t i = 0; i < skin::kBottomLeftCut.size(); ++i)
        key += skin::kBottomLeftCut[i] + skin::kBottomRightCut[i] - 2;
    // Too few white pixels fail as well, for example when art paints over part of the frame.
    return white == key;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: skingen OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates missing parents and succeeds on existing folders, so a rerun into the
    // same OUTDIR works.
    if (!out.mkpath("bitmaps") || !out.mkpath("icons")) {
        std::fprintf(stderr, "skingen: cannot make folders under %s\n", argv[1]);
        return 1;
    }

    using skingen::PlayerLook;
    // The id doubles as the file name, so a changed resource number renames the bitmap.
    const struct {
        int id;
        QImage picture;
    } bitmaps[] = {
        {IDB_SKIN_NORMAL, skingen::playerPicture(PlayerLook::Normal)},
        {IDB_SKIN_DOWN, skingen::playerPicture(PlayerLook::Down)},
        {IDB_SKIN_STATE, skingen::playerPicture(PlayerLook::State)},
        {IDB_PLAYLIST_SKIN, skingen::playlistPicture()},
        {IDB_VOLUME_CHANNEL, skingen::volumeChannel()},
        {IDB_VOLUME_THUMB, skingen::sliderThumb(skin::kVolumeThumb.w, skin::kVolumeThumb.h)},
        {IDB_PROGRESS_CHANNEL, skingen::progressChannel()},
        {IDB_PROGRESS_THUMB,
         skingen::sliderThumb(skin::kProgressThumb.w, skin::kProgressThumb.h)},
        {IDB_BUTTON_NORMAL, skingen::buttonFace(false)},
        {IDB_BUTTON_DOWN, skingen::buttonFace(true)},
    };

    int failures = 0;
    for (const auto& b : bitmaps) {
        const bool player =
            b.id == IDB_SKIN_NORMAL || b.id == IDB_SKIN_DOWN || b.id == IDB_SKIN_STATE;
        // A picture that fails here is still written below; only the exit code reports it.
        if (player && !whiteIsOnlyTheKey(b.picture)) {
            std::fprintf(stderr, "skingen: picture %d has white outside its key\n", b.id);
            ++failures;
        }
        const QString path = out.filePath(QString("bitmaps/%1.bmp").arg(b.id));
        if (!skingen::writeBmp24(b.picture, path)) {
            std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    const QString iconPath = out.filePath("icons/orvane.png");
    if (!skingen::appIcon().save(iconPath, "PNG")) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(iconPath));
        ++failures;
    }
    // Bad usage returns 2, so 1 means folders, the white check or a write failed.
    return failures == 0 ? 0 : 1;
}

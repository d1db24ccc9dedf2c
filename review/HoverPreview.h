// What the mouse over a lane shows: the channel's recorder time there and a small picture of
// it from the keyframe at or before, decoded on a thread of its own and kept for the next
// time (the most recent few hundred).
#pragma once

#include "review/Thumbnails.h"

#include <QImage>
#include <QLabel>
#include <QString>

#include <cstdint>

namespace orvane::catalogue {
class Catalogue;
}

class HoverPreview : public QLabel {
    Q_OBJECT

public:
    static constexpr int kWidth = 192;   // the picture's size, in the screen's logical pixels
    static constexpr int kHeight = 108;

    explicit HoverPreview(orvane::catalogue::Catalogue* catalogue);

    // Of `channel` at the moment (the reviewer's time), its bottom centre at `above` (global);
    // an empty channel hides it. It never takes the mouse's input.
    void showAt(const QString& channel, std::int64_t ms, const QPoint& above);
    // The picture shown, null while it is on its way or where the channel recorded nothing.
    QImage picture() const { return m_shown; }
    int decoded() const { return m_thumbnails.decoded(); }

private:
    void refresh();

    orvane::catalogue::Catalogue* m_catalogue;
    QString m_channel;  // what is shown
    std::int64_t m_ms = 0;
    QString m_key;
    QImage m_shown;
    Thumbnails m_thumbnails;  // the decoding, till the preview goes
};

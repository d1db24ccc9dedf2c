// What the mouse over a lane shows: the channel's recorder time there and a small picture of
// it from the keyframe at or before, decoded on a thread of its own and kept for the next
// time (the most recent few hundred).
#pragma once

#include "playback/BackgroundJob.h"

#include <QCache>
#include <QImage>
#include <QLabel>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace orvane::catalogue {
class Catalogue;
}

class HoverPreview : public QLabel {
    Q_OBJECT

public:
    static constexpr int kWidth = 192;   // the picture's size, in the screen's logical pixels
    static constexpr int kHeight = 108;

    explicit HoverPreview(orvane::catalogue::Catalogue* catalogue);
    ~HoverPreview() override;

    // Of `channel` at the moment (the reviewer's time), its bottom centre at `above` (global);
    // an empty channel hides it. It never takes the mouse's input.
    void showAt(const QString& channel, std::int64_t ms, const QPoint& above);
    // The picture shown, null while it is on its way or where the channel recorded nothing.
    QImage picture() const { return m_shown; }
    int decoded() const { return m_decoded; }

private:
    struct Request {
        std::string path;
        double seconds = 0;
        QString key;
    };
    void work(BackgroundJob::Run& run);
    void refresh();

    orvane::catalogue::Catalogue* m_catalogue;
    QCache<QString, QImage> m_cache;  // UI thread
    QString m_channel;                // what is shown, UI thread
    std::int64_t m_ms = 0;
    QString m_key;
    QImage m_shown;
    int m_decoded = 0;                // pictures the thread has made

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::optional<Request> m_pending;  // the latest asked for: older ones are not wanted; m_mutex
    qreal m_ratio = 1;                 // device pixels per logical one; m_mutex
    BackgroundJob m_job;               // the decoding, till the preview goes
};

// Small pictures of recordings for the review window, from the keyframe at or before a
// moment, decoded on a thread of its own and kept (the most recent ones). What is asked for
// replaces what was asked before and is not made yet: only the latest wish is wanted.
#pragma once

#include "playback/BackgroundJob.h"

#include <QCache>
#include <QImage>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class Thumbnails {
public:
    struct Request {
        std::string path;
        double seconds = 0;  // media time of the file
    };
    static QString keyOf(const Request& r);

    // `context` lives on the UI thread and outlives this; `cached` pictures are kept.
    Thumbnails(QObject* context, int cached);
    ~Thumbnails();

    // The picture made for the key, else null; UI thread.
    const QImage* picture(const QString& key) const { return m_cache.object(key); }
    // Makes those of `wanted` not made yet, in order, `size` logical pixels at `ratio` device
    // pixels each; what was asked before and not made yet is dropped.
    void want(const std::vector<Request>& wanted, QSize size, qreal ratio);
    // A picture was made (null where the file gave none there); UI thread.
    std::function<void(const QString& key)> onMade;
    int decoded() const { return m_decoded; }

private:
    void work(BackgroundJob::Run& run);

    QCache<QString, QImage> m_cache;  // UI thread
    int m_decoded = 0;                // pictures the thread has made; UI thread

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::vector<Request> m_pending;  // m_mutex
    QSize m_size;                    // m_mutex
    qreal m_ratio = 1;               // m_mutex
    BackgroundJob m_job;
};

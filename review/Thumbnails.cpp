// One decoding thread per owner: it takes the first of what is wanted, decodes it through the
// engine and posts the picture to the UI thread, which keeps it.
#include "review/Thumbnails.h"

#include "qnthumbnail.h"

QString Thumbnails::keyOf(const Request& r)
{
    return QString::fromStdString(r.path) + QLatin1Char('@') + QString::number(r.seconds, 'f', 3);
}

Thumbnails::Thumbnails(QObject* context, int cached) : m_cache(cached), m_job(context)
{
    m_job.start([this](BackgroundJob::Run& run) {
        work(run);
        return BackgroundJob::Then();
    });
}

// Stopped here, while the mutex, the condition and the queue that work() uses still exist.
Thumbnails::~Thumbnails() { m_job.stop(); }

void Thumbnails::want(const std::vector<Request>& wanted, QSize size, qreal ratio)
{
    // Looked up before locking: the cache belongs to the UI thread, which calls this, and the
    // mutex guards only what the worker reads.
    std::vector<Request> missing;
    for (const Request& r : wanted)
        if (!m_cache.contains(keyOf(r)))
            missing.push_back(r);
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(missing);
        m_size = size;
        m_ratio = ratio;
    }
    m_wake.notify_one();
}

void Thumbnails::work(BackgroundJob::Run& run)
{
    for (;;) {
        Request r;
        QSize size;
        qreal ratio = 1;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, run.stopToken(), [this] { return !m_pending.empty(); }))
                return;
            // Taken out under the lock, so a want() arriving during the decode replaces the rest
            // of the queue while this picture is still delivered.
            r = std::move(m_pending.front());
            m_pending.erase(m_pending.begin());
            size = m_size;
            ratio = m_ratio;
        }
        const int w = qRound(size.width() * ratio), h = qRound(size.height() * ratio);
        std::vector<std::uint8_t> bgra;
        QImage picture;
        // The QImage only wraps the buffer, which dies with this turn of the loop; copy() gives
        // the picture its own pixels.
        if (qn::keyframePicture(r.path.c_str(), r.seconds, w, h, bgra))
            picture = QImage(bgra.data(), w, h, w * 4, QImage::Format_RGB32).copy();
        picture.setDevicePixelRatio(ratio);
        // The cache and the count are touched only in here, on the UI thread, and so need no lock.
        run.post([this, key = keyOf(r), picture] {
            ++m_decoded;
            if (!picture.isNull())
                m_cache.insert(key, new QImage(picture));
            if (onMade)
                onMade(key);
        });
    }
}

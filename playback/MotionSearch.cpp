// The worker posts each result to the UI thread with the search's generation; a result of a
// search that has been cancelled or replaced is dropped there.
#include "MotionSearch.h"

#include <QMetaObject>

MotionSearch::~MotionSearch()
{
    Join();
}

void MotionSearch::Join()
{
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
    m_cancel = false;
}

void MotionSearch::Cancel()
{
    if (!m_bRunning)
        return;
    Join();
    m_bRunning = false;
    ++m_nGeneration;
    emit Finished(true, true);
}

void MotionSearch::Start(const QByteArray& path, const QRect& region, double minShare)
{
    Join();
    const std::uint64_t gen = ++m_nGeneration;
    m_bRunning = true;
    auto post = [this, gen](auto f) {
        QMetaObject::invokeMethod(this, [this, gen, f] {
            if (gen == m_nGeneration)
                f();
        }, Qt::QueuedConnection);
    };
    m_worker = std::thread([this, path, region, minShare, post] {
        qn::MotionQuery q;
        q.x = region.x();
        q.y = region.y();
        q.width = region.width();
        q.height = region.height();
        q.minShare = minShare;
        q.cancel = &m_cancel;
        q.onHit = [&](const qn::MotionHit& h) {
            QImage picture(h.pictureWidth, h.pictureHeight, QImage::Format_Grayscale8);
            for (int y = 0; y < h.pictureHeight; ++y)
                std::copy_n(h.picture.data() + static_cast<std::size_t>(y) * h.pictureWidth, h.pictureWidth,
                            picture.scanLine(y));
            post([this, h, picture] { emit Hit(h.from, h.to, h.peak, picture); });
        };
        q.onProgress = [&](double f) { post([this, f] { emit Progress(f); }); };
        long long n = -1;
        try {
            n = qn::searchMotion(path.constData(), q);
        } catch (...) {
            // a hit that cannot be handed over (no memory): the search ends as failed
        }
        post([this, n] {
            m_bRunning = false;
            emit Finished(n >= 0, false);
        });
    });
}

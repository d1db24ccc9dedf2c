// The search's hits and progress come to the UI thread through its job, which drops those of a
// search that has been cancelled or replaced.
#include "MotionSearch.h"

#include "qnmotion.h"

#include <algorithm>
#include <cmath>

MotionSearch::~MotionSearch()
{
    // The job's work and what it posts hold this object's pointer, so it is stopped before any
    // member goes.
    m_job.stop();
}

void MotionSearch::Cancel()
{
    if (!m_bRunning)
        return;
    // Stopped first, so that the search's own end cannot follow the Finished sent here.
    m_job.stop();
    m_bRunning = false;
    emit Finished(true, true);
}

// The query's callbacks run within the job, so they emit nothing themselves but post each signal
// to the UI thread.
void MotionSearch::Start(const QByteArray& path, const QRect& region, double minShare)
{
    m_bRunning = true;
    m_job.start([this, path, region, minShare](BackgroundJob::Run& run) {
        qn::MotionQuery q;
        q.x = region.x();
        q.y = region.y();
        q.width = region.width();
        q.height = region.height();
        q.minShare = minShare;
        q.cancel = run.cancelFlag();
        q.onHit = [&](const qn::MotionHit& h) {
            QImage picture(h.pictureWidth, h.pictureHeight, QImage::Format_Grayscale8);
            // Row by row, because QImage pads each line to a multiple of 4 bytes while the source
            // rows lie close together: 50 pixels take 52 bytes.
            for (int y = 0; y < h.pictureHeight; ++y)
                std::copy_n(h.picture.data() + static_cast<std::size_t>(y) * h.pictureWidth, h.pictureWidth,
                            picture.scanLine(y));
            // The hit and picture are copied, as the post runs after this callback's arguments may
            // be gone.
            run.post([this, h, picture] { emit Hit(h.from, h.to, h.peak, picture); });
        };
        q.onProgress = [&](double f) { run.post([this, f] { emit Progress(f); }); };
        long long n = -1;
        try {
            n = qn::searchMotion(path.constData(), q);
        } catch (...) {
            // a hit that cannot be handed over (no memory): the search ends as failed
        }
        return BackgroundJob::Then([this, ok = n >= 0] {
            emit Progress(1.0);
            m_bRunning = false;
            emit Finished(ok, false);
        });
    });
}

// With starts 10, 20 and 30, no last jump, near 1 and now 20.5, forward gives 30. Backward skips
// 20, which began less than 1 s ago, and gives 10; at 25 it gives 20.
int hitToJump(const std::vector<double>& starts, double now, int last, double near, bool forward)
{
    const int count = static_cast<int>(starts.size());
    int to;
    if (last >= 0 && last < count && std::abs(now - starts[static_cast<std::size_t>(last)]) < near) {
        to = forward ? last + 1 : last - 1;
    } else if (forward) {
        to = 0;
        while (to < count && starts[static_cast<std::size_t>(to)] <= now)
            ++to;
    } else {
        to = count - 1;
        while (to >= 0 && starts[static_cast<std::size_t>(to)] >= now - near)
            --to;
    }
    // Stepping past either end, or an empty list, leaves an index out of range, which becomes -1.
    return to >= 0 && to < count ? to : -1;
}

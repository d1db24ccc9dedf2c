// The workers take the pieces in turn and post each result to the UI thread with the search's
// generation; a result of a search that has been cancelled or replaced is dropped there.
#include "MotionSearch.h"

#include "qnmotion.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

MotionSearch::~MotionSearch()
{
    Join();
}

void MotionSearch::Join()
{
    m_cancel = true;
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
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
    Start(std::vector<Piece>{{path}}, region, minShare);
}

void MotionSearch::Start(const std::vector<Piece>& pieces, const QRect& region, double minShare, int workers)
{
    Join();
    const std::uint64_t gen = ++m_nGeneration;
    m_bRunning = true;
    m_bFailed = false;
    m_nLeft = static_cast<int>(pieces.size());
    m_progress.assign(pieces.size(), 0.0);
    auto post = [this, gen](auto f) {
        QMetaObject::invokeMethod(this, [this, gen, f] {
            if (gen == m_nGeneration)
                f();
        }, Qt::QueuedConnection);
    };
    auto progress = [this] {
        return std::accumulate(m_progress.begin(), m_progress.end(), 0.0) / static_cast<double>(m_progress.size());
    };
    auto finishPiece = [this, post](int index, bool ok) {
        post([this, index, ok] {
            m_progress[index] = 1.0;
            m_bFailed = m_bFailed || !ok;
            if (--m_nLeft > 0)
                return;
            emit Progress(1.0);
            m_bRunning = false;
            emit Finished(!m_bFailed, false);
        });
    };
    if (pieces.empty()) {
        post([this] {
            m_bRunning = false;
            emit Finished(true, false);
        });
        return;
    }
    auto next = std::make_shared<std::atomic<int>>(0);
    for (int w = 0; w < std::clamp(workers, 1, static_cast<int>(pieces.size())); ++w)
        m_workers.emplace_back([this, pieces, region, minShare, post, progress, finishPiece, next] {
            for (int index = (*next)++; index < static_cast<int>(pieces.size()) && !m_cancel; index = (*next)++) {
                const Piece& piece = pieces[index];
                qn::MotionQuery q;
                q.x = region.x();
                q.y = region.y();
                q.width = region.width();
                q.height = region.height();
                q.from = piece.from;
                q.to = piece.to;
                q.minShare = minShare;
                q.cancel = &m_cancel;
                q.onHit = [&](const qn::MotionHit& h) {
                    QImage picture(h.pictureWidth, h.pictureHeight, QImage::Format_Grayscale8);
                    for (int y = 0; y < h.pictureHeight; ++y)
                        std::copy_n(h.picture.data() + static_cast<std::size_t>(y) * h.pictureWidth, h.pictureWidth,
                                    picture.scanLine(y));
                    post([this, h, picture, index] { emit Hit(h.from, h.to, h.peak, picture, index); });
                };
                q.onProgress = [&](double f) {
                    post([this, f, index, progress] {
                        m_progress[index] = f;
                        emit Progress(progress());
                    });
                };
                long long n = -1;
                try {
                    n = qn::searchMotion(piece.path.constData(), q);
                } catch (...) {
                    // a hit that cannot be handed over (no memory): the piece ends as failed
                }
                finishPiece(index, n >= 0);
            }
        });
}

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
    return to >= 0 && to < count ? to : -1;
}

// One motion search at a time, over one file or several (stretches of a channel's files), on
// worker threads of its own; what it finds comes to the UI thread as signals. A new search or
// the object's end cancels the one running.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class MotionSearch : public QObject {
    Q_OBJECT
public:
    // A stretch of a file to search, in media seconds (to < 0: the end of the file).
    struct Piece {
        QByteArray path;
        double from = 0;
        double to = -1;
    };

    explicit MotionSearch(QObject* parent = nullptr) : QObject(parent) {}
    ~MotionSearch() override;

    // Searches the whole file for motion in `region` (source pixels); UI thread only.
    void Start(const QByteArray& path, const QRect& region, double minShare);
    // Searches the pieces, `workers` of them at a time; hits of one piece come in order.
    void Start(const std::vector<Piece>& pieces, const QRect& region, double minShare, int workers = 1);
    void Cancel();
    bool Running() const { return m_bRunning; }

signals:
    // The region where it changed most, as a grey picture; `piece`: the index of the piece.
    void Hit(double from, double to, double peak, const QImage& picture, int piece);
    // Of the whole search: every piece weighs the same.
    void Progress(double fraction);
    // ok: every piece was searched (also when cancelled); false when one could not be.
    void Finished(bool ok, bool cancelled);

private:
    void Join();

    std::vector<std::thread> m_workers;
    std::atomic<bool> m_cancel{false};
    std::uint64_t m_nGeneration = 0;  // UI thread: posts of an older search are dropped
    bool m_bRunning = false;          // UI thread
    // UI thread, of the running search: pieces not yet finished, their progress, any failure.
    int m_nLeft = 0;
    std::vector<double> m_progress;
    bool m_bFailed = false;
};

// The hit N or P jumps to from the moment `now`: the first to start after it, or the last to
// start before it (`starts`: each hit's start, in time order). The hit jumped to last
// (`last`, -1 for none) stands for `now` while `now` is within `near` of it, since a seek
// lands only near where it was asked. -1 when there is none.
int hitToJump(const std::vector<double>& starts, double now, int last, double near, bool forward);

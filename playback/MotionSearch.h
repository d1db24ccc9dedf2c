// One motion search at a time over one file, on a worker thread of its own; what it finds
// comes to the UI thread as signals. A new search or the object's end cancels the one running.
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
    explicit MotionSearch(QObject* parent = nullptr) : QObject(parent) {}
    ~MotionSearch() override;

    // Searches the whole file for motion in `region` (source pixels); UI thread only.
    void Start(const QByteArray& path, const QRect& region, double minShare);
    void Cancel();
    bool Running() const { return m_bRunning; }

signals:
    // The region where it changed most, as a grey picture.
    void Hit(double from, double to, double peak, const QImage& picture);
    void Progress(double fraction);
    // ok: the file was searched (also when cancelled); false when it could not be.
    void Finished(bool ok, bool cancelled);

private:
    void Join();

    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    std::uint64_t m_nGeneration = 0;  // UI thread: posts of an older search are dropped
    bool m_bRunning = false;          // UI thread
};

// The hit N or P jumps to from the moment `now`: the first to start after it, or the last to
// start before it (`starts`: each hit's start, in time order). The hit jumped to last
// (`last`, -1 for none) stands for `now` while `now` is within `near` of it, since a seek
// lands only near where it was asked. -1 when there is none.
int hitToJump(const std::vector<double>& starts, double now, int last, double near, bool forward);

// One motion search at a time over one file, on a background job; what it finds comes to the
// UI thread as signals. A new search or the object's end cancels the one running.
#pragma once

#include "playback/BackgroundJob.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>

#include <vector>

class MotionSearch : public QObject {
    Q_OBJECT
public:
    explicit MotionSearch(QObject* parent = nullptr) : QObject(parent), m_job(this) {}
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
    BackgroundJob m_job;       // what a cancelled or replaced search posts is dropped
    bool m_bRunning = false;   // UI thread
};

// The hit N or P jumps to from the moment `now`: the first to start after it, or the last to
// start before it (`starts`: each hit's start, in time order). The hit jumped to last
// (`last`, -1 for none) stands for `now` while `now` is within `near` of it, since a seek
// lands only near where it was asked. -1 when there is none.
int hitToJump(const std::vector<double>& starts, double now, int last, double near, bool forward);

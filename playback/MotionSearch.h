// One motion search at a time on a worker thread of its own; what it finds comes to the UI
// thread as signals, in order. A new search or the object's end cancels the one running.
#pragma once

#include "qnengine.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <thread>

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

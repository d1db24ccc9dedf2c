// End-of-file workers: the wait, the two endings, and the call-off when the window goes.
#include "VideoEndWorker.h"

#include "platform/Clock.h"
#include "platform/Trace.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

using orvane::platform::AutoResetEvent;

namespace {

constexpr int kEndWaitMs = 25000;    // longest wait for the position to stand still
constexpr int kEndPauseMs = 2000;    // between the full seek bar and the next file
constexpr int kTimeOutPauseMs = 500; // the same after the wait ran out

} // namespace

// What the workers, the window's UI thread and the actions queued to it share. The queued
// actions hold it too, so that one still queued when the window has gone finds `ended` set.
struct VideoEndWorkers::Shared : std::enable_shared_from_this<Shared> {
    Shared(QObject* pWindow, AutoResetEvent& endEvent, VideoEndActions windowActions)
        : window(pWindow), event(endEvent), actions(std::move(windowActions))
    {
    }

    // Runs `action` on the UI thread and waits until it has run; false, with the action not
    // run, when the window goes first.
    bool RunOnUi(const std::function<void()>& action)
    {
        std::shared_ptr<Shared> self = shared_from_this();
        auto done = std::make_shared<bool>(false); // guarded by mutex
        std::unique_lock lock(mutex);
        if (ended)
            return false;
        QMetaObject::invokeMethod(
            window,
            [self, done, action] {
                {
                    std::lock_guard uiLock(self->mutex);
                    if (self->ended)
                        return;
                }
                // Nothing can call the workers off meanwhile: that happens on this thread.
                action();
                std::lock_guard uiLock(self->mutex);
                *done = true;
                self->cond.notify_all();
            },
            Qt::QueuedConnection);
        cond.wait(lock, [&] { return *done || ended; });
        return *done;
    }

    // Sleep(ms) that ends early, with false, when the window goes.
    bool Sleep(int ms)
    {
        std::unique_lock lock(mutex);
        return !cond.wait_for(lock, std::chrono::milliseconds(orvane::platform::scaledMs(ms)),
                              [this] { return ended; });
    }

    bool Ended()
    {
        std::lock_guard lock(mutex);
        return ended;
    }

    QObject* const window;
    AutoResetEvent& event;
    const VideoEndActions actions;
    std::mutex mutex;
    std::condition_variable cond;
    bool ended = false; // guarded by mutex; set once, by EndAll
};

VideoEndWorkers::VideoEndWorkers(QObject* pWindow, AutoResetEvent& event, VideoEndActions actions)
    : m_shared(std::make_shared<Shared>(pWindow, event, std::move(actions)))
{
}

VideoEndWorkers::~VideoEndWorkers()
{
    EndAll();
}

void VideoEndWorkers::Start()
{
    JoinEnded();
    if (m_shared->Ended())
        return;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back({std::thread([shared = m_shared, ended] {
                             // A worker that fails only misses its advance: nothing thrown
                             // here may end the program.
                             try {
                                 VideoEndWorker(*shared);
                             } catch (...) {
                             }
                             *ended = true;
                         }),
                         ended});
}

void VideoEndWorkers::EndAll()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->ended = true;
    }
    m_shared->cond.notify_all();
    m_shared->event.close();
    for (Worker& worker : m_workers)
        worker.thread.join();
    m_workers.clear();
}

int VideoEndWorkers::Running() const
{
    return static_cast<int>(std::count_if(m_workers.begin(), m_workers.end(),
                                          [](const Worker& worker) { return !*worker.ended; }));
}

void VideoEndWorkers::JoinEnded()
{
    m_workers.remove_if([](Worker& worker) {
        if (!*worker.ended)
            return false;
        worker.thread.join();
        return true;
    });
}

void VideoEndWorkers::VideoEndWorker(Shared& shared)
{
    const bool stood = shared.event.wait(kEndWaitMs);
    if (!shared.RunOnUi(shared.actions.StopPolling))
        return;
    shared.event.reset();
    orvane::platform::trace(stood ? "Video File End!!!!!!!!!!\r\n" : "Time out!!!!!!!!!!!\r\n");
    if (!shared.RunOnUi(shared.actions.ShowEnd) ||
        !shared.Sleep(stood ? kEndPauseMs : kTimeOutPauseMs))
        return;
    shared.RunOnUi(shared.actions.PlayNext);
}

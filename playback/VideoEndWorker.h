// The main window's end-of-file workers. Each WM_VIDEOEND starts one: it waits for the
// window's end event (the position has stood still) at most 25 s, then has the window stop
// polling and show the seek bar full and, after a pause, asks the play list for the next file.
// Every action on the window runs on the UI thread while the worker waits for it. When the
// window goes, EndAll calls every worker off and joins it: a worker never blocks on the UI
// thread beyond a call-off, so the join cannot hang, and no action runs after it.
#pragma once

#include "playback/BackgroundJob.h"
#include "platform/AutoResetEvent.h"

#include <functional>
#include <list>

class QObject;

// What a worker has the window do, each on the UI thread, in this order.
struct VideoEndActions {
    std::function<void()> StopPolling; // KillTimer(PLAY_TIMER)
    std::function<void()> ShowEnd;     // the seek bar at 100
    std::function<void()> PlayNext;    // the play list's PlayNext
};

class VideoEndWorkers {
public:
    // pWindow lives on the UI thread and receives the actions; event is the window's end
    // event. Both must outlive this object.
    VideoEndWorkers(QObject* pWindow, orvane::platform::AutoResetEvent& event,
                    VideoEndActions actions);
    ~VideoEndWorkers();
    VideoEndWorkers(const VideoEndWorkers&) = delete;
    VideoEndWorkers& operator=(const VideoEndWorkers&) = delete;

    // Starts one more worker, whether or not others still run; none after EndAll.
    void Start();
    // The window goes: closes the end event, wakes every worker and waits until all have
    // ended. UI thread only; a second call finds nothing left to wait for.
    void EndAll();
    // Workers started and not yet ended.
    int Running() const;

private:
    static void VideoEndWorker(BackgroundJob::Run& run, orvane::platform::AutoResetEvent& event,
                               const VideoEndActions& actions);

    QObject* const m_pWindow;
    orvane::platform::AutoResetEvent& m_event;
    const VideoEndActions m_actions;
    bool m_bEnded = false;              // UI thread; set once, by EndAll
    std::list<BackgroundJob> m_workers; // UI thread only; one job each
};

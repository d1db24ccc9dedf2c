// End-of-file workers: the wait, the two endings, and the call-off when the window goes.
#include "VideoEndWorker.h"

#include "platform/Clock.h"
#include "platform/Trace.h"

#include <algorithm>
#include <chrono>

using orvane::platform::AutoResetEvent;

namespace {

constexpr int kEndWaitMs = 25000;    // longest wait for the position to stand still
constexpr int kEndPauseMs = 2000;    // between the full seek bar and the next file
constexpr int kTimeOutPauseMs = 500; // the same after the wait ran out

} // namespace

VideoEndWorkers::VideoEndWorkers(QObject* pWindow, AutoResetEvent& event, VideoEndActions actions)
    : m_pWindow(pWindow), m_event(event), m_actions(std::move(actions))
{
}

VideoEndWorkers::~VideoEndWorkers()
{
    EndAll();
}

void VideoEndWorkers::Start()
{
    m_workers.remove_if([](const BackgroundJob& worker) { return !worker.running(); });
    if (m_bEnded)
        return;
    // The job runs what a worker has the window do on the UI thread and drops it once the
    // worker is called off; a worker that fails only misses its advance.
    m_workers.emplace_back(m_pWindow).start([&event = m_event, actions = m_actions](BackgroundJob::Run& run) {
        VideoEndWorker(run, event, actions);
        return BackgroundJob::Then();
    });
}

void VideoEndWorkers::EndAll()
{
    m_bEnded = true;
    m_event.close();
    for (BackgroundJob& worker : m_workers)
        worker.cancel();
    m_workers.clear();
}

int VideoEndWorkers::Running() const
{
    return static_cast<int>(std::count_if(m_workers.begin(), m_workers.end(),
                                          [](const BackgroundJob& worker) { return worker.running(); }));
}

void VideoEndWorkers::VideoEndWorker(BackgroundJob::Run& run, AutoResetEvent& event, const VideoEndActions& actions)
{
    const bool stood = event.wait(kEndWaitMs);
    if (!run.runOnUi(actions.StopPolling))
        return;
    event.reset();
    orvane::platform::trace(stood ? "Video File End!!!!!!!!!!\r\n" : "Time out!!!!!!!!!!!\r\n");
    if (!run.runOnUi(actions.ShowEnd) ||
        !run.sleepFor(std::chrono::milliseconds(orvane::platform::scaledMs(stood ? kEndPauseMs : kTimeOutPauseMs))))
        return;
    run.runOnUi(actions.PlayNext);
}

// A run's posts carry its generation: the UI thread drops those of a run that is no longer the
// job's. The job joins its thread before it goes, so no run posts to a context that has gone.
#include "playback/BackgroundJob.h"

#include <QMetaObject>

struct BackgroundJob::State {
    std::uint64_t generation = 0;  // of the job's run; UI thread
    bool running = false;          // UI thread
};

BackgroundJob::BackgroundJob(QObject* context) : m_state(std::make_shared<State>()), m_context(context) {}

BackgroundJob::~BackgroundJob() { stop(); }

bool BackgroundJob::running() const { return m_state->running; }

void BackgroundJob::start(Work work)
{
    stop();
    const std::uint64_t generation = ++m_state->generation;
    m_run = std::shared_ptr<Run>(new Run(m_state, m_context, generation));
    m_state->running = true;
    m_thread = std::jthread([run = m_run, work = std::move(work), state = m_state, context = m_context, generation] {
        Then then;
        // Nothing thrown may end the program; a failed run ends with nothing to do.
        try {
            then = work(*run);
        } catch (...) {
        }
        QMetaObject::invokeMethod(context, [state, generation, then = std::move(then)] {
            if (state->generation != generation)
                return;
            state->running = false;
            if (then)
                then();
        }, Qt::QueuedConnection);
    });
}

void BackgroundJob::cancel()
{
    if (!m_run)
        return;
    m_run->m_cancelled = true;
    m_run->m_stop.request_stop();
}

void BackgroundJob::stop()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
    ++m_state->generation;
    m_state->running = false;
    m_run.reset();
}

bool BackgroundJob::Run::current() const { return m_state->generation == m_generation && !m_cancelled; }

void BackgroundJob::Run::post(std::function<void()> f)
{
    if (m_cancelled)
        return;
    QMetaObject::invokeMethod(m_context, [self = shared_from_this(), state = m_state, f = std::move(f), generation = m_generation] {
        if (state->generation == generation && !self->m_cancelled)
            f();
    }, Qt::QueuedConnection);
}

bool BackgroundJob::Run::runOnUi(const std::function<void()>& f)
{
    auto done = std::make_shared<bool>(false);  // m_mutex
    if (m_cancelled)
        return false;
    QMetaObject::invokeMethod(m_context, [self = shared_from_this(), state = m_state, done, &f, generation = m_generation] {
        // Cancelling happens on this thread too, so the run still waits (and `f` lives) while this runs.
        if (state->generation != generation || self->m_cancelled)
            return;
        f();
        std::lock_guard lock(self->m_mutex);
        *done = true;
        self->m_wake.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, m_stop.get_token(), [&] { return *done; });
    return *done;
}

bool BackgroundJob::Run::sleepFor(std::chrono::milliseconds ms)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, m_stop.get_token(), ms, [] { return false; });
    return !m_stop.stop_requested();
}

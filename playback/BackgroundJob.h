// The UI's one way to run work off its thread: a job owns one run at a time on a thread of its
// own (std::jthread), with a cancel flag for the libraries that take one and a stop token for
// waits. What the run hands back reaches the UI thread only while it is still the job's run, so
// that nothing of a replaced, stopped or destroyed one lands on the window.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

class BackgroundJob {
public:
    class Run;
    // What the UI thread does once the work returned (it may be empty).
    using Then = std::function<void()>;
    using Work = std::function<Then(Run& run)>;

    // `context` lives on the UI thread and outlives the job (usually the job's owner).
    explicit BackgroundJob(QObject* context);
    ~BackgroundJob();  // stop()
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Starts `work` on a thread of its own; the run before is stopped first. What the work
    // returns runs on the UI thread when it is done, also when it was cancelled.
    void start(Work work);
    // Asks the run to end soon and returns at once: its flag is set and its token stopped; what
    // it posts is dropped from now on, what it returns still runs.
    void cancel();
    // Cancels the run and waits for its thread; nothing of it reaches the UI thread after.
    void stop();
    // From start() until what the work returned has run on the UI thread (or stop()).
    bool running() const;

private:
    struct State;
    std::shared_ptr<State> m_state;  // shared with what the runs post, which may outlive the job
    QObject* const m_context;
    std::shared_ptr<Run> m_run;      // UI thread
    std::jthread m_thread;           // UI thread
};

// What the work sees of its run. Its calls are for the run's own thread.
class BackgroundJob::Run : public std::enable_shared_from_this<BackgroundJob::Run> {
public:
    // For libraries that take a cancel flag: set once the run is cancelled.
    const std::atomic<bool>* cancelFlag() const { return &m_cancelled; }
    bool cancelled() const { return m_cancelled; }
    std::stop_token stopToken() const { return m_stop.get_token(); }
    // Runs `f` on the UI thread later, unless the run was cancelled, stopped or replaced first.
    void post(std::function<void()> f);
    // Runs `f` on the UI thread and waits until it has; false, with `f` not run, when the run
    // is cancelled first.
    bool runOnUi(const std::function<void()>& f);
    // Waits as long, or until the run is cancelled (false).
    bool sleepFor(std::chrono::milliseconds ms);

private:
    friend class BackgroundJob;
    Run(std::shared_ptr<State> state, QObject* context, std::uint64_t generation)
        : m_state(std::move(state)), m_context(context), m_generation(generation)
    {
    }
    // Whether this is still the job's run and not cancelled; UI thread.
    bool current() const;

    std::shared_ptr<State> m_state;
    QObject* m_context;
    const std::uint64_t m_generation;
    std::atomic<bool> m_cancelled{false};
    std::stop_source m_stop;
    std::mutex m_mutex;                  // for the waits below
    std::condition_variable_any m_wake;
};

#include "presenter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "group_clock.h"
#include "timesource.h"

namespace qn {
namespace {

constexpr double kAudioSyncTolerance = 0.04;
constexpr double kEarly = 0.0005;  // a picture this close to its time is shown now
constexpr long kMaxBackPictures = 3000;  // a step back decodes at most this many pictures
constexpr int kBackTries = 6;            // seeks for a step back, each four times further back
constexpr double kLandingSlack = 1e-4;   // a picture this close after a seek's target is at it
constexpr double kMegabyte = 1 << 20;
constexpr double kBehind = 0.5;  // seconds late at which a following port skips to keyframes

// How many seconds or megabytes before its target a seek starts on its n-th retry: 0, 1, 5,
// 21 ... (four times further each time).
double reachBack(int tries) { return std::ldexp(1.0, 2 * tries) - 1; }

} // namespace

void Presenter::setup(const SourceInfo& info, int width, int height, double fps, AudioOutput* audio,
                      std::optional<std::int64_t> firstKey)
{
    m_info = info;
    m_width = width;
    m_height = height;
    m_fps = fps;
    m_audio = audio;
    m_firstKey = firstKey;
}

Presenter::Peek Presenter::peek(std::uint64_t gen)
{
    const auto seen = [](const Frame& f) { return Seen{f.frame != nullptr, f.pts, f.key}; };
    return m_control.frames.peek(gen, [&](const Frame* front, const Frame* next) {
        Peek p;
        if (front)
            p.front = seen(*front);
        if (next)
            p.next = seen(*next);
        return p;
    });
}

void Presenter::wait(Lock& lock, Wakeup::Ticket ticket)
{
    lock.unlock();
    m_control.presenterWake.wait(ticket);
}

void Presenter::waitUntil(Lock& lock, Wakeup::Ticket ticket, double until)
{
    lock.unlock();
    m_control.presenterWake.waitUntil(ticket, until);
}

void Presenter::step(Wakeup::Ticket ticket)
{
    Lock lock(m_mutex);
    const Control c = m_control.state();
    const std::uint64_t gen = c.gen;
    if (std::exchange(m_redraw, false) && m_lastShown && c.mode != Mode::Stopped) {
        const av::FramePtr picture = av::refFrame(m_lastShown.get());
        present(lock, picture.get());
        return;
    }
    const Peek seen = peek(gen);
    if (seen.front && m_back.active) {
        backStep(lock, *seen.front, c);
        return;
    }
    if (!seen.front || c.mode == Mode::Stopped || (c.mode == Mode::Paused && !m_showOne && m_stepsForward == 0)) {
        wait(lock, ticket);
        return;
    }
    if (m_landing.active && landing(lock, ticket, seen, c))
        return;
    const Seen& f = *seen.front;
    const double now = timesource::now();
    if (!f.picture) {
        // The end: after the last picture has had its time on screen.
        if (c.mode != Mode::Playing) {
            m_stepsForward = 0;  // nothing left to step to
            m_showOne = false;
            wait(lock, ticket);
            return;
        }
        const double until = c.unpaced || !m_anchored ? now : dueAt(m_stats.lastPts + 1.0 / m_fps, now);
        if (until > now + kEarly) {
            waitUntil(lock, ticket, until);
            return;
        }
        if (m_control.frames.take(gen))
            finish(lock);
        return;
    }
    // Its own clock starts from the first picture of a run; a group's runs already.
    const bool timed = m_anchored || m_follow.clock;
    if (!m_anchored)
        anchor(f.pts, now, c.mode);
    if (timed && c.mode == Mode::Playing && !c.unpaced) {
        double heard;
        if (c.soundFlowing()) {
            if (!m_follow.clock && m_audio->heard(heard))
                m_clock.syncTo(heard, now, kAudioSyncTolerance);
            m_audio->follow(mediaNow(now), now);
        }
        const double due = dueAt(f.pts, now);
        if (due > now + kEarly) {
            waitUntil(lock, ticket, due);
            return;
        }
        // Late: skip this picture when the next one is due already.
        const double at = mediaNow(now);
        if (seen.next && seen.next->picture && at >= seen.next->pts) {
            if (m_control.frames.take(gen))
                ++m_stats.dropped;
            return;
        }
        if (m_follow.clock && !keepUp(at - f.pts, at)) {
            ++m_stats.dropped;
            return;
        }
    }
    std::optional<Frame> shown = m_control.frames.take(gen);
    if (!shown)
        return;  // a jump came meanwhile
    const bool paused = c.mode == Mode::Paused;
    if (paused) {
        m_clock.set(shown->pts, now);  // playing resumes from the picture stepped to
    } else {
        m_showOne = false;
        m_stepsForward = 0;
    }
    show(lock, std::move(*shown), gen);
    // The step is done once its picture is out (a jump meanwhile started afresh).
    if (paused && gen == m_control.state().gen && !std::exchange(m_showOne, false) && m_stepsForward > 0)
        --m_stepsForward;
}

// Pictures before the seek's target are dropped once the next one is known to be at or
// before it too. A run that starts past the target, or gives no picture at all (decoding
// cannot start from the keyframe the seek found), is sought again from further back.
bool Presenter::landing(Lock& lock, Wakeup::Ticket ticket, const Peek& seen, const Control& c)
{
    Landing& l = m_landing;
    // The last seek already started from the beginning: going further back cannot help.
    const bool atStart = c.seekTime ? *c.seekTime <= 0 : c.seekKey <= m_info.dataStart + 1;
    const Seen& front = *seen.front;
    if (front.picture) {
        if (!seen.next) {
            wait(lock, ticket);  // the decoder tells the next picture
            return true;
        }
        const Seen& next = *seen.next;
        const bool nextAtOrBefore = next.picture && (l.byTime ? next.pts <= l.time + kLandingSlack
                                                              : next.key && *next.key <= l.key);
        if (nextAtOrBefore) {
            m_control.frames.take(c.gen);
            return true;
        }
        const bool past = l.byTime ? front.pts > l.time + 1.0 / m_fps : front.key && *front.key > l.key;
        if (!past || atStart || l.tries >= kBackTries) {
            l.active = false;
            return false;
        }
    } else if (atStart || l.tries >= kBackTries) {
        l.active = false;
        return false;
    }
    Landing again = l;
    ++again.tries;
    const bool showOne = m_showOne;
    landAt(again);
    m_showOne = showOne;
    return true;
}

// The clock starts from the first picture of a run.
void Presenter::anchor(double pts, double now, Mode mode)
{
    m_clock.set(pts, now);
    m_clock.setRate(m_speed.rate(), now);
    if (mode == Mode::Playing)
        m_clock.resume(now);
    else
        m_clock.pause(now);
    m_anchored = true;
}

// The presenter's part of a step back, for the picture at the front of the run.
void Presenter::backStep(Lock& lock, const Seen& front, const Control& c)
{
    const std::optional<std::int64_t> key = front.key;
    // Times also tell a run that went past the target without meeting it.
    const bool reached = !front.picture || (key && (*key == m_back.target ||
                                                    (!m_info.bytePositions && *key > m_back.target)));
    if (!reached && ++m_back.taken <= kMaxBackPictures) {
        if (std::optional<Frame> f = m_control.frames.take(c.gen))
            m_back.held = std::move(*f);
        return;
    }
    Frame held = std::move(m_back.held);
    if (!held.frame) {
        // The seek came out at the target, after it or at the end: look further back
        // (demuxers that seek by searching timestamps may land past the keyframe before a time).
        const BackStep done = std::exchange(m_back, {});
        if (done.tries < kBackTries)
            beginBackStep(done.target, done.more, done.tries + 1);
        return;
    }
    anchor(held.pts, timesource::now(), c.mode);
    show(lock, std::move(held), c.gen);  // still active meanwhile: steps asked for now wait
    const BackStep done = std::exchange(m_back, {});
    const Control after = m_control.state();
    if (done.more > 0 && c.gen == after.gen && after.mode == Mode::Paused && m_shownKey && m_shownKey != m_firstKey)
        beginBackStep(*m_shownKey, done.more - 1);
}

template <typename F>
void Presenter::withTarget(Lock& lock, F&& f)
{
    lock.unlock();
    {
        std::lock_guard targetLock(m_targetMutex);
        RenderTarget* target;
        {
            std::lock_guard l(m_mutex);
            target = m_target;
        }
        if (target)
            f(*target);
    }
    lock.lock();
}

// Scales the picture for the target as the view is now, and gives it to the target.
void Presenter::present(Lock& lock, const AVFrame* picture)
{
    const ZoomView view = m_view;
    int w = 0, h = 0;
    withTarget(lock, [&](RenderTarget& target) {
        thread_local Scaler scaler;
        target.size(w, h);
        int stride = 0;
        if (const std::uint8_t* bgra = scaler.scale(picture, w, h, stride, view))
            target.present(bgra, w, h, stride);
    });
    if (w > 0 && h > 0) {
        m_targetWidth = w;
        m_targetHeight = h;
    }
}

void Presenter::show(Lock& lock, Frame f, std::uint64_t gen)
{
    present(lock, f.frame.get());
    ++m_stats.presented;
    m_stats.lastPts = f.pts;
    if (gen == m_control.state().gen && f.position >= 0)
        m_position = f.position;
    m_shownKey = f.key;
    m_lastShown = std::move(f.frame);
}

void Presenter::finish(Lock& lock)
{
    m_stats.ended = true;
    m_position = 1.0;
    if (m_endPosted)
        return;
    m_endPosted = true;
    withTarget(lock, [](RenderTarget& target) { target.postMessage(QN_WM_VIDEOEND); });
}

void Presenter::endAfterFailure()
{
    std::lock_guard lock(m_mutex);
    m_back = {};  // a step back under way ends with the rest
    m_control.endHere(!m_stats.ended);
}

// A new run of pictures: the clock starts again from its first one.
void Presenter::newRun()
{
    m_anchored = false;
    m_stats.ended = false;
}

void Presenter::setMode(Mode mode)
{
    m_control.change([mode](Control& c) { c.mode = mode; });
}

// The reader goes to the fraction (of the bytes where positions are bytes, else of the
// duration), and the speed is normal again.
void Presenter::jumpTo(double fraction)
{
    Landing l;
    const SourceInfo& si = m_info;
    if (si.bytePositions) {
        l.key = si.dataStart + std::llround(fraction * static_cast<double>(std::max<std::int64_t>(0, si.fileSize - si.dataStart)));
    } else {
        l.byTime = true;
        l.time = fraction * std::max(0.0, si.duration);
    }
    landAt(l);
    m_position = fraction;
    normalSpeed(timesource::now());
}

// The reader goes to the keyframe at or before the target (on a retry, before a point a
// second or a megabyte further back, four times more each time).
void Presenter::landAt(Landing landing)
{
    const double reach = reachBack(landing.tries);
    std::optional<double> time;
    std::int64_t key = 0;
    if (landing.byTime)
        time = std::max(0.0, landing.time - reach);
    else
        key = landing.key + 1 - static_cast<std::int64_t>(reach * kMegabyte);
    m_control.change([&](Control& c) { m_control.jump(c, time, key); });
    newRun();
    landing.active = true;
    m_landing = landing;
    m_back = {};
    m_showOne = false;
    m_stepsForward = 0;
}

// The reader goes to the keyframe before the target picture; on a retry, before a point
// further back (a megabyte or a second, four times more each time).
void Presenter::beginBackStep(std::int64_t target, int more, int tries)
{
    const double reach = reachBack(tries);
    const double unit = m_info.bytePositions ? kMegabyte : 1e6;
    m_control.change([&](Control& c) { m_control.jump(c, std::nullopt, target - static_cast<std::int64_t>(reach * unit)); });
    newRun();
    m_landing = {};
    m_back = {};
    m_back.active = true;
    m_back.target = target;
    m_back.more = more;
    m_back.tries = tries;
}

double Presenter::pictureAspect() const
{
    if (m_lastShown)
        return displayAspect(m_lastShown.get());
    return m_width > 0 && m_height > 0 ? static_cast<double>(m_width) / m_height : 1.0;
}

// Before any picture went to a target, as if it had the picture's shape.
double Presenter::targetAspect() const
{
    return m_targetWidth > 0 && m_targetHeight > 0 ? static_cast<double>(m_targetWidth) / m_targetHeight
                                                   : pictureAspect();
}

double Presenter::zoomAt(double x, double y, double factor)
{
    double zoom;
    {
        std::lock_guard lock(m_mutex);
        zoom = m_view.zoomAt(x, y, factor, pictureAspect(), targetAspect());
        m_redraw = true;
    }
    m_control.presenterWake.poke();
    return zoom;
}

bool Presenter::panBy(double dx, double dy)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_view.panBy(dx, dy, pictureAspect(), targetAspect()))
            return false;
        m_redraw = true;
    }
    m_control.presenterWake.poke();
    return true;
}

bool Presenter::stepForward()
{
    {
        std::lock_guard lock(m_mutex);
        const Control c = m_control.state();
        if (c.mode != Mode::Paused)
            return false;
        if (m_back.active && m_back.more > 0) {
            --m_back.more;  // cancels a step back that has not begun
            return true;
        }
        const bool endNext = !m_back.active &&
                             m_control.frames.peek(c.gen, [](const Frame* f, const Frame*) { return f && !f->frame; });
        if (m_stats.ended || endNext)
            return false;
        ++m_stepsForward;
    }
    m_control.presenterWake.poke();
    return true;
}

bool Presenter::stepBack()
{
    std::lock_guard lock(m_mutex);
    if (m_control.state().mode != Mode::Paused || m_showOne || !m_shownKey || m_shownKey == m_firstKey)
        return false;
    if (m_back.active) {
        ++m_back.more;
        return true;
    }
    if (m_stepsForward > 0) {
        --m_stepsForward;  // cancels a step forward that has not been shown
        return true;
    }
    beginBackStep(*m_shownKey, 0);
    return true;
}

void Presenter::normalSpeed(double now)
{
    m_speed.reset();
    m_clock.setRate(1, now);
    publishRate();
}

// The stages that depend on the speed (keyframes only, sound) learn it.
void Presenter::publishRate()
{
    const double r = rate();
    m_control.change([r](Control& c) { c.rate = r; });
}

double Presenter::mediaNow(double now) const
{
    return m_follow.clock ? m_follow.clock->state().at(now) - m_follow.offset : m_clock.get(now);
}

double Presenter::dueAt(double pts, double now) const
{
    return m_follow.clock ? m_follow.clock->state().timeOf(pts + m_follow.offset, now) : m_clock.timeOf(pts, now);
}

double Presenter::rate() const { return m_follow.clock ? m_follow.clock->rate() : m_speed.rate(); }

// False when a following port, whose picture on turn is `late` seconds after the clock's
// time `at`, seeks to where the clock is instead of showing it. The picture such a seek lands
// on is shown however late it is, so that a port that cannot keep up still shows one picture
// a seek rather than none.
bool Presenter::keepUp(double late, double at)
{
    if (std::exchange(m_catchingUp, false))
        return true;  // the picture the seek landed on
    if (late > kBehind) {
        Landing l;
        l.byTime = true;
        l.time = at;
        landAt(l);
        m_catchingUp = true;
        m_behind = true;
    } else if (late <= 1.0 / m_fps) {
        m_behind = false;
    }
    m_stats.behind = m_behind;
    return !m_catchingUp;
}

void Presenter::follow(std::shared_ptr<GroupClock> clock, double offset)
{
    std::lock_guard order(m_followMutex);
    if (m_guard.aborted())
        return;  // closing: a group must not keep a port that is going away
    leaveGroup();
    // The group wakes the port after every change of its clock; outside m_mutex.
    const int id = clock ? clock->state().follow([this] {
        std::lock_guard lock(m_mutex);
        publishRate();
    }) : 0;
    std::lock_guard lock(m_mutex);
    m_follow = {std::move(clock), std::isfinite(offset) ? offset : 0, id};
    m_behind = false;
    m_anchored = false;  // its own clock starts again from the next picture
    publishRate();
}

void Presenter::leaveGroup()
{
    std::shared_ptr<GroupClock> clock;
    int id;
    {
        std::lock_guard lock(m_mutex);
        clock = std::exchange(m_follow.clock, nullptr);
        id = m_follow.id;
        publishRate();
    }
    if (clock)
        clock->state().leave(id);
}

void Presenter::close()
{
    std::lock_guard order(m_followMutex);
    leaveGroup();
}

bool Presenter::play(RenderTarget* target)
{
    std::lock_guard lock(m_mutex);
    const Mode mode = m_control.state().mode;
    // A new window shows the picture of the moment at once: at the end none follows it.
    if (target != m_target && mode != Mode::Stopped)
        m_redraw = true;
    m_target = target;
    if (mode == Mode::Stopped)
        jumpTo(0);
    m_stepsForward = 0;
    m_back.more = 0;
    if (mode != Mode::Playing) {
        const double now = timesource::now();
        normalSpeed(now);
        m_clock.resume(now);
        setMode(Mode::Playing);  // wakes every stage
    } else {
        m_control.presenterWake.poke();
    }
    return m_control.state().soundWanted;
}

bool Presenter::pause()
{
    std::lock_guard lock(m_mutex);
    if (m_control.state().mode != Mode::Playing)
        return false;
    const double now = timesource::now();
    setMode(Mode::Paused);
    m_stepsForward = 0;
    m_clock.pause(now);
    // The speed cycle starts again from normal, as the window's step counter does.
    normalSpeed(now);
    return true;
}

void Presenter::stop()
{
    std::lock_guard lock(m_mutex);
    jumpTo(0);
    setMode(Mode::Stopped);
    m_clock.pause(timesource::now());
}

void Presenter::speedStep(void (SpeedSteps::*press)())
{
    std::lock_guard lock(m_mutex);
    (m_speed.*press)();
    m_clock.setRate(m_speed.rate(), timesource::now());
    publishRate();
}

void Presenter::setPosition(double fraction)
{
    std::lock_guard lock(m_mutex);
    jumpTo(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0);
    if (m_control.state().mode == Mode::Stopped)
        setMode(Mode::Paused);
    m_showOne = m_control.state().mode == Mode::Paused;
}

void Presenter::seekTo(double seconds)
{
    std::lock_guard lock(m_mutex);
    Landing l;
    l.byTime = true;
    l.time = std::max(0.0, seconds);
    landAt(l);
    normalSpeed(timesource::now());
    if (m_control.state().mode == Mode::Stopped)
        setMode(Mode::Paused);
    m_showOne = m_control.state().mode == Mode::Paused;
}

double Presenter::position() const
{
    std::lock_guard lock(m_mutex);
    return m_position;
}

bool Presenter::shownPicture(const std::function<void(const Picture&)>& onPicture) const
{
    av::FramePtr picture;
    {
        std::lock_guard lock(m_mutex);
        if (!m_lastShown)
            return false;
        picture = av::refFrame(m_lastShown.get());
    }
    Yuv420Converter converter;
    Picture planes;
    if (!viewPicture(picture.get(), converter, planes))
        return false;
    onPicture(planes);
    return true;
}

bool Presenter::snapshot(const char* path) const
{
    av::FramePtr picture;
    {
        std::lock_guard lock(m_mutex);
        if (!m_lastShown || !path || !*path)
            return false;
        picture = av::refFrame(m_lastShown.get());
    }
    return writeBmp(picture.get(), path);
}

void Presenter::detach(RenderTarget* target)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_target == target)
            m_target = nullptr;
    }
    // The presenter may still be inside the target it read before a move to another one.
    std::lock_guard wait(m_targetMutex);
}

PortStats Presenter::stats() const
{
    std::lock_guard lock(m_mutex);
    PortStats s = m_stats;
    s.speedStep = m_speed.step();
    s.stepping = m_back.active || m_stepsForward > 0 || m_showOne;
    s.keyframesOnly = m_control.state().keyOnly;
    return s;
}

} // namespace qn

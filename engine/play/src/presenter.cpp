// The presenter's thread: it shows the pictures of the frame queue when they are due, lands
// seeks on the picture of their target and steps back, and starts the jumps these need.
#include "presenter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "group_clock.h"
#include "scaler.h"
#include "timesource.h"

namespace qn {
namespace {

constexpr double kAudioSyncTolerance = 0.04;
constexpr double kEarly = 0.0005;  // a picture this close to its time is shown now
constexpr long kMaxBackPictures = 3000;  // a step back decodes at most this many pictures
constexpr double kLandingSlack = 1e-4;   // a picture this close after a seek's target is at it
constexpr double kBehind = 0.5;  // seconds late at which a following port skips to keyframes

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
    const auto seen = [](const Frame& f) { return Seen{f.frame != nullptr, f.pts, f.end, f.key}; };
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
    const double now = timesource::now();
    if (c.mode == Mode::Playing && c.backward != wantBackward() && !m_seek.active) {
        turn(now);
        return;
    }
    const Peek seen = peek(gen);
    if (seen.front && m_seek.active && m_seek.aim == Seek::Aim::Before) {
        stepBackTo(lock, *seen.front, c);
        return;
    }
    // Paused, a port shows the pictures asked for; a window paused before its first picture
    // came shows that one.
    const bool held = c.mode == Mode::Paused && m_toShow == 0 && (m_lastShown || !m_target);
    if (!seen.front || c.mode == Mode::Stopped || held) {
        wait(lock, ticket);
        return;
    }
    if (m_seek.active && landing(lock, ticket, seen, c))
        return;
    const Seen& f = *seen.front;
    const Side side = sideOf(f);
    if (side == (c.backward ? Side::After : Side::Before)) {
        m_control.frames.take(gen);  // before the window the way it plays: not to be shown
        return;
    }
    if (c.backward && side == Side::Before) {
        m_stats.atStart = true;  // the window's first picture stays
        wait(lock, ticket);
        return;
    }
    if (!f.picture && c.backward) {
        m_stats.atStart = true;  // the first picture stays
        wait(lock, ticket);
        return;
    }
    const bool windowEnd = !c.backward && side == Side::After;
    if (!f.picture || windowEnd) {
        // The end: after the last picture has had its time on screen.
        if (c.mode != Mode::Playing || (windowEnd && m_stats.ended)) {
            m_toShow = 0;  // nothing left to step to
            wait(lock, ticket);
            return;
        }
        const double until = c.unpaced || !m_anchored ? now : dueAt(m_stats.lastPts + 1.0 / m_fps, now);
        if (until > now + kEarly) {
            waitUntil(lock, ticket, until);
            return;
        }
        // The pictures past the window stay queued: the reader waits, and a jump clears them.
        if (windowEnd || m_control.frames.take(gen))
            finish(lock);
        return;
    }
    // A picture is due at its time forwards, at the end of its time on screen backwards.
    const double dueTime = c.backward ? f.end : f.pts;
    // Its own clock starts from the first picture of a run; a group's runs already.
    const bool timed = m_anchored || m_follow.clock;
    if (!m_anchored)
        anchor(dueTime, now, c.mode);
    if (timed && c.mode == Mode::Playing && !c.unpaced) {
        double heard;
        if (c.soundFlowing()) {
            if (!m_follow.clock && m_audio->heard(heard))
                m_clock.syncTo(heard, now, kAudioSyncTolerance);
            m_audio->follow(mediaNow(now), now);
        }
        const double due = dueAt(dueTime, now);
        if (due > now + kEarly) {
            waitUntil(lock, ticket, due);
            return;
        }
        // Late: skip this picture when the next one is due already.
        const double at = mediaNow(now);
        const bool nextDue = seen.next && seen.next->picture && (c.backward ? at <= seen.next->end : at >= seen.next->pts);
        if (nextDue) {
            if (m_control.frames.take(gen))
                ++m_stats.dropped;
            return;
        }
        if (m_follow.clock && !keepUp(c.backward ? dueTime - at : at - dueTime, at)) {
            ++m_stats.dropped;
            return;
        }
    }
    std::optional<Frame> shown = m_control.frames.take(gen);
    if (!shown)
        return;  // a jump came meanwhile
    const bool paused = c.mode == Mode::Paused;
    if (paused)
        m_clock.set(shown->pts, now);  // playing resumes from the picture stepped to
    else
        m_toShow = 0;
    show(lock, std::move(*shown), gen);
    // The step is done once its picture is out (a jump meanwhile started afresh).
    if (paused && gen == m_control.state().gen && m_toShow > 0)
        --m_toShow;
}

// Pictures before the seek's target are dropped once the next one is known to be at or
// before it too. A run that starts past the target, or gives no picture at all (decoding
// cannot start from the keyframe the seek found), is sought again from further back.
bool Presenter::landing(Lock& lock, Wakeup::Ticket ticket, const Peek& seen, const Control& c)
{
    Seek& l = m_seek;
    const bool byTime = l.aim == Seek::Aim::Time;
    // The last seek already started from the beginning: going further back cannot help.
    const bool fromStart = c.seekTime ? *c.seekTime <= 0 : c.seekKey <= m_info.dataStart + 1;
    const Seen& front = *seen.front;
    if (front.picture) {
        // The picture whose time on screen holds the target's time is the target: no need to
        // wait for the next one, which frame threads give out only some pictures later.
        if (byTime && front.pts <= l.time + kLandingSlack && front.pts + 1.0 / m_fps > l.time + kLandingSlack) {
            l.active = false;
            return false;
        }
        if (!seen.next) {
            wait(lock, ticket);  // the decoder tells the next picture
            return true;
        }
        const Seen& next = *seen.next;
        const bool nextAtOrBefore = next.picture && (byTime ? next.pts <= l.time + kLandingSlack
                                                            : next.key && *next.key <= l.key);
        if (nextAtOrBefore) {
            m_control.frames.take(c.gen);
            return true;
        }
        const bool past = byTime ? front.pts > l.time + 1.0 / m_fps : front.key && *front.key > l.key;
        if (!past || fromStart || l.tries >= kSeekTries) {
            l.active = false;
            return false;
        }
    } else if (fromStart || l.tries >= kSeekTries) {
        l.active = false;
        return false;
    }
    Seek again = std::move(l);
    ++again.tries;
    landAt(std::move(again));
    return true;
}

// The clock starts from the first picture of a run.
void Presenter::anchor(double pts, double now, Mode mode)
{
    m_clock.set(pts, now);
    m_clock.setRate(ownRate(), now);
    if (mode == Mode::Playing)
        m_clock.resume(now);
    else
        m_clock.pause(now);
    m_anchored = true;
}

// The presenter's part of a step back, for the picture at the front of the run.
void Presenter::stepBackTo(Lock& lock, const Seen& front, const Control& c)
{
    Seek& back = m_seek;
    const std::optional<std::int64_t> key = front.key;
    // Times also tell a run that went past the target without meeting it.
    const bool reached = !front.picture || (key && (*key == back.key || (!m_info.bytePositions && *key > back.key)));
    if (!reached && ++back.taken <= kMaxBackPictures) {
        if (std::optional<Frame> f = m_control.frames.take(c.gen))
            back.held = std::move(*f);
        return;
    }
    Frame held = std::move(back.held);
    if (!held.frame) {
        // The seek came out at the target, after it or at the end: look further back
        // (demuxers that seek by searching timestamps may land past the keyframe before a time).
        Seek again = std::exchange(m_seek, {});
        if (again.tries < kSeekTries) {
            again.taken = 0;
            ++again.tries;
            landAt(std::move(again));
        }
        return;
    }
    anchor(held.pts, timesource::now(), c.mode);
    show(lock, std::move(held), c.gen);  // still active meanwhile: steps asked for now wait
    const Seek done = std::exchange(m_seek, {});
    const Control after = m_control.state();
    if (done.more > 0 && c.gen == after.gen && after.mode == Mode::Paused && m_shownKey && m_shownKey != m_firstKey)
        landAt(stepBefore(*m_shownKey, done.more - 1));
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
    // Backward play holds its pictures at the size they are shown, whole while zoomed.
    const int holdWidth = view.zoom() > 1 ? 0 : m_targetWidth, holdHeight = view.zoom() > 1 ? 0 : m_targetHeight;
    if (holdWidth != m_holdWidth || holdHeight != m_holdHeight) {
        m_holdWidth = holdWidth;
        m_holdHeight = holdHeight;
        m_control.change([&](Control& c) {
            c.holdWidth = holdWidth;
            c.holdHeight = holdHeight;
        });
    }
}

void Presenter::show(Lock& lock, Frame f, std::uint64_t gen)
{
    present(lock, f.frame.get());
    ++m_stats.presented;
    m_stats.lastPts = f.pts;
    const bool current = gen == m_control.state().gen;
    if (current)
        m_aim.reset();
    if (current && f.position >= 0)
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
    m_seek = {};  // a seek or step under way ends with the rest
    m_control.endHere(!m_stats.ended);
}

// A new run of pictures: the clock starts again from its first one.
void Presenter::newRun()
{
    m_anchored = false;
    m_stats.ended = false;
    m_stats.atStart = false;
}

void Presenter::setMode(Mode mode)
{
    m_control.change([mode](Control& c) { c.mode = mode; });
}

// The reader goes to the fraction (of the bytes where positions are bytes, else of the
// duration), and the speed is normal again, forwards.
void Presenter::jumpTo(double fraction)
{
    Seek l;
    const SourceInfo& si = m_info;
    if (si.bytePositions) {
        l.aim = Seek::Aim::Key;
        l.key = si.dataStart + std::llround(fraction * static_cast<double>(std::max<std::int64_t>(0, si.fileSize - si.dataStart)));
    } else {
        l.time = fraction * std::max(0.0, si.duration);
    }
    landAt(std::move(l));
    m_aim = l.aim == Seek::Aim::Time ? Standing{true, l.time} : Standing{false, fraction};
    m_position = fraction;
    m_backward = false;
    normalSpeed(timesource::now());
}

// The reader goes to the keyframe at or before the target, or before the picture a step back
// starts from (on a retry, from a point a second or a megabyte further back, four times more
// each time).
void Presenter::landAt(Seek seek)
{
    const double reach = reachBack(seek.tries);
    std::optional<double> time;
    std::int64_t key = 0;
    switch (seek.aim) {
    case Seek::Aim::Time:
        time = std::max(0.0, seek.time - reach);
        break;
    case Seek::Aim::Key:
        key = seek.key + 1 - static_cast<std::int64_t>(reach * kMegabyte);
        break;
    case Seek::Aim::Before:
        key = seek.key - static_cast<std::int64_t>(reach * (m_info.bytePositions ? kMegabyte : 1e6));
        break;
    }
    m_control.change([&](Control& c) { m_control.jump(c, time, key); });
    newRun();
    seek.active = true;
    m_seek = std::move(seek);
}

Presenter::Seek Presenter::stepBefore(std::int64_t key, int more) const
{
    Seek s;
    s.aim = Seek::Aim::Before;
    s.key = key;
    s.more = more;
    return s;
}

Presenter::Seek Presenter::atShown() const
{
    Seek s;
    if (m_info.bytePositions && m_shownKey) {
        s.aim = Seek::Aim::Key;
        s.key = *m_shownKey;
    } else {
        s.time = m_stats.lastPts;
    }
    return s;
}

BackFrom Presenter::beforeShown() const
{
    if (m_shownKey)
        return {std::nullopt, *m_shownKey};
    return {m_stats.lastPts, 0};
}

void Presenter::playBackwardFrom(BackFrom from)
{
    m_control.change([&](Control& c) { m_control.jumpBackward(c, from); });
    newRun();
    m_seek = {};
    m_toShow = 0;
}

bool Presenter::wantBackward() const { return rate() < 0; }

// Playing turns round: backwards from the picture on screen (following a clock, from the
// picture of its time), or forwards from there.
void Presenter::turn(double now)
{
    const bool following = m_follow.clock != nullptr;
    if (wantBackward()) {
        // Following, from the picture of the clock's time, unless it is the one on screen.
        const double t = withinWindow(mediaNow(now));
        const bool onScreen = m_lastShown && t >= m_stats.lastPts - kLandingSlack && t < m_stats.lastPts + 1.0 / m_fps;
        playBackwardFrom(following && !onScreen ? BackFrom{t, 0} : beforeShown());
        return;
    }
    Seek s = atShown();
    if (following) {
        s.aim = Seek::Aim::Time;
        s.time = withinWindow(mediaNow(now));
    }
    landAt(std::move(s));
}

void Presenter::normalSpeed(double now)
{
    m_speed.reset();
    m_clock.setRate(ownRate(), now);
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

double Presenter::rate() const { return m_follow.clock ? m_follow.clock->rate() : ownRate(); }

double Presenter::ownRate() const { return m_backward ? -m_speed.rate() : m_speed.rate(); }

Presenter::Side Presenter::sideOf(const Seen& f) const
{
    if (!f.picture || !m_follow.clock)
        return Side::Inside;
    // Half a picture's grace: a window's bounds are picture times computed from its count.
    const double half = 0.5 / m_fps;
    return f.pts < m_follow.from - half ? Side::Before : f.pts >= m_follow.to - half ? Side::After : Side::Inside;
}

double Presenter::withinWindow(double t) const
{
    if (!m_follow.clock)
        return t;
    return std::clamp(t, m_follow.from, std::max(m_follow.from, m_follow.to - 0.5 / m_fps));
}

// False when a following port, whose picture on turn is `late` seconds after the clock's
// time `at`, seeks to where the clock is instead of showing it. The picture such a seek lands
// on is shown however late it is, so that a port that cannot keep up still shows one picture
// a seek rather than none.
bool Presenter::keepUp(double late, double at)
{
    if (std::exchange(m_catchingUp, false))
        return true;  // the picture the seek landed on
    if (late > kBehind) {
        if (wantBackward()) {
            playBackwardFrom({withinWindow(at), 0});
        } else {
            Seek l;
            l.time = withinWindow(at);
            landAt(std::move(l));
        }
        m_catchingUp = true;
        m_behind = true;
    } else if (late <= 1.0 / m_fps) {
        m_behind = false;
    }
    m_stats.behind = m_behind;
    return !m_catchingUp;
}

} // namespace qn

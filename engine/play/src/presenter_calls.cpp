// The presenter's side of the API: each call takes the presenter's lock, changes what the
// presenter goes by, and wakes the stages that wait on it.
#include "presenter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "group_clock.h"
#include "timesource.h"

namespace qn {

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
        const bool back = m_seek.active && m_seek.aim == Seek::Aim::Before;
        if (back && m_seek.more > 0) {
            --m_seek.more;  // cancels a step back that has not begun
            return true;
        }
        const bool endNext = !back &&
                             m_control.frames.peek(c.gen, [](const Frame* f, const Frame*) { return f && !f->frame; });
        if (m_stats.ended || endNext)
            return false;
        ++m_toShow;
    }
    m_control.presenterWake.poke();
    return true;
}

// A step back is a seek to the picture before the one on screen.
bool Presenter::stepBack()
{
    std::lock_guard lock(m_mutex);
    const bool seeking = m_seek.active && m_seek.aim != Seek::Aim::Before;
    if (m_control.state().mode != Mode::Paused || seeking || !m_shownKey || m_shownKey == m_firstKey)
        return false;
    if (m_seek.active) {
        ++m_seek.more;
        return true;
    }
    if (m_toShow > 0) {
        --m_toShow;  // cancels a step forward that has not been shown
        return true;
    }
    landAt(stepBefore(*m_shownKey, 0));
    return true;
}

void Presenter::follow(std::shared_ptr<GroupClock> clock, double offset, double from, double to)
{
    std::lock_guard order(m_followMutex);
    if (m_guard.aborted())
        return;  // closing: a group must not keep a port that is going away
    // The group wakes the port after every change of its clock; outside m_mutex. The port joins
    // the new clock before it leaves the old one: in between it would play on its own clock,
    // showing the pictures queued past its window.
    const int id = clock ? clock->state().follow([this] {
        std::lock_guard lock(m_mutex);
        publishRate();
    }) : 0;
    std::unique_lock lock(m_mutex);
    const Follow before = std::exchange(
        m_follow, {std::move(clock), std::isfinite(offset) ? offset : 0, std::isfinite(from) ? from : 0,
                   std::isnan(to) ? std::numeric_limits<double>::infinity() : to, id});
    m_behind = false;
    // Another window's end is another end to tell of.
    if (m_follow.from != before.from || m_follow.to != before.to) {
        m_stats.ended = false;
        m_endPosted = false;
    }
    m_anchored = false;  // its own clock starts again from the next picture
    publishRate();
    lock.unlock();
    if (before.clock)
        before.clock->state().leave(before.id);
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

bool Presenter::play(RenderTarget* target, bool backward)
{
    std::lock_guard lock(m_mutex);
    const Mode mode = m_control.state().mode;
    // A new window shows the picture of the moment at once: at the end none follows it.
    if (target != m_target && mode != Mode::Stopped)
        m_redraw = true;
    m_target = target;
    if (mode == Mode::Stopped)
        jumpTo(0);
    m_toShow = 0;
    if (m_seek.aim == Seek::Aim::Before)
        m_seek.more = 0;
    const bool turning = backward != m_backward;
    m_backward = backward;  // the presenter's thread turns the run round
    if (mode != Mode::Playing || turning) {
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
    const Control c = m_control.state();
    if (c.mode != Mode::Playing)
        return false;
    const double now = timesource::now();
    setMode(Mode::Paused);
    m_toShow = 0;
    m_clock.pause(now);
    // Backward play shows pictures at the size shown: paused, the picture of the moment is
    // sought and shown whole (following a clock, the picture of its time, as every view shows).
    if (c.backward) {
        Seek s = atShown();
        if (m_follow.clock) {
            s.aim = Seek::Aim::Time;
            s.time = withinWindow(mediaNow(now));
        }
        landAt(std::move(s));
        m_toShow = 1;
    }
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
    m_toShow = m_control.state().mode == Mode::Paused ? 1 : 0;
}

void Presenter::seekTo(double seconds)
{
    std::lock_guard lock(m_mutex);
    Seek l;
    l.time = std::max(0.0, seconds);
    landAt(std::move(l));
    m_aim = Standing{true, l.time};
    m_backward = false;
    normalSpeed(timesource::now());
    if (m_control.state().mode == Mode::Stopped)
        setMode(Mode::Paused);
    m_toShow = m_control.state().mode == Mode::Paused ? 1 : 0;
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
    s.stepping = (m_seek.active && m_seek.aim == Seek::Aim::Before) || m_toShow > 0;
    const Control c = m_control.state();
    s.keyframesOnly = c.keyOnly;
    s.backward = c.backward && c.mode == Mode::Playing;
    return s;
}

} // namespace qn

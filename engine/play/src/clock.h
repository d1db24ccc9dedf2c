// Time as values without threads: the playback clock (rate, pause, following audio) and the
// cycles of the slow and fast speed steps.
#pragma once

#include <cmath>

namespace qn {

// Media time as a function of engine time: set to a position, running at a rate, or paused.
class Clock {
public:
    void set(double pts, double now)
    {
        m_pts = pts;
        m_at = now;
    }
    double get(double now) const { return m_paused ? m_pts : m_pts + (now - m_at) * m_rate; }
    void setRate(double rate, double now)
    {
        rebase(now);
        m_rate = rate;
    }
    void pause(double now)
    {
        rebase(now);
        m_paused = true;
    }
    void resume(double now)
    {
        rebase(now);
        m_paused = false;
    }
    bool paused() const { return m_paused; }
    double rate() const { return m_rate; }

    // Engine time at which the clock reaches pts; infinite while paused.
    double timeOf(double pts, double now) const
    {
        if (m_paused)
            return INFINITY;
        return now + (pts - get(now)) / m_rate;
    }

    // Follow an outside master (the sound card): jump only when off by more than the
    // tolerance, so that small jitter of the master does not make the picture judder.
    bool syncTo(double pts, double now, double tolerance)
    {
        if (std::fabs(get(now) - pts) <= tolerance)
            return false;
        set(pts, now);
        return true;
    }

private:
    void rebase(double now) { set(get(now), now); }

    double m_pts = 0;
    double m_at = 0;
    double m_rate = 1;
    bool m_paused = true;
};

// Slow steps -1..-4 play at 1/2..1/16, fast steps 1..4 at 2..16; 0 is normal speed. A press
// in the other direction starts at its step 1; the step after the fourth is the first.
class SpeedSteps {
public:
    void slow()
    {
        if (m_step > 0 || m_step < -4)
            m_step = 0;
        if (--m_step <= -5)
            m_step = -1;
    }
    void fast()
    {
        if (m_step < 0 || m_step > 4)
            m_step = 0;
        if (++m_step >= 5)
            m_step = 1;
    }
    void reset() { m_step = 0; }
    int step() const { return m_step; }
    double rate() const { return std::ldexp(1.0, m_step); }

private:
    int m_step = 0;
};

} // namespace qn

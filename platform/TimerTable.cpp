// Timers with fixed ids on top of QTimer.
#include "TimerTable.h"

#include "Clock.h"

#include <QTimer>

namespace orvane::platform {

struct TimerTable::Entry {
    QTimer timer;
    int intervalMs = 0;
};

TimerTable::TimerTable(QObject* owner, std::function<void(unsigned)> onTick)
    : m_owner(owner), m_onTick(std::move(onTick))
{
}

// Defined here, where Entry is complete, as unique_ptr needs that to delete it.
TimerTable::~TimerTable() = default;

void TimerTable::set(unsigned id, int intervalMs)
{
    auto& entry = m_timers[id];
    if (!entry) {
        entry = std::make_unique<Entry>();
        // The intervals are the program's own milliseconds: a coarse timer ticks up to 5 % late.
        entry->timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&entry->timer, &QTimer::timeout, m_owner, [this, id] { m_onTick(id); });
    }
    entry->intervalMs = intervalMs;
    entry->timer.start(scaledMs(intervalMs));
}

void TimerTable::kill(unsigned id)
{
    auto it = m_timers.find(id);
    // The entry stays, so a later set reuses its connection, and onTick may kill its own timer
    // without destroying it mid-signal.
    if (it != m_timers.end())
        it->second->timer.stop();
}

bool TimerTable::isActive(unsigned id) const
{
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->timer.isActive();
}

int TimerTable::interval(unsigned id) const
{
    return isActive(id) ? m_timers.at(id)->intervalMs : 0;
}

} // namespace orvane::platform

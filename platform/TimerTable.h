// SetTimer/KillTimer of one window: timers are keyed by the program's fixed ids, and setting
// an id that is running replaces it. Intervals go through the time seam.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace orvane::platform {

class TimerTable {
public:
    // onTick runs on the owner's thread with the id of the timer that fired.
    TimerTable(QObject* owner, std::function<void(unsigned id)> onTick);
    ~TimerTable();

    void set(unsigned id, int intervalMs);
    void kill(unsigned id);
    bool isActive(unsigned id) const;
    // Interval as set, in program milliseconds; 0 when the id is not running.
    int interval(unsigned id) const;

private:
    struct Entry;
    QObject* m_owner;
    std::function<void(unsigned)> m_onTick;
    std::map<unsigned, std::unique_ptr<Entry>> m_timers;
};

} // namespace orvane::platform

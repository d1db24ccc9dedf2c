// Where playback stands in media time, for seeks relative to it.
#include "player.h"

#include <algorithm>

namespace qn {

Presenter::Standing Presenter::standing() const
{
    std::lock_guard lock(m_mutex);
    // An aim, while set, wins over the last picture's time; both are read under one lock.
    return m_aim.value_or(Standing{true, m_stats.lastPts});
}

double Player::playTime() const
{
    const Presenter::Standing s = m_presenter.standing();
    // Where the standing is not a time it is a fraction of the duration.
    return s.byTime ? s.value : s.value * duration();
}

double Player::keyframeTime(std::int64_t pos) const
{
    if (const std::optional<double> counted = m_count->keyframeTime(pos))
        return *counted;
    const SourceInfo& si = m_sourceInfo;
    // Without an exact keyframe, time is taken as proportional to bytes: halfway through the data
    // of a 60 s file gives 30 s. At least 1, against a division by zero.
    const double span = static_cast<double>(std::max<std::int64_t>(1, si.fileSize - si.dataStart));
    return static_cast<double>(pos - si.dataStart) / span * duration();
}

bool Player::durationCounting() const { return m_count && m_count->running(); }

} // namespace qn

// Where playback stands in media time, for seeks relative to it.
#include "player.h"

namespace qn {

Presenter::Standing Presenter::standing() const
{
    std::lock_guard lock(m_mutex);
    return m_aim.value_or(Standing{true, m_stats.lastPts});
}

double Player::playTime() const
{
    const Presenter::Standing s = m_presenter.standing();
    return s.byTime ? s.value : s.value * duration();
}

bool Player::durationCounting() const { return m_count && m_count->running(); }

} // namespace qn

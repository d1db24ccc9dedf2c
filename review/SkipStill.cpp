/*
 * Reduces per-second motion counts to stretches of time worth playing, and tells a player at a
 * given moment whether to play on, jump or stop. Movements are gathered per channel from the
 * catalogue and stripped to bare times. Setting them merges all channels into one sorted list
 * without overlaps, which the binary searches for a moment rely on.
 */
#include "review/SkipStill.h"

#include "catalogue/Catalogue.h"
#include "qnmotion_grid.h"

#include <algorithm>

namespace cat = orvane::catalogue;

void SkipStill::setStretches(std::vector<Stretch> stretches)
{
    std::erase_if(stretches, [](const Stretch& s) { return s.toMs <= s.fromMs; });
    std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) { return a.fromMs < b.fromMs; });
    m_stretches.clear();
    for (const Stretch& s : stretches) {
        // The max matters when a stretch lies inside the one before: 1000-9000 followed by
        // 2000-3000 must still end at 9000.
        if (!m_stretches.empty() && s.fromMs <= m_stretches.back().toMs + kJoinMs)
            m_stretches.back().toMs = std::max(m_stretches.back().toMs, s.toMs);
        else
            m_stretches.push_back(s);
    }
}

SkipStill::Step SkipStill::at(std::int64_t ms, bool backward) const
{
    if (backward) {
        // The last stretch that started before `ms`.
        auto it = std::lower_bound(m_stretches.begin(), m_stretches.end(), ms,
                                   [](const Stretch& s, std::int64_t t) { return s.fromMs < t; });
        if (it == m_stretches.begin())
            return {Step::Stop, 0};
        --it;
        // The end counts as inside here, though not when going forward, so a jump back to it then
        // plays. With 1000-3000 and 9000-12000, going back from 9000 lands on 3000 and plays,
        // while going forward from 3000 jumps to 9000.
        if (ms <= it->toMs)
            return {Step::Play, 0};
        return {Step::Jump, it->toMs};
    }
    // The first stretch that has not ended by `ms`.
    const auto it = std::upper_bound(m_stretches.begin(), m_stretches.end(), ms,
                                     [](std::int64_t t, const Stretch& s) { return t < s.toMs; });
    if (it == m_stretches.end())
        return {Step::Stop, 0};
    if (ms >= it->fromMs)
        return {Step::Play, 0};
    return {Step::Jump, it->fromMs};
}

std::vector<SkipStill::Movement> SkipStill::movements(cat::Catalogue& catalogue, const QStringList& channels,
                                                     std::int64_t fromMs, std::int64_t toMs, double share,
                                                     const std::atomic<bool>* cancel)
{
    const double least = share * qn::kGridCells * qn::kGridCellPixels;
    std::vector<Movement> out;
    for (const QString& channel : channels) {
        const std::size_t first = out.size();
        for (const cat::Recording& r : catalogue.footage().recordings(channel.toStdString(), fromMs, toMs)) {
            // A cancelled run gives up what it has found, so its empty answer looks the same as no
            // movement.
            if (cancel && *cancel)
                return {};
            if (!r.startMs)
                continue;
            const std::vector<std::int64_t> seconds = catalogue.motion().activity(r.path);
            for (std::size_t i = 0; i < seconds.size(); ++i) {
                // The test for zero keeps still seconds out even when the share is 0.
                if (static_cast<double>(seconds[i]) < least || seconds[i] == 0)
                    continue;
                const std::int64_t at = *r.startMs + static_cast<std::int64_t>(i) * 1000;
                if (at + 1000 <= fromMs || at >= toMs)
                    continue;
                // Comparing with `first` keeps a channel from extending the previous channel's
                // last movement.
                if (out.size() > first && at <= out.back().toMs + kJoinMs) {
                    out.back().toMs = std::max(out.back().toMs, at + 1000);
                    // On a tie the peak stays at the second met first.
                    if (seconds[i] > out.back().peak)
                        out.back().peakMs = at, out.back().peak = seconds[i];
                } else {
                    out.push_back({channel, at, at + 1000, at, seconds[i]});
                }
            }
        }
    }
    return out;
}

std::vector<SkipStill::Stretch> SkipStill::stretchesOf(const std::vector<Movement>& movements)
{
    std::vector<Stretch> out;
    for (const Movement& m : movements)
        out.push_back({m.fromMs, m.toMs});
    return out;
}

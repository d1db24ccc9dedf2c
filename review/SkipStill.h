// Playing only what moved: the stretches of the reviewer's time in which something moved, and
// what playback does at a moment while it skips the rest. Playback jumps (a seek of the whole
// grid) over still footage rather than racing through it, so that every view stays in step.
#pragma once

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <vector>

namespace orvane::catalogue {
class Catalogue;
}

class SkipStill {
public:
    struct Stretch {
        std::int64_t fromMs = 0;
        std::int64_t toMs = 0;
        bool operator==(const Stretch&) const = default;
    };
    // Movements closer than this are played as one: a jump that short spares nothing.
    static constexpr std::int64_t kJoinMs = 1000;

    // The stretches to play, in any order; kept in time order, joined where they overlap or
    // lie closer than kJoinMs.
    void setStretches(std::vector<Stretch> stretches);
    const std::vector<Stretch>& stretches() const { return m_stretches; }

    // What playback does at `ms`: plays on (in a movement), jumps to the next movement's
    // start, or stops (nothing moves after it). Backwards: to the previous movement's end,
    // stopping where nothing moved before.
    struct Step {
        enum Kind { Play, Jump, Stop } kind = Play;
        std::int64_t ms = 0;  // of a jump
    };
    Step at(std::int64_t ms, bool backward = false) const;

    // What moved in one channel: a run of seconds in which the motion index saw a change of at
    // least the share asked for of its picture, runs less than kJoinMs apart joined; `peakMs`
    // starts its most changed second.
    struct Movement {
        QString channel;
        std::int64_t fromMs = 0, toMs = 0, peakMs = 0;
        std::int64_t peak = 0;  // the pixels changed in that second's most changed picture
    };
    // The movements in [fromMs, toMs) of each of the channels, channel after channel, each in
    // time order; none once `cancel` is set.
    static std::vector<Movement> movements(orvane::catalogue::Catalogue& catalogue, const QStringList& channels,
                                           std::int64_t fromMs, std::int64_t toMs, double share,
                                           const std::atomic<bool>* cancel = nullptr);
    static std::vector<Stretch> stretchesOf(const std::vector<Movement>& movements);

private:
    std::vector<Stretch> m_stretches;
};

#include "port_control.h"

#include <cmath>

#include "audio.h"
#include "timesource.h"

namespace qn {

bool Control::soundFlowing() const
{
    return soundOpen && soundWanted && mode == Mode::Playing && rate == 1 && !unpaced && !timesource::isTest();
}

void PortControl::settle()
{
    // Keyframes only when full decoding cannot keep up with the speed, and only while playing:
    // a paused port's seeks and steps land on the very picture, whatever its clock's rate.
    Control& c = m_state;
    // Backwards every picture is decoded about twice (the stretch shown, split, and the one ahead).
    const double work = c.backward ? -2 * c.rate : c.rate;
    const bool tooFast = std::fabs(c.rate) >= 4 && (c.forceKeyOnly || c.decodeSeconds * m_fps * work > 0.7);
    c.keyOnly = !c.unpaced && c.mode == Mode::Playing && tooFast;
}

void PortControl::pokeAll()
{
    for (Wakeup* w : {&readerWake, &decoderWake, &presenterWake, &soundWake})
        w->poke();
}

void PortControl::newGeneration(Control& c)
{
    ++c.gen;
    packets.clear(c.gen);
    soundPackets.clear(c.gen);
    frames.clear(c.gen);
    if (m_audio)
        m_audio->dropQueued();
}

void PortControl::jump(Control& c, std::optional<double> time, std::int64_t key)
{
    newGeneration(c);
    c.backward = false;
    seekStretch(c, time, key);
}

void PortControl::jumpBackward(Control& c, BackFrom from)
{
    newGeneration(c);
    c.backward = true;
    c.backFrom = from;
    c.seekPending = false;
    c.readerDone = true;  // until the decoder asks for the first stretch
}

void PortControl::seekStretch(Control& c, std::optional<double> time, std::int64_t key)
{
    ++c.stretch;
    packets.clear(c.gen);  // what was read for the stretch before is of no use
    c.readerDone = false;
    c.seekPending = true;
    c.seekTime = time;
    c.seekKey = key;
}

// What the other threads still have in flight belongs to a past generation, so that nothing
// comes after the end.
void PortControl::endHere(bool tellEnd)
{
    change([&](Control& c) {
        newGeneration(c);
        c.readerDone = true;
        if (tellEnd)
            frames.push({}, c.gen);
    });
}

std::optional<Control> PortControl::takeSeek()
{
    std::lock_guard lock(m_mutex);
    if (!m_state.seekPending)
        return std::nullopt;
    m_state.seekPending = false;
    return m_state;
}

bool PortControl::failNow(Stage stage)
{
    const unsigned bit = 1u << static_cast<unsigned>(stage);
    return (m_failNext.load(std::memory_order_relaxed) & bit) && (m_failNext.fetch_and(~bit) & bit);
}

void PortControl::failNext(Stage stage)
{
    m_failNext.fetch_or(1u << static_cast<unsigned>(stage));
    pokeAll();
}

void PortControl::decodeTook(double seconds)
{
    std::lock_guard lock(m_mutex);
    double& d = m_state.decodeSeconds;
    d = d > 0 ? 0.9 * d + 0.1 * seconds : seconds;
    settle();
}

void PortControl::queueSound(std::uint64_t gen, std::vector<SoundChunk>& chunks)
{
    std::lock_guard lock(m_mutex);
    if (gen == m_state.gen && m_audio)
        m_audio->queue(chunks);
}

} // namespace qn

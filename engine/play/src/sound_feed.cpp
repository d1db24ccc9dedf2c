/*
 * Moves one sound packet per step from the reader's queue through the decoder to the port's
 * control, or sleeps until poked when none can be taken.
 */
#include "sound_feed.h"

namespace qn {

void SoundFeed::step(Wakeup::Ticket ticket)
{
    const Control c = m_control.state();
    SoundFormat to;
    std::optional<Packet> p;
    if (c.soundFlowing() && m_audio.room() && m_audio.format(to))
        p = m_control.soundPackets.take(c.gen);
    if (!p) {
        m_control.soundWake.wait(ticket);  // the device's callback pokes it when it took sound
        return;
    }
    m_chunks.clear();
    if (c.gen != m_gen) {
        // Restarts the decoder before a new generation's first packet.
        m_sound->restart();
        m_gen = c.gen;
    }
    m_sound->decode(p->pkt.get(), to, m_chunks);
    m_control.queueSound(c.gen, m_chunks);
}

} // namespace qn

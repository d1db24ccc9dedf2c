/*
 * Works in small steps: carry out a pending seek, wait while there is nothing to read or no room
 * for it, or read one packet for the picture or sound queue. A seek goes first, and its stretch
 * number marks the picture packets read after it. When reading runs out, an end packet follows the
 * others down the picture queue and the reader rests.
 */
#include "reader_stage.h"

#include <utility>

namespace qn {
namespace {

std::size_t packetBytes(const AVPacket* p) { return p ? static_cast<std::size_t>(p->size) : 0; }

} // namespace

void ReaderStage::ended(std::uint64_t gen)
{
    Packet end;
    end.stretch = m_stretch;
    m_control.packets.push(std::move(end), gen);
    // Marks only the run that was read: a jump or a new stretch may have come meanwhile, and with
    // readerDone set, step() would wait instead of reading it.
    m_control.change([&](Control& c) {
        if (c.gen == gen && c.stretch == m_stretch)
            c.readerDone = true;
    });
}

void ReaderStage::step(Wakeup::Ticket ticket)
{
    if (const std::optional<Control> seek = m_control.takeSeek()) {
        m_stretch = seek->stretch;
        const std::optional<double> start =
            seek->seekTime ? m_source->seekTime(*seek->seekTime) : m_source->seekBefore(seek->seekKey);
        if (start)
            m_runStart = *start;
        else
            ended(seek->gen);
        return;
    }
    const Control c = m_control.state();
    if (c.seekPending)
        return;  // a jump came after the look above: it seeks first
    if (c.mode == Mode::Stopped || c.readerDone || m_control.packets.full() ||
        (c.soundFlowing() && m_control.soundPackets.full())) {
        m_control.readerWake.wait(ticket);
        return;
    }
    // The packets left out in keyframes-only reading are missing for the pictures after them, so
    // full reading starts again at a keyframe.
    if (m_keyOnlyBefore && !c.keyOnly)
        m_source->skipToKeyframe();
    m_keyOnlyBefore = c.keyOnly;
    SourcePacket sp;
    if (!m_source->read(sp)) {
        ended(c.gen);
        return;
    }
    const std::size_t bytes = packetBytes(sp.pkt.get());
    if (sp.audio) {
        // Kept while sound is off too, so that it can start in step with the picture; backwards
        // there is none.
        if (!m_sound || c.backward)
            return;
        if (c.soundFlowing())
            m_control.soundPackets.push({std::move(sp.pkt)}, c.gen, bytes);
        else
            m_control.soundPackets.pushKeeping({std::move(sp.pkt)}, c.gen, bytes, kMaxSoundPackets / 2);
        return;
    }
    if (m_skippedGen != c.gen) {
        m_skipped = 0;
        m_skippedGen = c.gen;
    }
    if (c.keyOnly && !sp.key) {
        ++m_skipped;
        return;
    }
    m_control.packets.push({std::move(sp.pkt), std::exchange(m_skipped, 0), m_runStart, m_stretch}, c.gen, bytes);
    // Backwards, keyframes only: a stretch is its keyframe.
    if (c.backward && c.keyOnly)
        ended(c.gen);
}

} // namespace qn

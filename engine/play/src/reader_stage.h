// The reader stage of a port: it owns the source, reads packets into the video and sound
// queues, and seeks where a jump asks.
#pragma once

#include <cstdint>
#include <memory>

#include "media/source.h"
#include "port_control.h"

namespace qn {

class ReaderStage {
public:
    ReaderStage(PortControl& control, std::unique_ptr<Source> source, bool sound)
        : m_control(control), m_source(std::move(source)), m_sound(sound)
    {
    }

    // One step of the reader's thread (see runStage).
    void step(Wakeup::Ticket ticket);

private:
    // The end of what the reader reads for generation `gen` (and backwards, its stretch).
    void ended(std::uint64_t gen);

    PortControl& m_control;
    const std::unique_ptr<Source> m_source;
    const bool m_sound;              // sound packets are kept
    // The reader thread's own.
    bool m_keyOnlyBefore = false;
    std::uint64_t m_skipped = 0;     // video packets left out since the last one queued
    std::uint64_t m_skippedGen = 1;
    double m_runStart = 0;           // media time of a raw stream's first picture after the seek
    std::uint64_t m_stretch = 0;     // backwards: the stretch read for, as the last seek said
};

} // namespace qn

// The sound stage of a port: it owns the sound decoder and feeds the device from the sound
// packets the reader queues, while sound flows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio.h"
#include "port_control.h"

namespace qn {

class SoundFeed {
public:
    SoundFeed(PortControl& control, std::unique_ptr<SoundStage> sound, AudioOutput& audio)
        : m_control(control), m_sound(std::move(sound)), m_audio(audio)
    {
    }

    // One step of the sound thread (see runStage).
    void step(Wakeup::Ticket ticket);

private:
    PortControl& m_control;
    // The sound thread's own.
    const std::unique_ptr<SoundStage> m_sound;
    AudioOutput& m_audio;  // its own lock; the device's callback wakes the thread
    std::uint64_t m_gen = 0;
    std::vector<SoundChunk> m_chunks;
};

} // namespace qn

// The video decoder stage of a port: it owns the decoder (VideoStage) and the timeline, and
// turns the packets of the reader into timed pictures for the presenter.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "media/decoder.h"
#include "port_control.h"

namespace qn {

class DecoderStage {
public:
    explicit DecoderStage(PortControl& control);
    ~DecoderStage();
    DecoderStage(const DecoderStage&) = delete;
    DecoderStage& operator=(const DecoderStage&) = delete;

    // Frame threads for a decoder opened while `stages` ports decode: the machine's cores
    // shared among them, so that one port has them all (up to a ceiling) and the grid of 9 a
    // few each.
    static int threadsFor(int stages, int cores);

    // Before the thread starts: opens on the source, and decodes the first pictures within
    // the guard's budget (none when the file gives none). `ended`: the file ended meanwhile.
    std::vector<av::FramePtr> openFirst(Source& source, const ReadGuard& guard, bool& ended);
    // Before the thread starts, once the picture rate is known.
    void setup(const SourceInfo& info, AVRational timeBase, double fps);
    double streamFps() const { return m_video.streamFps(); }
    const char* codecName() const { return m_video.codecName(); }

    // Queues decoded pictures for the presenter; `skipped`: pictures left out before each.
    void queue(std::vector<av::FramePtr>& decoded, std::uint64_t gen, const std::vector<std::uint64_t>& skipped = {});

    // One step of the decoder's thread (see runStage).
    void step(Wakeup::Ticket ticket);

private:
    PortControl& m_control;
    // The decoder thread's own (the opening thread's before it starts).
    SourceInfo m_info;
    VideoStage m_video;
    std::int64_t m_tag = 0;          // numbers the packets decoded
    Timeline m_timeline;
    std::uint64_t m_gen = 1;         // of the run being decoded
    std::vector<av::FramePtr> m_decoded;
    std::vector<std::uint64_t> m_skips;
    std::map<std::int64_t, std::uint64_t> m_gaps;  // packet tag -> pictures left out before it
};

} // namespace qn

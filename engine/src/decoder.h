// Video decoding and the media time of each decoded picture.
#pragma once

#include <vector>

#include "av.h"
#include "source.h"

namespace qn {

class VideoDecoder {
public:
    // False when there is no decoder for the stream or it does not open.
    bool open(const AVCodecParameters* par, AVRational timeBase, int threads);

    // Sends a packet (null drains) and appends every picture that comes out. Damaged data is
    // skipped: errors of single packets are not reported. `tag` comes back in the
    // reordered_opaque of the picture that the packet starts.
    void decode(const AVPacket* pkt, std::vector<av::FramePtr>& out, std::int64_t tag = 0);
    void flush();

    // The stream's own picture rate (SPS timing), or 0 when it gives none.
    double streamFps() const;
    const char* codecName() const;

private:
    av::CodecPtr m_ctx;
    av::PacketPtr m_sent;  // reused for sending, so that the caller's packet stays untouched
};

// Media time and position of decoded pictures, in display order.
class Timeline {
public:
    void setup(const SourceInfo& info, AVRational timeBase, double fps);
    // Call at the start of each run of pictures (open, jump).
    void restart() { m_count = 0; m_last = -1; }

    // Media time in seconds of the next picture; `skipped` pictures of a raw stream were left
    // out before it (fast playback of keyframes only).
    double pts(const AVFrame* f, std::uint64_t skipped = 0);
    // Fraction of the file (0..1) the picture stands at.
    double position(const AVFrame* f, double pts) const;

private:
    SourceInfo m_info;
    AVRational m_tb{1, 1};
    double m_fps = 25;
    long long m_count = 0;
    double m_last = -1;
};

} // namespace qn

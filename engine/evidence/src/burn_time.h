// The recorder's time drawn into every picture, for players that show no text track, and
// regions covered for a working copy: the pictures are decoded, FFmpeg's drawbox filter
// covers the regions, its drawtext filter writes the time in their top left corner, and
// libx264 encodes them again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/av.h"
#include "qnevidence.h"

extern "C" {
#include <libavfilter/avfilter.h>
}

namespace qn {

class TimeBurner {
public:
    TimeBurner() = default;
    TimeBurner(const TimeBurner&) = delete;
    TimeBurner& operator=(const TimeBurner&) = delete;
    ~TimeBurner();

    // Before the output's header: the encoder for the stream `st` of `oc`, which takes the
    // parameters of the encoded pictures. `par`: the recorded video; `baseMs`: the recorder's
    // time at output time 0.
    bool open(const AVCodecParameters* par, AVRational frameRate, AVFormatContext* oc, AVStream* st,
              std::int64_t baseMs, bool drawTime, const std::vector<MaskRect>& masks, std::string& error);
    // A recorded picture whose timestamps are output milliseconds.
    bool add(const AVPacket* pkt, std::string& error);
    // A summary's picture: the one decoded at `pts` goes out at `outMs`, its recorder time being
    // `recorderMs`. Once any is given, a decoded picture not given is left out.
    void retime(std::int64_t pts, std::int64_t outMs, std::int64_t recorderMs)
    {
        m_retime[pts] = {outMs, recorderMs};
        m_retiming = true;
    }
    // Called with each retimed picture as it goes out, in the order shown.
    std::function<bool(std::int64_t outMs, std::int64_t recorderMs, std::string& error)> shown;
    // The end of one recording's pictures: what the decoder holds comes out.
    bool endPart(std::string& error);
    // The end of the output: what the filter and the encoder hold is written.
    bool finish(std::string& error);

private:
    bool openFilter(const AVFrame* first, std::string& error);
    bool filter(AVFrame* frame, std::string& error);
    bool encode(const AVFrame* frame, std::string& error);
    bool receiveFrames(std::string& error);

    av::CodecPtr m_dec, m_enc;
    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_src = nullptr;
    AVFilterContext* m_sink = nullptr;
    AVFormatContext* m_oc = nullptr;
    AVStream* m_st = nullptr;
    std::int64_t m_baseMs = 0;
    bool m_drawTime = true;
    std::vector<MaskRect> m_masks;
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> m_retime;  // decoded pts: out ms, recorder ms
    bool m_retiming = false;
};

} // namespace qn

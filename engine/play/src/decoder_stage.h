// The video decoder stage of a port: it owns the decoder (VideoStage) and the timeline, and
// turns the packets of the reader into timed pictures for the presenter.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "media/decoder.h"
#include "port_control.h"
#include "scaler.h"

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
    // `threads`: of the playback decoder, 0 as threadsFor gives.
    std::vector<av::FramePtr> openFirst(Source& source, const ReadGuard& guard, bool& ended, int threads = 0);
    // Before the thread starts, once the picture rate is known; then the pictureKey of the
    // file's first picture, once queued.
    void setup(const SourceInfo& info, AVRational timeBase, double fps);
    void setFirstKey(std::optional<std::int64_t> key) { m_firstKey = key; }
    double streamFps() const { return m_video.streamFps(); }
    const char* codecName() const { return m_video.codecName(); }

    // Queues decoded pictures for the presenter; `skipped`: pictures left out before each.
    void queue(std::vector<av::FramePtr>& decoded, std::uint64_t gen, const std::vector<std::uint64_t>& skipped = {});

    // One step of the decoder's thread (see runStage).
    void step(Wakeup::Ticket ticket);

private:
    // Backward play (decoder_backward.cpp): a stretch of pictures is decoded from the keyframe
    // before it and given to the presenter last picture first, while the stretch before it is
    // decoded ahead into the room the one shown gives back. A stretch holds at most `cap`
    // pictures, at the size they are shown: a longer run from a keyframe is shown in parts
    // from its end, each decoded again from the keyframe.
    struct Bound {  // a stretch's pictures: those at or before `time` where set, else before `key`
        std::optional<double> time;
        std::int64_t key = 0;
    };
    struct Stretch {
        std::vector<Frame> pictures;  // in display order
        double end = 0;               // when the last one's time on screen ends
        bool fromStart = false;       // nothing comes before it
    };
    struct Backward {
        Bound bound;                  // of the stretch being decoded
        int tries = 0;                // its seeks that came out past the bound, each further back
        bool seekFromStart = false;   // its last seek went to the file's start
        std::uint64_t stretch = 0;    // its number, as the reader tags its packets
        bool keyOnly = false;         // it is its keyframe only
        bool decoding = false;        // its packets are still wanted
        bool started = false;         // its first packet came
        bool sawFirst = false;        // its first picture came
        bool fromStart = false;       // that picture is the file's first
        std::optional<double> boundTime;  // media time of the bound's picture, where known
        std::size_t taken = 0;        // its pictures decoded so far, up to the bound
        std::size_t dropFirst = 0;    // its first pictures that fall before the part, by their times
        bool noGuess = false;         // the times misled once: keep all, the last `cap` of them
        std::deque<Frame> run;        // its pictures so far, the last `cap` of them
        bool cut = false;             // pictures before them were left out for the cap
        std::optional<double> end;    // media time of the first picture past the bound
        std::size_t total = 0;        // pictures the port holds at most, shown and ahead (0: not known yet)
        std::size_t cap = 0;          // of them, one stretch
        std::optional<Stretch> ready; // decoded ahead, waiting for the one shown
        std::vector<Frame> shown;     // the stretch being shown, its next picture at the back
        bool atStart = false;         // the stretch shown is the file's first
        bool startSent = false;       // the presenter was told
    };
    void stepBackward(const Control& c, Wakeup::Ticket ticket);
    void seekStretch(std::uint64_t gen, int tries);
    void takeBackward(std::vector<av::FramePtr>& decoded, const Control& c);
    void sizeBackward(const Control& c, const AVFrame& held);
    void stretchDecoded(std::uint64_t gen);
    void showNextStretch(std::uint64_t gen);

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
    double m_fps = 25;
    std::optional<std::int64_t> m_firstKey;
    Backward m_back;
    ShownSize m_shownSize;           // the pictures backward play holds
};

} // namespace qn

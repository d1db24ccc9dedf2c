// Video decoding: pictures in display order, as the ffmpeg command decodes them, and the
// media time of each decoded picture.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "media/av.h"
#include "media/source.h"

namespace qn {

// Packets the video decoder keeps while its probe learns the reordering, which then become
// the playback decoder's backlog; the probe gives up after this much.
constexpr std::size_t kMaxKept = 250;
constexpr std::size_t kMaxKeptBytes = 16 << 20;
class VideoDecoder {
public:
    // False when there is no decoder for the stream or it does not open. `reorderDepth`: the
    // pictures held back for reordering from the start; below 0, what the parameters say.
    // Without `shown`, nobody looks at the pictures (a probe of the order only): the loop
    // filter is skipped, which changes pixels but not the order.
    bool open(const AVCodecParameters* par, AVRational timeBase, int threads, int reorderDepth = -1,
              bool shown = true);
    bool isOpen() const { return m_ctx != nullptr; }

    // Sends a packet (null drains) and appends every picture that comes out. Damaged data is
    // skipped: errors of single packets are not reported. `tag` comes back in the
    // reordered_opaque of the picture that the packet starts.
    void decode(const AVPacket* pkt, std::vector<av::FramePtr>& out, std::int64_t tag = 0);
    void flush();
    void close() { m_ctx.reset(); }
    // Pictures whose loop filter is skipped from the next packet on (AVDISCARD_NONREF: those no
    // other picture refers to, which changes their pixels a little but drifts nothing).
    void skipLoopFilter(AVDiscard which) { m_ctx->skip_loop_filter = which; }

    // What the decoder learned of the stream (size, profile, rate ...), for a muxer.
    bool parameters(AVCodecParameters* par) const { return avcodec_parameters_from_context(par, m_ctx.get()) >= 0; }
    // How many pictures the decoder holds back for reordering, as far as it knows.
    int reorderDepth() const { return m_ctx->has_b_frames; }
    // The stream's own picture rate (SPS timing), or 0 when it gives none.
    double streamFps() const;
    const char* codecName() const;

private:
    av::CodecPtr m_ctx;
    av::PacketPtr m_sent;  // reused for sending, so that the caller's packet stays untouched
};

// Packets in decoding order in, pictures in display order out, without threads.
//
// A decoder that starts without knowing how deeply the stream reorders its pictures drops
// the first picture that comes out of order. Where the source cannot tell the depth (raw
// H.264 without it in the SPS), the stage finds it as FFmpeg's own stream probe does: a
// single-threaded probe decoder decodes the first pictures (7, or up to 20 for deep
// reordering) and the playback decoder starts with the depth it learned, from the first
// packet on. P pictures can be reordered too (field-coded streams show some before their
// first I picture), so the probe looks whenever the order is not known. With `early`, the probe's first picture is given out at once and
// the playback decoder's copy of it later dropped, so that opening shows a picture at the
// cost of one single-threaded decode.
//
// The packets kept for the playback decoder are then its backlog: each call decodes at most
// two packets, and catchUp() one, so that pictures come out no faster than they are taken.
class VideoStage {
public:
    // `threads` of the playback decoder, which opens once the probe is done. False when the
    // stream has no decoder.
    bool open(const Source& source, int threads, bool early);

    // Takes one packet (null: the end of the stream) and appends the pictures that are
    // ready; each carries the tag of its packet in reordered_opaque (tags differ from packet
    // to packet). True when the end came out. Throws when a decoder cannot be opened.
    bool decode(const AVPacket* pkt, std::int64_t tag, std::vector<av::FramePtr>& out);

    // Packets wait in the backlog: catchUp() decodes the next one, and is true when that was
    // the end.
    bool backlog() const { return m_state == State::Replaying; }
    bool catchUp(std::vector<av::FramePtr>& out);

    // For readers that take every picture at once (no pacing): decodes the packet and then
    // the whole backlog, handing `take` the pictures after each step; `take` empties `out`.
    void decodeThrough(const AVPacket* pkt, std::int64_t tag,
                       std::vector<av::FramePtr>& out, const std::function<void()>& take);

    // After a jump: what is in flight is dropped; what the probe learned stays.
    void restart();

    // The stream's own picture rate, as far as pictures have told it; 0 when none did.
    double streamFps() const { return m_streamFps; }
    const char* codecName() const { return m_codecName; }

private:
    enum class State { Probing, Replaying, Direct };
    struct Kept {
        av::PacketPtr pkt;  // null: the end of the stream
        std::int64_t tag;
    };
    bool probeDone() const;
    void probeDecode(std::vector<av::FramePtr>& out);
    void endProbe();
    bool mainDecode(const AVPacket* pkt, std::int64_t tag, std::vector<av::FramePtr>& out);

    const AVCodecParameters* m_par = nullptr;
    AVRational m_timeBase{1, 1};
    bool m_reorderKnown = true;
    int m_threads = 1;
    bool m_early = false;
    const char* m_codecName = "";
    double m_streamFps = 0;

    State m_state = State::Probing;
    VideoDecoder m_probe;           // open only while it has work
    VideoDecoder m_main;
    std::deque<Kept> m_kept;        // packets since the start, then the playback decoder's backlog
    std::size_t m_keptBytes = 0;
    std::size_t m_probeFed = 0;     // kept packets the probe has decoded
    long m_probePictures = 0;
    int m_depth = 0;                // reordering the probe has seen
    bool m_earlyGiven = false;
    std::int64_t m_earlyTag = -1;   // the picture given early, not to be given again
};

// A file that has not given a picture after this much fails to open.
constexpr std::int64_t kOpenBytes = 64 << 20;
constexpr std::chrono::milliseconds kOpenTime{2000};

// Reads and decodes until the first pictures come out or the guard's budget is spent: what
// came out, none when the file gives no picture. `ended`: the file ended meanwhile. `tag`
// numbers the packets, as VideoStage::decode takes them.
std::vector<av::FramePtr> firstPictures(Source& source, VideoStage& stage, const ReadGuard& guard, std::int64_t& tag,
                                        bool& ended);

// True when the file opens as playback opens it: a picture decodes within the open budget.
bool decodesAPicture(const char* path);

// Decodes every video packet of the file, unpaced and with one thread, through the source
// and stage playback uses; each picture goes to `onFrame` in display order, its
// reordered_opaque the reading number (from 1) of its packet. The number of video packets
// read, or -1 when the file does not open.
long long decodeVideo(const char* path, const std::function<void(const AVFrame*)>& onFrame);

// Media time and position of decoded pictures, in display order.
class Timeline {
public:
    void setup(const SourceInfo& info, AVRational timeBase, double fps);
    // Call at the start of each run of pictures (open, jump); `start`: the media time of a raw
    // stream's first picture of the run.
    void restart(double start = 0)
    {
        m_count = 0;
        m_last = -1;
        m_start = start;
    }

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
    double m_start = 0;
};

} // namespace qn

// Decoding, drawing and encoding again, all through FFmpeg's libraries.
#include "burn_time.h"
#include "export_part.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace qn {
namespace {

// The unit of every time here: packets come in with millisecond timestamps, the filter graph runs
// in the same base, and only encode() rescales, to what the container uses.
const AVRational kMs{1, 1000};
constexpr int kGopSeconds = 1;  // a keyframe a second, as recorders write them

} // namespace

// Frees the graph and with it m_src and m_sink, which belong to it. m_oc and m_st are borrowed
// from the caller and must outlive the last finish().
TimeBurner::~TimeBurner() { avfilter_graph_free(&m_graph); }

// Sets up decoder and encoder only; the filter graph waits for receiveFrames() to see a picture.
// False with `error` when a codec is absent or does not open, while running out of memory throws.
bool TimeBurner::open(const AVCodecParameters* par, AVRational frameRate, AVFormatContext* oc, AVStream* st,
                      std::int64_t baseMs, bool drawTime, const std::vector<MaskRect>& masks, std::string& error)
{
    m_drawTime = drawTime;
    m_masks = masks;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    m_dec.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    m_enc.reset(encoder ? avcodec_alloc_context3(encoder) : nullptr);
    if (!m_dec || !m_enc)
        return (error = "no decoder for the video or no libx264 to burn the time in", false);
    if (avcodec_parameters_to_context(m_dec.get(), par) < 0)
        throw std::bad_alloc();
    m_dec->pkt_timebase = kMs;
    if (avcodec_open2(m_dec.get(), decoder, nullptr) < 0)
        return (error = "the video does not decode", false);
    m_enc->width = par->width;
    m_enc->height = par->height;
    m_enc->pix_fmt = AV_PIX_FMT_YUV420P;
    m_enc->sample_aspect_ratio = par->sample_aspect_ratio;
    m_enc->time_base = kMs;
    m_enc->framerate = frameRate;
    // Pictures in kGopSeconds, rounded down: 25/1 gives 25, 30000/1001 gives 29. The inner max
    // keeps a zero denominator from dividing, the outer one keeps an unknown rate of 0 at one
    // picture.
    m_enc->gop_size = std::max(1, kGopSeconds * frameRate.num / std::max(1, frameRate.den));
    // Without B pictures the packets leave the encoder in the order the pictures went in.
    m_enc->max_b_frames = 0;
    // Must be set before the encoder opens: such containers want the parameter sets in the
    // stream's header, and avcodec_parameters_from_context() below copies them from the opened
    // encoder.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(m_enc->priv_data, "preset", "veryfast", 0);
    av_opt_set(m_enc->priv_data, "crf", "20", 0);
    if (avcodec_open2(m_enc.get(), encoder, nullptr) < 0 || avcodec_parameters_from_context(st->codecpar, m_enc.get()) < 0)
        return (error = "libx264 does not open", false);
    st->time_base = kMs;
    // Its pictures' duration, which the container keeps as the copied video's.
    st->avg_frame_rate = frameRate;
    m_oc = oc;
    m_st = st;
    m_baseMs = baseMs;
    return true;
}

// The graph is made for the first decoded picture, whose pixel format the decoder tells.
bool TimeBurner::openFilter(const AVFrame* first, std::string& error)
{
    m_graph = avfilter_graph_alloc();
    if (!m_graph)
        throw std::bad_alloc();
    char args[256];
    // Describes the pictures to the graph's source. An unset aspect ratio of 0/1 becomes 1/1.
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/1000:pixel_aspect=%d/%d", first->width,
                  first->height, first->format, std::max(1, first->sample_aspect_ratio.num),
                  std::max(1, first->sample_aspect_ratio.den));
    // Covered regions first, so that nothing of them shows through the time drawn after.
    std::string graph;
    // Each region becomes one filled drawbox in the chain, its trailing comma joining it to the
    // next filter; the closing format filter always ends the chain.
    for (const MaskRect& k : m_masks)
        graph += "drawbox=x=" + std::to_string(k.x) + ":y=" + std::to_string(k.y) + ":w=" + std::to_string(k.width) +
                 ":h=" + std::to_string(k.height) + ":color=black:t=fill,";
    // The time as the recorder's clock shows it: the picture's output time after the first
    // picture's recorder time, in whole seconds of a clock without a zone (gmtime: no zone
    // is applied to it).
    if (m_drawTime) {
        // The base goes in as seconds with three decimals: 1700000000123 becomes 1700000000.123,
        // and a picture at 2500 ms shows the second 1700000002. The colons between the arguments
        // of pts are escaped once, those inside the clock format once more, since drawtext expands
        // the text after the option parser has already unescaped it. The font is a 24th of the
        // height, but at least 12: 45 for 1080 lines, 12 for 240.
        char text[512];
        std::snprintf(text, sizeof text,
                      "drawtext=text='%%{pts\\:gmtime\\:%lld.%03lld\\:%%Y-%%m-%%d %%H\\\\\\:%%M\\\\\\:%%S}':x=8:y=8:"
                      "fontsize=%d:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=3,",
                      static_cast<long long>(m_baseMs / 1000), static_cast<long long>(m_baseMs % 1000),
                      std::max(12, first->height / 24));
        graph += text;
    }
    // Matches the pixel format the encoder was opened with, whatever the decoder gives.
    graph += "format=yuv420p";
    // Named from outside the parsed chain: the source's output feeds the chain's open input, and
    // the chain's open output feeds the sink's input.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    int err = outputs && inputs ? 0 : AVERROR(ENOMEM);
    if (err >= 0)
        err = avfilter_graph_create_filter(&m_src, avfilter_get_by_name("buffer"), "in", args, nullptr, m_graph);
    if (err >= 0)
        err = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, m_graph);
    if (err >= 0) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = m_src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = m_sink;
        err = avfilter_graph_parse_ptr(m_graph, graph.c_str(), &inputs, &outputs, nullptr);
    }
    if (err >= 0)
        err = avfilter_graph_config(m_graph, nullptr);
    // The parser leaves in both lists what it did not link, so they are freed on success and
    // failure alike.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return err >= 0 || (error = "the pictures cannot be drawn on (drawbox, drawtext)", false);
}

// One packet may yield no picture yet, or several, as the decoder reorders. False means that
// drawing, encoding, writing or `shown` failed.
bool TimeBurner::add(const AVPacket* pkt, std::string& error)
{
    if (avcodec_send_packet(m_dec.get(), pkt) < 0)
        return true;  // a damaged picture: left out, as playback leaves it
    return receiveFrames(error);
}

bool TimeBurner::receiveFrames(std::string& error)
{
    av::FramePtr frame = av::makeFrame();
    while (avcodec_receive_frame(m_dec.get(), frame.get()) >= 0) {
        // The decoder's best guess stands in where a picture has no timestamp of its own; the
        // lookup below and the output time both rest on it.
        frame->pts = frame->best_effort_timestamp;
        if (m_retiming) {
            const auto it = m_retime.find(frame->pts);
            // Decoded only because others refer to it, or not wanted: it is dropped before the
            // filter.
            if (it == m_retime.end()) {
                av_frame_unref(frame.get());
                continue;
            }
            frame->pts = it->second.first;
            const std::int64_t recorderMs = it->second.second;
            // Each entry serves once, so a second picture decoded at the same timestamp is left
            // out.
            m_retime.erase(it);
            if (shown && !shown(frame->pts, recorderMs, error))
                return false;
        }
        if (!m_graph && !openFilter(frame.get(), error))
            return false;
        if (!filter(frame.get(), error))
            return false;
        av_frame_unref(frame.get());
    }
    return true;
}

// Sends one picture through the graph and encodes what comes out. A null frame marks the end of
// the input, after which the graph gives up what it still holds.
bool TimeBurner::filter(AVFrame* frame, std::string& error)
{
    // The caller keeps its own reference to the picture and releases it itself.
    if (av_buffersrc_add_frame_flags(m_src, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        return (error = "the time cannot be drawn", false);
    av::FramePtr drawn = av::makeFrame();
    while (av_buffersink_get_frame(m_sink, drawn.get()) >= 0) {
        // The type carried over from the recording would otherwise force libx264 to code the
        // picture as that type, against its own choice of keyframes.
        drawn->pict_type = AV_PICTURE_TYPE_NONE;
        if (!encode(drawn.get(), error))
            return false;
        av_frame_unref(drawn.get());
    }
    return true;
}

// A null frame drains the encoder, which then takes no more pictures.
bool TimeBurner::encode(const AVFrame* frame, std::string& error)
{
    if (avcodec_send_frame(m_enc.get(), frame) < 0)
        return (error = "libx264 takes no more pictures", false);
    av::PacketPtr pkt = av::makePacket();
    while (avcodec_receive_packet(m_enc.get(), pkt.get()) >= 0) {
        // The muxer may have changed the stream's time base when it wrote the header, so it is
        // read here and not assumed to be milliseconds.
        av_packet_rescale_ts(pkt.get(), kMs, m_st->time_base);
        pkt->stream_index = m_st->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next turn of the
        // loop.
        const int err = av_interleaved_write_frame(m_oc, pkt.get());
        if (err < 0)
            return (error = writeFailure(err, "cannot write the video"), false);
    }
    return true;
}

bool TimeBurner::endPart(std::string& error)
{
    // A null packet makes the decoder hand out the pictures it held back for reordering.
    avcodec_send_packet(m_dec.get(), nullptr);
    const bool ok = receiveFrames(error);
    // After draining, a decoder refuses packets until it is flushed; this readies it for the next
    // recording. Graph and encoder run on across parts.
    avcodec_flush_buffers(m_dec.get());
    return ok;
}

// Does not touch the decoder, so endPart() must come first for the last recording. Without a graph
// no picture reached the filter, and only the encoder is drained.
bool TimeBurner::finish(std::string& error)
{
    return (!m_graph || filter(nullptr, error)) && encode(nullptr, error);
}

} // namespace qn

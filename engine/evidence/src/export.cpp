// Recordings into standard containers: the video's packets copied as they are, timed as the
// engine plays them, with the recording's sound, and the recorder's clock as creation time.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/audio_fifo.h>
}

#include "export_part.h"
#include "media/annexb.h"
#include "media/decoder.h"
#include "media/log.h"
#include "media/output_file.h"
#include "media/raw_survey.h"
#include "media/source.h"
#include "media/wallclock.h"
#include "qnevidence.h"

namespace qn {
namespace {

constexpr double kSoundAfterEnd = 5;  // sound is read this far past the end of a part
constexpr std::size_t kMaxGopBytes = 256 << 20;  // a part's first GOP is kept in memory up to this
constexpr int kAacBitRate = 48000;  // per channel, when sound must become AAC
// Pictures of a raw stream timed by its sound may share a time (no sound came between them);
// in a container each needs its own, at least this much later: playback shows such a picture
// as briefly, since the one after it is due at once.
constexpr double kMinStep = 0.001;

struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct BsfDeleter {
    void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};

std::string averror(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// The parameter sets of a stream that carries them only inside its packets, as extradata.
bool extradataFrom(const AVPacket* keyframe, AVCodecParameters* par)
{
    const AVBitStreamFilter* filter = av_bsf_get_by_name("extract_extradata");
    AVBSFContext* raw = nullptr;
    if (!filter || av_bsf_alloc(filter, &raw) < 0)
        return false;
    std::unique_ptr<AVBSFContext, BsfDeleter> bsf(raw);
    av::PacketPtr pkt = av::makePacket();
    if (avcodec_parameters_copy(bsf->par_in, par) < 0 || av_bsf_init(bsf.get()) < 0 ||
        av_packet_ref(pkt.get(), keyframe) < 0 || av_bsf_send_packet(bsf.get(), pkt.get()) < 0 ||
        av_bsf_receive_packet(bsf.get(), pkt.get()) < 0)
        return false;
    std::size_t size = 0;
    const std::uint8_t* sets = av_packet_get_side_data(pkt.get(), AV_PKT_DATA_NEW_EXTRADATA, &size);
    if (!sets || size == 0)
        return false;
    av_freep(&par->extradata);
    par->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        throw std::bad_alloc();
    std::copy(sets, sets + size, par->extradata);
    par->extradata_size = static_cast<int>(size);
    return true;
}

// A part that starts on an I picture that is not IDR is marked as starting at a recovery
// point: decoders of the output would otherwise skip every picture until an IDR, if one comes.
void markRecoveryPoint(av::PacketPtr& pkt)
{
    if (annexb::hasIdrSlice(pkt->data, static_cast<std::size_t>(pkt->size)))
        return;
    av::PacketPtr marked = av::makePacket();
    const int size = pkt->size + static_cast<int>(sizeof annexb::kRecoveryPointSei);
    if (av_new_packet(marked.get(), size) < 0 || av_packet_copy_props(marked.get(), pkt.get()) < 0)
        throw std::bad_alloc();
    std::copy(std::begin(annexb::kRecoveryPointSei), std::end(annexb::kRecoveryPointSei), marked->data);
    std::copy(pkt->data, pkt->data + pkt->size, marked->data + sizeof annexb::kRecoveryPointSei);
    pkt = std::move(marked);
}

// Sound for a container that cannot hold its codec: decoded and encoded again as AAC.
class AacSound {
public:
    // Its packets go to `emit`, in the time base of `st`.
    bool open(const AVCodecParameters* in, AVRational inTb, const AVFormatContext* oc, AVStream* st,
              std::function<bool(AVPacket*)> emit, std::string& error)
    {
        const AVCodec* decoder = avcodec_find_decoder(in->codec_id);
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
        m_dec.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
        m_enc.reset(encoder ? avcodec_alloc_context3(encoder) : nullptr);
        if (!m_dec || !m_enc || avcodec_parameters_to_context(m_dec.get(), in) < 0) {
            error = "no AAC encoder for the sound";
            return false;
        }
        m_dec->pkt_timebase = inTb;
        if (avcodec_open2(m_dec.get(), decoder, nullptr) < 0 || m_dec->sample_rate <= 0)
            return (error = "the sound does not decode", false);
        m_enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_enc->sample_rate = m_dec->sample_rate;
        av_channel_layout_default(&m_enc->ch_layout, std::min(m_dec->ch_layout.nb_channels, 2));
        m_enc->bit_rate = kAacBitRate * m_enc->ch_layout.nb_channels;
        m_enc->time_base = {1, m_enc->sample_rate};
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = avcodec_open2(m_enc.get(), encoder, nullptr);
        SwrContext* swr = nullptr;
        if (err >= 0)
            err = swr_alloc_set_opts2(&swr, &m_enc->ch_layout, m_enc->sample_fmt, m_enc->sample_rate,
                                      &m_dec->ch_layout, m_dec->sample_fmt, m_dec->sample_rate, 0, nullptr);
        m_swr.reset(swr);
        if (err < 0 || swr_init(m_swr.get()) < 0 || avcodec_parameters_from_context(st->codecpar, m_enc.get()) < 0)
            return (error = "the sound cannot be encoded as AAC: " + averror(err), false);
        m_fifo.reset(av_audio_fifo_alloc(m_enc->sample_fmt, m_enc->ch_layout.nb_channels, m_enc->frame_size));
        if (!m_fifo)
            throw std::bad_alloc();
        st->time_base = m_enc->time_base;
        m_st = st;
        m_emit = std::move(emit);
        return true;
    }

    // Sound whose first sample stands at `seconds` into the output.
    bool add(const AVPacket* pkt, double seconds)
    {
        if (m_next < 0)
            m_next = std::max<std::int64_t>(0, std::llround(seconds * m_enc->sample_rate));
        if (avcodec_send_packet(m_dec.get(), pkt) < 0)
            return true;  // a damaged packet: its sound is left out
        av::FramePtr f = av::makeFrame();
        while (avcodec_receive_frame(m_dec.get(), f.get()) >= 0) {
            if (!convert(f.get()) || !encode(false))
                return false;
            av_frame_unref(f.get());
        }
        return true;
    }

    bool finish()
    {
        return !m_swr || (convert(nullptr) && encode(true));
    }

private:
    bool convert(const AVFrame* f)
    {
        const int room = swr_get_out_samples(m_swr.get(), f ? f->nb_samples : 0);
        if (room <= 0)
            return true;
        av::FramePtr out = av::makeFrame();
        out->format = m_enc->sample_fmt;
        out->nb_samples = room;
        if (av_channel_layout_copy(&out->ch_layout, &m_enc->ch_layout) < 0 || av_frame_get_buffer(out.get(), 0) < 0)
            throw std::bad_alloc();
        const int got = swr_convert(m_swr.get(), out->data, room, f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                                    f ? f->nb_samples : 0);
        return got < 0 || av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(out->data), got) >= 0;
    }

    bool encode(bool last)
    {
        while (av_audio_fifo_size(m_fifo.get()) >= m_enc->frame_size || (last && av_audio_fifo_size(m_fifo.get()) > 0)) {
            av::FramePtr f = av::makeFrame();
            f->format = m_enc->sample_fmt;
            f->nb_samples = std::min(m_enc->frame_size, av_audio_fifo_size(m_fifo.get()));
            f->sample_rate = m_enc->sample_rate;
            if (av_channel_layout_copy(&f->ch_layout, &m_enc->ch_layout) < 0 || av_frame_get_buffer(f.get(), 0) < 0)
                throw std::bad_alloc();
            av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(f->data), f->nb_samples);
            f->pts = m_next;
            m_next += f->nb_samples;
            if (!send(f.get()))
                return false;
        }
        return !last || send(nullptr);
    }

    bool send(const AVFrame* f)
    {
        if (avcodec_send_frame(m_enc.get(), f) < 0)
            return false;
        av::PacketPtr pkt = av::makePacket();
        while (avcodec_receive_packet(m_enc.get(), pkt.get()) >= 0) {
            av_packet_rescale_ts(pkt.get(), m_enc->time_base, m_st->time_base);
            pkt->stream_index = m_st->index;
            if (!m_emit(pkt.get()))
                return false;
        }
        return true;
    }

    av::CodecPtr m_dec, m_enc;
    av::SwrPtr m_swr;
    std::unique_ptr<AVAudioFifo, FifoDeleter> m_fifo;
    AVStream* m_st = nullptr;
    std::function<bool(AVPacket*)> m_emit;
    std::int64_t m_next = -1;  // the output time of the next sample, in samples
};

// One export from opening the recording to the written file.
class Exporter {
public:
    // `displayOrder`: a raw stream with reordered pictures, whose display order a decoding
    // pass learns first. With a `sink`, the packets go there instead of into a file.
    Exporter(double from, double to, bool displayOrder, const ExportOptions& options, PartSink* sink = nullptr)
        : m_from(std::max(0.0, from)), m_to(to), m_displayOrder(displayOrder), m_options(options), m_sink(sink)
    {
    }
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;
    // `out` names the file, or with a sink only its container (by the extension).
    bool run(const char* in, const char* out, std::string& error);
    // The run ended at a reordered picture of a raw stream timed in reading order.
    bool reordered() const { return m_reordered; }
    // Media time of the part's first picture, once run.
    double start() const { return m_start; }

private:
    bool learnOrder(std::string& error);
    bool openInput(const char* in, std::string& error);
    bool openOutput(const char* out, std::string& error);
    // Media time of a packet as the engine plays it, its timestamps set in m_timeBase for a
    // raw stream; none when it has no time.
    std::optional<double> timeOf(SourcePacket& p);
    bool take(SourcePacket p, double t, std::string& error);
    bool write(SourcePacket& p, double t, std::string& error);
    bool writeVideo(SourcePacket p, double duration, std::string& error);
    bool writeSound(std::pair<SourcePacket, double> sound, std::string& error);
    std::pair<SourcePacket, double> popLateSound();
    bool startAt(std::string& error);
    std::optional<std::int64_t> recordedStart(const SourcePacket& keyframe, double t);
    bool emit(AVPacket* pkt, std::string& error);

    const double m_from, m_to;
    const bool m_displayOrder;
    const ExportOptions& m_options;
    PartSink* const m_sink;
    bool m_reordered = false;
    std::string m_out;
    // The file written until it is whole; it then takes the output's name, so that a failed
    // export leaves nothing behind and replaces nothing. Closed (m_oc) before it goes.
    OutputFile m_file;
    ReadGuard m_guard;
    std::string m_in;
    std::unique_ptr<Source> m_source;
    std::deque<SourcePacket> m_first;  // read while setting up, played again
    double m_fps = 25;
    AVRational m_rate{25, 1};
    bool m_raw = false;                // raw H.264: the engine gives the pictures their times
    bool m_counted = false;            // pictures are timed by their number and the rate
    AVRational m_timeBase{1, 1};       // of the video's timestamps
    std::int64_t m_zero = 0;           // the stream's start in m_timeBase
    long long m_pictures = 0;          // pictures read so far
    std::vector<long> m_ranks;         // display place of each picture in reading order; -1: none
    long m_lag = 0;                    // pictures decoded at most this many places ahead of display
    double m_lastTime = -1;            // of the last picture read
    double m_lastVideo = 0;            // of the last picture taken into the part

    av::OutputPtr m_oc;
    AVStream* m_video = nullptr;
    AVStream* m_sound = nullptr;
    std::optional<AacSound> m_aac;
    std::string m_aacError;  // why its packets could not go out
    av::ParametersPtr m_videoPar;

    // Before the part starts: its first GOP so far, sound included, with the times.
    std::deque<std::pair<SourcePacket, double>> m_gop;
    std::size_t m_gopBytes = 0;
    bool m_started = false;
    bool m_videoDone = false;
    double m_start = 0;                // media time of the part's first picture
    std::optional<std::pair<SourcePacket, double>> m_held;  // a picture waiting for its duration
    std::deque<std::pair<SourcePacket, double>> m_lateSound;  // sound past the last picture
};

bool Exporter::openInput(const char* in, std::string& error)
{
    m_in = in;
    // What the player does not open is not exported either.
    m_source = decodesAPicture(in) ? openSource(in, m_guard) : nullptr;
    if (!m_source)
        return (error = std::string("cannot open ") + in, false);
    const SourceInfo& info = m_source->info();
    m_raw = info.format == "h264";
    m_counted = info.rawTiming;
    // The stream's facts come from decoding its first picture, as playback learns them.
    VideoDecoder decoder;
    if (!decoder.open(m_source->video(), m_source->videoTimeBase(), 1))
        return (error = "no decoder for the video", false);
    SourcePacket p;
    std::vector<av::FramePtr> decoded;
    while (m_source->read(p)) {
        const bool video = !p.audio;
        if (video)
            decoder.decode(p.pkt.get(), decoded);
        m_first.push_back(std::move(p));
        if (video && m_first.back().key)
            break;
    }
    if (m_first.empty() || m_first.back().audio)
        return (error = std::string("no picture in ") + in, false);
    m_fps = decoder.streamFps() > 0 ? decoder.streamFps() : 25;
    m_rate = av_d2q(m_fps, 1 << 20);
    m_videoPar = av::makeParameters();
    if (avcodec_parameters_copy(m_videoPar.get(), m_source->video()) < 0)
        throw std::bad_alloc();
    if (m_videoPar->width <= 0 || m_videoPar->height <= 0) {
        if (!decoder.parameters(m_videoPar.get()))
            return (error = "the video's size is unknown", false);
    }
    // The parameter sets of the keyframe, else of a picture before it (a stream whose first
    // IDR was lost carries them at its start only).
    for (auto p = m_first.rbegin(); p != m_first.rend() && m_videoPar->extradata_size == 0; ++p)
        if (!p->audio)
            extradataFrom(p->pkt.get(), m_videoPar.get());
    m_timeBase = m_counted ? av_inv_q(m_rate) : m_source->videoTimeBase();
    m_zero = m_raw || m_counted ? 0 : std::llround(info.startTime / av_q2d(m_timeBase));
    // Raw H.265 tells its reordering in its SPS; raw H.264 shows B pictures as they come.
    if (m_counted && !m_displayOrder && decoder.reorderDepth() > 0)
        return (m_reordered = true, error = "reordered", false);
    return !m_displayOrder || learnOrder(error);
}

// Decodes the stream as playback does and notes where each picture comes in display order.
bool Exporter::learnOrder(std::string& error)
{
    std::vector<std::int64_t> order;  // reading numbers of the pictures, in display order
    const long long packets = decodeVideo(m_in.c_str(), [&](const AVFrame* f) { order.push_back(f->reordered_opaque); });
    if (packets < 0)
        return (error = "the video does not decode", false);
    m_ranks.assign(static_cast<std::size_t>(packets), -1);
    long shown = 0;
    for (const std::int64_t tag : order)
        if (tag >= 1 && tag <= packets)
            m_ranks[static_cast<std::size_t>(tag - 1)] = shown++;
    for (std::size_t i = 0; i < m_ranks.size(); ++i)
        if (m_ranks[i] >= 0)
            m_lag = std::max(m_lag, static_cast<long>(i) - m_ranks[i]);
    return true;
}

bool Exporter::openOutput(const char* out, std::string& error)
{
    std::string ext = out;
    ext = ext.substr(std::min(ext.size(), ext.rfind('.') + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    const AVOutputFormat* format = ext == "mkv" ? av_guess_format("matroska", nullptr, nullptr)
                                   : ext == "mp4" ? av_guess_format("mp4", nullptr, nullptr)
                                                  : nullptr;
    if (!format)
        return (error = "the output must end in .mkv or .mp4", false);
    if (avformat_query_codec(format, m_videoPar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        return (error = std::string("the video (") + avcodec_get_name(m_videoPar->codec_id) + ") cannot go into " +
                        format->name + "; use .mkv",
                false);
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, format, nullptr, out) < 0)
        throw std::bad_alloc();
    m_oc.reset(oc);
    m_video = avformat_new_stream(oc, nullptr);
    if (!m_video || avcodec_parameters_copy(m_video->codecpar, m_videoPar.get()) < 0)
        throw std::bad_alloc();
    m_video->codecpar->codec_tag = 0;
    m_video->time_base = m_timeBase;
    m_video->avg_frame_rate = m_rate;
    if (const AVCodecParameters* sound = m_source->audio()) {
        m_sound = avformat_new_stream(oc, nullptr);
        if (!m_sound)
            throw std::bad_alloc();
        // Matroska takes G.711 as a Windows sound format (A_MS/ACM), which FFmpeg counts as
        // unofficial; MP4 cannot take it.
        if (avformat_query_codec(format, sound->codec_id, FF_COMPLIANCE_UNOFFICIAL) == 1) {
            if (avcodec_parameters_copy(m_sound->codecpar, sound) < 0)
                throw std::bad_alloc();
            m_sound->codecpar->codec_tag = 0;
            if (m_sound->codecpar->codec_id == AV_CODEC_ID_PCM_ALAW || m_sound->codecpar->codec_id == AV_CODEC_ID_PCM_MULAW) {
                m_sound->codecpar->bits_per_coded_sample = 8;
                m_sound->codecpar->block_align = m_sound->codecpar->ch_layout.nb_channels;
            }
            m_sound->time_base = m_source->audioTimeBase();
        } else if (!m_aac.emplace().open(sound, m_source->audioTimeBase(), oc, m_sound,
                                         [this](AVPacket* pkt) { return emit(pkt, m_aacError); }, error)) {
            return false;
        }
    }
    return true;
}

std::optional<double> Exporter::timeOf(SourcePacket& p)
{
    AVPacket* pkt = p.pkt.get();
    if (m_counted && !p.audio) {
        pkt->duration = 0;  // a demuxer's guess in its own time base; set when written
        const long long index = m_pictures++;
        if (!m_displayOrder) {
            pkt->pts = pkt->dts = index;
        } else if (index < static_cast<long long>(m_ranks.size()) && m_ranks[static_cast<std::size_t>(index)] >= 0) {
            pkt->pts = m_ranks[static_cast<std::size_t>(index)];
            pkt->dts = index - m_lag;
        } else {
            return std::nullopt;  // a picture that does not decode
        }
        return m_lastTime = static_cast<double>(pkt->pts) / m_fps;
    }
    const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    double t;
    if (ts != AV_NOPTS_VALUE)
        t = static_cast<double>(ts) * av_q2d(p.audio ? m_source->audioTimeBase() : m_timeBase) - m_source->info().startTime;
    else if (!p.audio)
        t = m_lastTime + 1 / m_fps;
    else
        return std::nullopt;
    if (p.audio)
        return t;
    if (m_raw && m_lastTime >= 0)
        t = std::max(t, m_lastTime + kMinStep);
    if (m_raw || pkt->pts == AV_NOPTS_VALUE) {
        pkt->pts = std::llround(t / av_q2d(m_timeBase)) + m_zero;
        pkt->dts = m_raw ? pkt->pts : pkt->dts;
    }
    return m_lastTime = t;
}

std::optional<std::int64_t> Exporter::recordedStart(const SourcePacket& keyframe, double t)
{
    const SourceInfo& info = m_source->info();
    if (info.createdMs)
        return *info.createdMs + std::llround(t * 1000);
    if (info.format != "h264")
        return std::nullopt;
    RawSurvey survey(m_in.c_str(), info.dataStart, info.fileSize, m_source->audio(), m_fps);
    std::int64_t ms = 0;
    if (!survey.clockAt(keyframe.pkt->pos, ms))
        return std::nullopt;
    return ms;
}

// The part begins with the GOP gathered: the header goes out, then what was kept.
bool Exporter::startAt(std::string& error)
{
    m_started = true;
    m_start = m_gop.front().second;
    if (m_sink) {
        if (!m_sink->begin(*m_oc, m_start, error))
            return false;
    } else if (const auto ms = recordedStart(m_gop.front().first, m_start)) {
        av_dict_set(&m_oc->metadata, "creation_time", wallclock::format(*ms).c_str(), 0);
    }
    if (!m_sink && !(m_oc->oformat->flags & AVFMT_NOFILE)) {
        if (!m_file.create(m_out, {m_in}, error))
            return false;
        const int err = avio_open(&m_oc->pb, m_file.tempPath().c_str(), AVIO_FLAG_WRITE);
        if (err < 0)
            return (error = writeFailure(err, "cannot write " + m_out), false);
    }
    const int err = m_sink ? 0 : avformat_write_header(m_oc.get(), nullptr);
    if (err < 0)
        return (error = writeFailure(err, "cannot start " + m_out), false);
    std::deque<std::pair<SourcePacket, double>> gop = std::move(m_gop);
    if (m_raw)
        markRecoveryPoint(gop.front().first.pkt);
    for (auto& [p, t] : gop)
        if (!write(p, t, error))
            return false;
    return true;
}

// Every packet in reading order: before the part, kept from the last keyframe on; within it,
// written; past its end, only sound until it passes the end.
bool Exporter::take(SourcePacket p, double t, std::string& error)
{
    if (!m_started) {
        if (!p.audio && p.key && (t <= m_from + 1e-6 || m_gop.empty())) {
            m_gop.clear();
            m_gopBytes = static_cast<std::size_t>(p.pkt->size);
            m_gop.emplace_back(std::move(p), t);
            return true;
        }
        if (!p.audio && m_gop.empty())
            return true;
        if (!p.audio && t > m_from + 1e-6 && !m_gop.empty()) {
            if (!startAt(error))
                return false;
            return write(p, t, error);
        }
        if (!m_gop.empty() && (!p.audio || t >= m_gop.front().second)) {
            m_gopBytes += static_cast<std::size_t>(p.pkt->size);
            if (m_gopBytes > kMaxGopBytes)
                return (error = "the keyframe before the part is too far before it", false);
            m_gop.emplace_back(std::move(p), t);
        }
        return true;
    }
    return write(p, t, error);
}

bool Exporter::write(SourcePacket& p, double t, std::string& error)
{
    const bool pastEnd = m_to >= 0 && t >= m_to - 1e-6;
    if (!p.audio) {
        if (m_videoDone || pastEnd) {
            m_videoDone = true;
            return true;
        }
        // A picture goes out once the next one tells its duration.
        if (m_held) {
            auto [held, heldT] = std::move(*m_held);
            m_held.reset();
            // Reordered pictures last a frame each; the next in reading order is not the next shown.
            if (!writeVideo(std::move(held), t > heldT && !m_displayOrder ? t - heldT : 0, error))
                return false;
        }
        m_lastVideo = t;
        m_held.emplace(std::move(p), t);
        // Sound held back past the pictures so far belongs to the part now, as far as it goes.
        while (!m_lateSound.empty() && m_lateSound.front().second < t + 1 / m_fps)
            if (!writeSound(popLateSound(), error))
                return false;
        return true;
    }
    if (t < m_start || pastEnd)
        return true;
    // Sound past the pictures so far waits for the next picture; sound far past them goes
    // along (the pictures have a gap), which bounds what waits.
    if (t >= m_lastVideo + 1 / m_fps && t < m_lastVideo + kSoundAfterEnd && !m_videoDone) {
        m_lateSound.emplace_back(std::move(p), t);
        return true;
    }
    while (!m_lateSound.empty())
        if (!writeSound(popLateSound(), error))
            return false;
    return writeSound({std::move(p), t}, error);
}

std::pair<SourcePacket, double> Exporter::popLateSound()
{
    std::pair<SourcePacket, double> front = std::move(m_lateSound.front());
    m_lateSound.pop_front();
    return front;
}

bool Exporter::writeSound(std::pair<SourcePacket, double> sound, std::string& error)
{
    auto& [p, t] = sound;
    if (m_aac)
        return m_aac->add(p.pkt.get(), t - m_start) ||
               (error = m_aacError.empty() ? "cannot encode the sound" : m_aacError, false);
    av::PacketPtr pkt = std::move(p.pkt);
    const AVRational tb = m_source->audioTimeBase();
    pkt->pts = pkt->dts = std::llround((t - m_start) / av_q2d(tb));
    pkt->stream_index = m_sound->index;
    pkt->pos = -1;
    av_packet_rescale_ts(pkt.get(), tb, m_sound->time_base);
    return emit(pkt.get(), error);
}

bool Exporter::writeVideo(SourcePacket p, double duration, std::string& error)
{
    av::PacketPtr pkt = std::move(p.pkt);
    const std::int64_t shift = m_zero + std::llround(m_start / av_q2d(m_timeBase));
    pkt->pts -= shift;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts -= shift;
    if (pkt->duration <= 0)
        pkt->duration = std::llround((duration > 0 ? duration : 1 / m_fps) / av_q2d(m_timeBase));
    pkt->stream_index = m_video->index;
    pkt->pos = -1;
    av_packet_rescale_ts(pkt.get(), m_timeBase, m_video->time_base);
    return emit(pkt.get(), error);
}

bool Exporter::emit(AVPacket* pkt, std::string& error)
{
    if (m_sink)
        return m_sink->write(pkt, error);
    const int err = av_interleaved_write_frame(m_oc.get(), pkt);
    return err >= 0 || (error = writeFailure(err, "cannot write " + m_out), false);
}

bool Exporter::run(const char* in, const char* out, std::string& error)
{
    m_out = out;
    if (!openInput(in, error) || !openOutput(out, error))
        return false;
    SourcePacket p;
    for (;;) {
        if (!m_first.empty()) {
            p = std::move(m_first.front());
            m_first.pop_front();
        } else if (!m_source->read(p)) {
            break;
        }
        if (m_counted && !m_displayOrder && !p.audio && p.bidir)
            return (m_reordered = true, error = "reordered", false);
        const std::optional<double> t = timeOf(p);
        if (!t)
            continue;
        if (!take(std::move(p), *t, error))
            return false;
        if (m_options.progress)
            m_options.progress(*t);
        if (m_options.cancel && m_options.cancel->load(std::memory_order_relaxed))
            return (error = "cancelled", false);
        if (m_videoDone && *t > m_to + kSoundAfterEnd)
            break;
    }
    // A part that starts within the last GOP, its last picture included, starts at its
    // keyframe; one from the end of the last picture on has nothing.
    if (!m_started && !m_gop.empty() && m_lastTime + 1 / m_fps > m_from + 1e-6 && !startAt(error))
        return false;
    if (!m_started)
        return (error = "no picture in that part", false);
    if (m_held) {
        SourcePacket held = std::move(m_held->first);
        m_held.reset();
        if (!writeVideo(std::move(held), 0, error))
            return false;
    }
    if (m_aac && !m_aac->finish())
        return (error = m_aacError.empty() ? "cannot encode the sound" : m_aacError, false);
    if (m_sink)
        return true;
    int err = av_write_trailer(m_oc.get());
    if (err >= 0 && !(m_oc->oformat->flags & AVFMT_NOFILE))
        err = avio_closep(&m_oc->pb);
    if (err < 0)
        return (error = writeFailure(err, "cannot finish " + m_out), false);
    // What the player would not open is no export.
    if (!decodesAPicture(m_file.tempPath().c_str()))
        return (error = "no picture of the output decodes", false);
    return m_file.commit(m_options.replace, error);
}

} // namespace

bool exportRecording(const char* in, const char* out, double from, double to, std::string& error,
                     const ExportOptions& options)
{
    log::install();
    if (!in || !out || !*out || !std::isfinite(from) || !std::isfinite(to) || (to >= 0 && to <= from)) {
        error = "nothing to export: the part is empty";
        return false;
    }
    // Refused before any reading, not after the whole conversion.
    error = OutputFile::refusal(out, {in});
    if (!error.empty())
        return false;
    try {
        bool reordered = false;
        {
            Exporter exporter(from, to, false, options);
            if (exporter.run(in, out, error)) {
                if (options.start)
                    *options.start = exporter.start();
                return true;
            }
            reordered = exporter.reordered();
        }
        Exporter exporter(from, to, true, options);
        if (!reordered || !exporter.run(in, out, error))
            return false;
        if (options.start)
            *options.start = exporter.start();
        return true;
    } catch (const std::exception& e) {
        error = std::string("export failed: ") + e.what();
        return false;
    }
}

std::string writeFailure(int err, const std::string& what)
{
    if (err == AVERROR(ENOSPC) || err == AVERROR(EDQUOT))
        return "the disk is full: " + what;
    return what + ": " + averror(err);
}

bool exportPart(const PartRequest& request, const ExportOptions& options, PartSink& sink, bool& reordered,
                std::string& error)
{
    reordered = false;
    Exporter exporter(request.from, request.to, request.displayOrder, options, &sink);
    const std::string container = std::string("part.") + request.container;
    if (exporter.run(request.in, container.c_str(), error))
        return true;
    reordered = exporter.reordered();
    return false;
}

} // namespace qn

// Spans of one channel's recordings joined into one file in the recorder's time. Each span is
// exported by the single-file exporter, which knows how the engine times every kind of stream
// and where its keyframes are; its packets are laid straight into the one output at their
// recorder times, with a text track of the recorder's clock, and the manifest that proves
// the result is written beside it.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "burn_time.h"
#include "export_part.h"
#include "manifest.h"
#include "media/av.h"
#include "media/decoder.h"
#include "media/log.h"
#include "media/output_file.h"
#include "media/wallclock.h"
#include "qnevidence.h"

namespace qn {
namespace {

const AVRational kMs{1, 1000};
// Recorder times are whole milliseconds: a picture within half of one of FROM or TO is in.
constexpr double kHalfMs = 0.0005;

// The subtitle encoders take their cues as ASS events under a header of this kind.
constexpr const char* kAssHeader = "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n"
                                   "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                                   "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
                                   "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, "
                                   "MarginV, Encoding\nStyle: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,"
                                   "100,0,0,1,1,0,2,10,10,10,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, "
                                   "MarginL, MarginR, MarginV, Effect, Text\n";

std::string lowerExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The text track: a cue for every second of the recorder's clock that a part covers, saying
// that second, so that any player shows the recorder's time. The cues follow the pictures:
// each is written once a picture at or after its end has come, or its part has ended.
class TimeTrack {
public:
    bool open(AVFormatContext* oc, bool mp4, std::int64_t baseMs, const std::string& out, std::string& error)
    {
        m_out = out;
        const AVCodec* codec = avcodec_find_encoder(mp4 ? AV_CODEC_ID_MOV_TEXT : AV_CODEC_ID_SUBRIP);
        m_enc.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!m_enc)
            return (error = "no encoder for the time track", false);
        const std::size_t size = std::char_traits<char>::length(kAssHeader);
        m_enc->subtitle_header = static_cast<std::uint8_t*>(av_mallocz(size + 1));
        if (!m_enc->subtitle_header)
            throw std::bad_alloc();
        std::copy(kAssHeader, kAssHeader + size, m_enc->subtitle_header);
        m_enc->subtitle_header_size = static_cast<int>(size);
        m_enc->time_base = kMs;
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        m_st = avformat_new_stream(oc, nullptr);
        if (!m_st)
            throw std::bad_alloc();
        if (avcodec_open2(m_enc.get(), codec, nullptr) < 0 || avcodec_parameters_from_context(m_st->codecpar, m_enc.get()) < 0)
            return (error = "the time track does not open", false);
        m_st->time_base = kMs;
        // Shown unless the viewer turns it off: the recorder's time is what the export is for.
        m_st->disposition = AV_DISPOSITION_DEFAULT;
        av_dict_set(&m_st->metadata, "title", "Recorder time", 0);
        m_oc = oc;
        m_base = baseMs;
        return true;
    }

    // A part begins: its first cue starts at its first picture.
    void beginPart() { m_next = -1; }

    // A picture at output ms `t`: the cues that end at or before it are written, the first
    // of the part starting at its first picture.
    bool until(std::int64_t t, std::string& error)
    {
        if (m_next < 0)
            m_next = t;
        for (std::int64_t second = nextSecond(); second <= t; second = nextSecond()) {
            if (!cue(m_next, second, m_base + m_next, false, error))
                return false;
            m_next = second;
        }
        return true;
    }

    // The part's pictures end at output ms `end`: its last cue ends there.
    bool finishPart(std::int64_t end, std::string& error)
    {
        if (m_next < 0)
            return true;
        if (!until(end, error))
            return false;
        return m_next >= end || cue(m_next, end, m_base + m_next, false, error);
    }

    // A summary's picture, shown at output ms `t`: the cue of the one before ends there.
    bool picture(std::int64_t t, std::int64_t recorderMs, std::string& error)
    {
        if (m_shown >= 0 && !cue(m_shown, std::max(t, m_shown + 1), m_shownClock, true, error))
            return false;
        m_shown = t;
        m_shownClock = recorderMs;
        return true;
    }

    // A summary's part ends at output ms `end`: so does the cue of its last picture.
    bool endPictures(std::int64_t end, std::string& error)
    {
        if (m_shown < 0)
            return true;
        const std::int64_t start = std::exchange(m_shown, -1);
        return cue(start, std::max(end, start + 1), m_shownClock, true, error);
    }

private:
    // Output ms of the recorder's next whole second after m_next.
    std::int64_t nextSecond() const { return (floorDiv(m_base + m_next, 1000) + 1) * 1000 - m_base; }

    // A cue over output ms [start, end) that shows the recorder time `clockMs`.
    bool cue(std::int64_t start, std::int64_t end, std::int64_t clockMs, bool millis, std::string& error)
    {
        const std::string when = manifest::recorderTime(clockMs, millis);
        std::string event = "0,0,Default,,0,0,0,," + when;
        AVSubtitleRect rect{};
        rect.type = SUBTITLE_ASS;
        rect.ass = event.data();
        AVSubtitleRect* rects[] = {&rect};
        AVSubtitle sub{};
        sub.num_rects = 1;
        sub.rects = rects;
        sub.end_display_time = static_cast<std::uint32_t>(end - start);
        std::uint8_t text[512];
        const int size = avcodec_encode_subtitle(m_enc.get(), text, sizeof text, &sub);
        av::PacketPtr pkt = av::makePacket();
        if (size < 0 || av_new_packet(pkt.get(), size) < 0)
            return (error = "cannot make the time track's cue of " + when, false);
        std::copy(text, text + size, pkt->data);
        pkt->pts = pkt->dts = start;
        pkt->duration = end - start;
        pkt->flags |= AV_PKT_FLAG_KEY;
        pkt->stream_index = m_st->index;
        av_packet_rescale_ts(pkt.get(), kMs, m_st->time_base);
        const int err = av_interleaved_write_frame(m_oc, pkt.get());
        return err >= 0 || (error = writeFailure(err, "cannot write the time track of " + m_out), false);
    }

    av::CodecPtr m_enc;
    AVFormatContext* m_oc = nullptr;
    AVStream* m_st = nullptr;
    std::int64_t m_base = 0;  // recorder ms at output time 0
    std::int64_t m_next = -1;  // where the next cue starts; below 0 before a part's first picture
    std::int64_t m_shown = -1, m_shownClock = 0;  // a summary's last picture, whose cue is not yet written
    std::string m_out;         // the export, for what is said of it
};

// The part being laid into the output: its streams as the exporter gives them.
struct Part {
    std::size_t index = 0;
    const AVStream* video = nullptr;
    const AVStream* sound = nullptr;
    double keyframe = 0;        // media time of its first picture in the recording
    std::int64_t offsetMs = 0;  // output ms of the part's time 0
    // A summary's: recorder ms of the part's time 0, where its pictures are decoded (unique
    // over the export), its first picture of the span in ms of the part, and the span's
    // pictures read and kept.
    std::int64_t clockMs = 0, decodeOffsetMs = 0, firstMs = -1;
    std::int64_t read = 0, kept = 0;
};

// An output stream that takes the packets of `from` as they are.
AVStream* copyStream(AVFormatContext* oc, const AVStream* from)
{
    AVStream* st = avformat_new_stream(oc, nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, from->codecpar) < 0)
        throw std::bad_alloc();
    st->codecpar->codec_tag = 0;
    st->time_base = from->time_base;
    st->avg_frame_rate = from->avg_frame_rate;
    return st;
}

bool sameVideo(const AVCodecParameters* a, const AVCodecParameters* b)
{
    return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
           a->extradata_size == b->extradata_size &&
           std::equal(a->extradata, a->extradata + a->extradata_size, b->extradata);
}

bool sameSound(const AVCodecParameters* a, const AVCodecParameters* b)
{
    return a->codec_id == b->codec_id && a->sample_rate == b->sample_rate &&
           a->ch_layout.nb_channels == b->ch_layout.nb_channels;
}

class SpanExporter {
public:
    // `ordered`: the recordings found to need their display order learnt first.
    SpanExporter(const std::vector<ExportSpan>& spans, std::string out, const SpanExportOptions& options,
                 const std::set<std::string>& ordered)
        : m_spans(spans), m_out(std::move(out)), m_options(options), m_ordered(ordered)
    {
    }
    // A failed export does not wait for the sources' hashes, or the reading of its output, to finish.
    ~SpanExporter()
    {
        m_stop.store(true, std::memory_order_relaxed);
        m_growing.finish();
    }
    SpanExporter(const SpanExporter&) = delete;
    SpanExporter& operator=(const SpanExporter&) = delete;
    bool run(std::string& error);
    // After a failed run: the recording whose pictures came reordered, to be exported again
    // in display order; empty for any other failure.
    const std::string& reordered() const { return m_reordered; }

private:
    bool check(std::string& error);
    bool exportSpan(std::size_t i, std::string& error);
    bool beginPart(const AVFormatContext& streams, double keyframe, std::string& error);
    bool openOutput(std::string& error);
    bool writePacket(AVPacket* pkt, std::string& error);
    bool summaryPicture(AVPacket* pkt, const AVStream* from, std::string& error);
    bool finish(std::string& error);
    void progress(double done) const
    {
        if (m_options.progress)
            m_options.progress(done);
    }
    bool cancelled(std::string& error) const
    {
        return m_options.cancel && m_options.cancel->load(std::memory_order_relaxed) && (error = "cancelled", true);
    }

    const std::vector<ExportSpan>& m_spans;
    const std::string m_out;
    const SpanExportOptions& m_options;
    const std::set<std::string>& m_ordered;
    std::string m_reordered;
    std::vector<std::string> m_inputs;  // the recordings, which nothing written may be
    OutputFile m_media;                 // the export until it is whole
    OutputFile m_manifest;              // and its manifest and signature, all named at once
    OutputFile m_signature;
    std::string m_ext;
    Part m_part;                    // the one being laid in
    av::ParametersPtr m_videoPar;   // the first part's recorded video: every part's must be the same
    std::int64_t m_baseMs = 0;      // recorder ms of the first picture
    std::int64_t m_videoEnd = 0;    // output ms where the pictures so far end
    std::int64_t m_decodeEnd = 0;   // a summary's: where the pictures so far end as decoded
    std::int64_t m_firstShownMs = -1;  // a summary's: recorder ms of its first picture
    av::OutputPtr m_oc;
    AVStream* m_video = nullptr;
    AVStream* m_sound = nullptr;
    std::unique_ptr<TimeBurner> m_burner;  // with burnTime; uses m_oc
    TimeTrack m_time;
    manifest::Record m_record;
    std::atomic<bool> m_stop{false};  // ends the sources' hashing and the output's reading early
    std::future<std::vector<manifest::SourceRecord>> m_sourceDigests;  // waited for when destroyed
    // A Matroska output's pictures are hashed as it is written, on a thread of their own.
    manifest::GrowingFile m_growing;
    manifest::FrameHashes m_followedFrames, m_followedCues;
    std::string m_followError;
    std::future<bool> m_followed;  // waited for when destroyed, before what it uses goes
};

bool SpanExporter::check(std::string& error)
{
    m_ext = lowerExtension(m_out);
    if (m_ext != ".mkv" && m_ext != ".mp4")
        return (error = "the output must end in .mkv or .mp4", false);
    if (m_spans.empty())
        return (error = "nothing to export: no span", false);
    for (std::size_t i = 0; i < m_spans.size(); ++i) {
        const ExportSpan& s = m_spans[i];
        if (!(s.from >= 0) || (s.to >= 0 && s.to < s.from))
            return (error = "nothing to export: span " + std::to_string(i + 1) + " is empty", false);
        if (i > 0 && s.recordedMs < m_spans[i - 1].recordedMs)
            return (error = "the spans are not in the order of the recorder's clock", false);
        if (s.speed < 1 || (s.speed > 1 && !m_options.summary))
            return (error = "span " + std::to_string(i + 1) + ": a speed other than 1 is a summary's", false);
    }
    const std::string manifestPath = manifest::pathFor(m_out);
    std::error_code ec;
    for (const std::string& path : {m_out, manifestPath, manifest::signaturePathFor(m_out)})
        if (!m_options.force && std::filesystem::exists(path, ec))
            return (error = path + " exists: force replaces it", false);
    for (const MaskRect& k : m_options.masks)
        if (k.x < 0 || k.y < 0 || k.width <= 0 || k.height <= 0)
            return (error = "a mask must lie in the picture and have a size", false);
    // Every file written here must be none of the recordings, whatever its name.
    const std::string written[] = {m_out, manifestPath, manifest::signaturePathFor(m_out)};
    for (const ExportSpan& s : m_spans) {
        m_inputs.push_back(s.file);
        struct stat in {};
        if (::stat(s.file.c_str(), &in) != 0)
            return (error = "cannot open " + s.file, false);
        for (const std::string& w : written) {
            struct stat o {};
            if (::stat(w.c_str(), &o) == 0 && o.st_dev == in.st_dev && o.st_ino == in.st_ino)
                return (error = "the output " + w + " is the recording " + s.file, false);
        }
    }
    return true;
}

// The span exported by the single-file exporter, its packets laid into the output as they come.
bool SpanExporter::exportSpan(std::size_t i, std::string& error)
{
    const ExportSpan& s = m_spans[i];
    m_part = {};
    m_part.index = i;
    ExportOptions options;
    options.cancel = m_options.cancel;
    // Within a span of known length, the progress follows its media time.
    if (s.to >= 0)
        options.progress = [this, i, &s](double t) {
            const double within = std::clamp((t - s.from) / (s.to - s.from), 0.0, 1.0);
            progress(0.9 * (static_cast<double>(i) + within) / static_cast<double>(m_spans.size()));
        };
    PartSink sink;
    sink.begin = [this](const AVFormatContext& streams, double keyframe, std::string& why) {
        return beginPart(streams, keyframe, why);
    };
    sink.write = [this](AVPacket* pkt, std::string& why) { return writePacket(pkt, why); };
    PartRequest request;
    request.in = s.file.c_str();
    request.container = m_ext == ".mp4" ? "mp4" : "mkv";
    request.from = s.from + kHalfMs;
    request.to = s.to < 0 ? -1 : s.to + kHalfMs;
    request.displayOrder = m_ordered.count(s.file) > 0;
    bool reordered = false;
    std::string why;
    if (!exportPart(request, options, sink, reordered, why)) {
        if (reordered)
            m_reordered = s.file;
        // A full disk is no fault of the span's.
        error = why.rfind("the disk is full", 0) == 0 ? why : "span " + std::to_string(i + 1) + " (" + s.file + "): " + why;
        return false;
    }
    if (m_burner && !m_burner->endPart(error))
        return false;
    return m_options.summary ? m_time.endPictures(m_videoEnd, error) : m_time.finishPart(m_videoEnd, error);
}

// The part's first picture is known: the output opens with the first part's streams, and
// every part takes its place at its recorder time.
bool SpanExporter::beginPart(const AVFormatContext& streams, double keyframe, std::string& error)
{
    const ExportSpan& s = m_spans[m_part.index];
    for (unsigned k = 0; k < streams.nb_streams; ++k) {
        const AVStream* st = streams.streams[k];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !m_part.video)
            m_part.video = st;
        else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !m_part.sound)
            m_part.sound = st;
    }
    if (!m_part.video)
        return (error = "no picture", false);
    m_part.keyframe = keyframe;
    const std::int64_t clockOfKeyframe = s.recordedMs - std::llround((s.from - keyframe) * 1000);
    if (!m_oc) {
        m_baseMs = clockOfKeyframe;
        if (!openOutput(error))
            return false;
    } else if (!sameVideo(m_part.video->codecpar, m_videoPar.get())) {
        return (error = "differs from the first in its video's codec, size or parameter sets: export them apart", false);
    }
    if (m_sound && m_part.sound && !sameSound(m_part.sound->codecpar, m_sound->codecpar))
        return (error = "differs from the first in its sound", false);
    // A summary's spans follow each other without their gaps.
    m_part.offsetMs = m_part.index == 0 ? 0 : m_options.summary ? m_videoEnd : std::max(clockOfKeyframe - m_baseMs, m_videoEnd);
    m_part.clockMs = clockOfKeyframe;
    m_part.decodeOffsetMs = m_decodeEnd;
    m_time.beginPart();
    return true;
}

bool SpanExporter::openOutput(std::string& error)
{
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, m_ext == ".mp4" ? "mp4" : "matroska", nullptr) < 0)
        throw std::bad_alloc();
    m_oc.reset(oc);
    const AVStream* video = m_part.video;
    m_videoPar = av::makeParameters();
    if (avcodec_parameters_copy(m_videoPar.get(), video->codecpar) < 0)
        throw std::bad_alloc();
    if (m_options.burnTime || !m_options.masks.empty() || m_options.summary) {
        m_video = avformat_new_stream(oc, nullptr);
        if (!m_video)
            throw std::bad_alloc();
        m_burner = std::make_unique<TimeBurner>();
        if (!m_burner->open(video->codecpar, video->avg_frame_rate, oc, m_video, m_baseMs, m_options.burnTime,
                            m_options.masks, error))
            return false;
        m_burner->shown = [this](std::int64_t outMs, std::int64_t recorderMs, std::string& why) {
            if (m_firstShownMs < 0)
                m_firstShownMs = recorderMs;
            return m_time.picture(outMs, recorderMs, why);
        };
    } else {
        m_video = copyStream(oc, video);
    }
    if (m_part.sound)
        m_sound = copyStream(oc, m_part.sound);
    if (!m_time.open(oc, m_ext == ".mp4", m_baseMs, m_out, error))
        return false;
    const ExportSpan& last = m_spans.back();
    // The recorder's clock has no zone: UTC comes only from the zone given or assumed for it.
    auto tag = [&](const char* key, const std::string& value) {
        av_dict_set(&oc->metadata, key, value.c_str(), 0);
        m_record.tags.emplace_back(key, value);
    };
    if (!m_options.zone.empty())
        tag("creation_time", wallclock::format(m_baseMs - m_options.clockOffsetMs - m_options.utcOffsetMs));
    tag("recorded_from", manifest::recorderTime(m_spans.front().recordedMs));
    if (last.to >= 0)
        tag("recorded_to", manifest::recorderTime(last.recordedMs + std::llround((last.to - last.from) * 1000)));
    if (!m_options.channel.empty())
        tag("channel", m_options.channel);
    // A working copy says so in itself, with the master it was made from.
    if (!m_options.masks.empty() || m_options.summary)
        tag("export_kind", "working copy");
    if (m_options.summary)
        tag("summary", "still stretches sped up, motion at its own speed: see the manifest's spans");
    if (!m_options.masks.empty()) {
        tag("master_file", m_options.masterFile);
        tag("master_sha256", m_options.masterSha256);
    }
    if (!m_media.create(m_out, m_inputs, error))
        return false;
    int err = avio_open(&oc->pb, m_media.tempPath().c_str(), AVIO_FLAG_WRITE);
    if (err < 0)
        return (error = writeFailure(err, "cannot write " + m_out), false);
    AVDictionary* options = nullptr;
    // MP4 keeps tags of its own names only with this flag.
    if (m_ext == ".mp4")
        av_dict_set(&options, "movflags", "+use_metadata_tags", 0);
    // Matroska's CRC-32 of every cluster cost a third of the joining; the manifest's SHA-256 of
    // the file and of every picture proves far more.
    else
        av_dict_set(&options, "write_crc32", "0", 0);
    err = avformat_write_header(oc, &options);
    av_dict_free(&options);
    if (err < 0)
        return (error = writeFailure(err, "cannot start " + m_out), false);
    // Matroska's clusters are appended whole and only its head is patched at the end: its
    // pictures can be read back while it grows.
    if (m_ext == ".mkv") {
        avio_flush(oc->pb);
        m_followed = std::async(std::launch::async, [this, part = m_media.tempPath()] {
            try {
                return manifest::frameHashesGrowing(part, m_growing, m_followedFrames, &m_followedCues, m_stop,
                                                    m_followError);
            } catch (const std::exception& e) {
                m_followError = e.what();
                return false;
            }
        });
    }
    return true;
}

// A packet of the part, timed from the part's start, goes to its place in the output.
bool SpanExporter::writePacket(AVPacket* pkt, std::string& error)
{
    if (cancelled(error))
        return false;
    const bool video = pkt->stream_index == m_part.video->index;
    const AVStream* from = video ? m_part.video : m_part.sound && pkt->stream_index == m_part.sound->index ? m_part.sound : nullptr;
    AVStream* out = video ? m_video : m_sound;
    if (!from || !out || pkt->pts == AV_NOPTS_VALUE)
        return true;
    if (video && m_options.summary)
        return summaryPicture(pkt, from, error);
    if (video) {
        const std::int64_t ms = av_rescale_q(pkt->pts, from->time_base, kMs) + m_part.offsetMs;
        if (!m_time.until(ms, error))
            return false;
        m_videoEnd = std::max(m_videoEnd, av_rescale_q(pkt->pts + pkt->duration, from->time_base, kMs) + m_part.offsetMs);
        if (m_burner) {
            av_packet_rescale_ts(pkt, from->time_base, kMs);
            pkt->pts += m_part.offsetMs;
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts += m_part.offsetMs;
            return m_burner->add(pkt, error);
        }
    }
    // Timed in the output's base before the part's place is added, so that no place is
    // rounded to the steps of a coarser base (a raw stream's is its picture rate).
    av_packet_rescale_ts(pkt, from->time_base, out->time_base);
    const std::int64_t shift = av_rescale_q(m_part.offsetMs, kMs, out->time_base);
    pkt->pts += shift;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += shift;
    pkt->stream_index = out->index;
    pkt->pos = -1;
    const int err = av_interleaved_write_frame(m_oc.get(), pkt);
    m_growing.wrote();
    return err >= 0 || (error = writeFailure(err, "cannot write " + m_out), false);
}

// A summary's picture: every one is decoded, at a time of its own; those of the span kept at
// its speed go out after what went before, the span's first at the span's place.
bool SpanExporter::summaryPicture(AVPacket* pkt, const AVStream* from, std::string& error)
{
    const ExportSpan& s = m_spans[m_part.index];
    av_packet_rescale_ts(pkt, from->time_base, kMs);
    const std::int64_t p = pkt->pts;
    std::int64_t duration = pkt->duration;
    if (duration <= 0)
        duration = from->avg_frame_rate.num > 0 ? std::llround(1000 / av_q2d(from->avg_frame_rate)) : 1;
    pkt->pts += m_part.decodeOffsetMs;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += m_part.decodeOffsetMs;
    m_decodeEnd = std::max(m_decodeEnd, pkt->pts + duration);
    // A picture before the span's `from` is only decoded, for those after it.
    const bool within = m_part.keyframe + static_cast<double>(p) / 1000 >= s.from - kHalfMs;
    if (within && m_part.read++ % s.speed == 0) {
        if (m_part.firstMs < 0)
            m_part.firstMs = p;
        ++m_part.kept;
        const std::int64_t outMs = m_part.offsetMs + std::max<std::int64_t>(0, p - m_part.firstMs) / s.speed;
        m_burner->retime(pkt->pts, outMs, m_part.clockMs + p);
        m_videoEnd = std::max(m_videoEnd, outMs + duration);
    }
    return m_burner->add(pkt, error);
}

bool SpanExporter::finish(std::string& error)
{
    if (m_burner && !m_burner->finish(error))
        return false;
    int err = av_write_trailer(m_oc.get());
    if (err >= 0)
        err = avio_closep(&m_oc->pb);
    m_growing.finish();
    if (err < 0)
        return (error = writeFailure(err, "cannot finish " + m_out), false);
    m_oc.reset();
    const std::string& part = m_media.tempPath();
    // What the player would not open is no export.
    if (!decodesAPicture(part.c_str()))
        return (error = "no picture of " + part + " decodes", false);
    // The whole file's hash on a second thread; the pictures' were read as it grew, where the
    // stream's header lines of the whole file say the same, else they are read here.
    auto fileDigest = std::async(std::launch::async, [&] {
        manifest::FileDigest d;
        return manifest::digestFile(part, d) ? std::optional(d) : std::nullopt;
    });
    // On disk while it is hashed, rather than after.
    auto synced = std::async(std::launch::async, [this] { return m_media.sync(); });
    manifest::FrameHashes headers, cueHeaders;
    if (m_followed.valid() && m_followed.get() && manifest::frameHeaders(part, headers, &cueHeaders, error) &&
        headers.header == m_followedFrames.header && cueHeaders.header == m_followedCues.header) {
        m_record.frames = std::move(m_followedFrames);
        m_record.cues = std::move(m_followedCues);
    } else if (!manifest::frameHashes(part, m_record.frames, error, &m_record.cues)) {
        return false;
    }
    const std::optional<manifest::FileDigest> digest = fileDigest.get();
    if (!digest)
        return (error = "cannot read " + part, false);
    m_record.digest = *digest;
    if (const std::string failed = synced.get(); !failed.empty())
        return (error = failed, false);
    m_record.sources = m_sourceDigests.get();
    for (const manifest::SourceRecord& s : m_record.sources)
        if (s.digest.sha256.empty())
            return (error = "cannot read " + s.path + " to its end", false);
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < m_spans.size() && i < m_record.spans.size(); ++i) {
        const manifest::SourceRecord& source = m_record.sources.at(m_record.spans[i].source);
        if (!m_spans[i].sha256.empty() && source.digest.sha256 != m_spans[i].sha256 &&
            std::find(changed.begin(), changed.end(), source.path) == changed.end())
            changed.push_back(source.path);
    }
    if (!changed.empty()) {
        if (m_options.changedSources)
            *m_options.changedSources = changed;
        return (error = changed.front() + " is not the file its times were read from (its SHA-256 changed)", false);
    }
    progress(0.99);
    if (!m_manifest.create(manifest::pathFor(m_out), m_inputs, error) ||
        !m_signature.create(manifest::signaturePathFor(m_out), m_inputs, error) ||
        !manifest::writeSigned(m_record, m_options.keyPath, m_manifest, m_signature, error) ||
        !OutputFile::commitTogether({&m_media, &m_manifest, &m_signature}, m_options.force, error, m_options.transaction))
        return false;
    if (m_options.sha256)
        *m_options.sha256 = m_record.digest.sha256;
    progress(1);
    return true;
}

bool SpanExporter::run(std::string& error)
{
    if (!check(error))
        return false;
    // The sources' hashes are read beside the export, on a thread of their own.
    std::map<std::string, std::size_t> sourceIndex;
    std::vector<std::string> sources;
    for (const ExportSpan& s : m_spans) {
        const std::string path = std::filesystem::absolute(s.file).lexically_normal().string();
        if (sourceIndex.emplace(path, sources.size()).second)
            sources.push_back(path);
    }
    m_sourceDigests = std::async(std::launch::async, [sources, stop = &m_stop] {
        std::vector<manifest::SourceRecord> records;
        for (const std::string& path : sources) {
            manifest::SourceRecord& r = records.emplace_back();
            r.path = path;
            if (!manifest::digestFile(path, r.digest, stop))
                r.digest.sha256.clear();
        }
        return records;
    });
    for (std::size_t i = 0; i < m_spans.size(); ++i) {
        const ExportSpan& s = m_spans[i];
        if (!exportSpan(i, error))
            return false;
        manifest::SpanRecord& r = m_record.spans.emplace_back();
        r.source = sourceIndex.at(std::filesystem::absolute(s.file).lexically_normal().string());
        r.mediaFrom = s.from;
        r.mediaTo = s.to;
        r.keyframe = m_part.keyframe;
        r.recordedFrom = s.recordedMs;
        r.recordedTo = s.to >= 0 ? s.recordedMs + std::llround((s.to - s.from) * 1000) : -1;
        r.outputMs = m_part.offsetMs;
        r.setAside = s.setAside;
        if (m_options.summary) {
            r.speed = s.speed;
            r.sourcePictures = m_part.read;
            r.keptPictures = m_part.kept;
        }
        progress(0.9 * static_cast<double>(i + 1) / static_cast<double>(m_spans.size()));
        if (cancelled(error))
            return false;
    }
    m_record.tool = m_options.tool;
    m_record.burnedTime = m_options.burnTime;
    m_record.clockOffsetMs = m_options.clockOffsetMs;
    m_record.zone = m_options.zone;
    m_record.zoneAssumed = m_options.zoneAssumed;
    m_record.utcOffsetMs = m_options.utcOffsetMs;
    m_record.caseId = m_options.caseId;
    m_record.note = m_options.note;
    m_record.auditLog = m_options.auditLog;
    m_record.masks = m_options.masks;
    m_record.masterFile = m_options.masterFile;
    m_record.masterSha256 = m_options.masterSha256;
    m_record.summary = m_options.summary;
    m_record.channel = m_options.channel;
    m_record.file = std::filesystem::path(m_out).filename().string();
    m_record.firstPictureMs = m_options.summary && m_firstShownMs >= 0 ? m_firstShownMs : m_baseMs;
    m_record.recordedFrom = m_spans.front().recordedMs;
    m_record.recordedTo = m_record.spans.back().recordedTo >= 0 ? m_record.spans.back().recordedTo : m_baseMs + m_videoEnd;
    return finish(error);
}

} // namespace

bool exportSpans(const std::vector<ExportSpan>& spans, const char* out, const SpanExportOptions& options,
                 std::string& error)
{
    log::install();
    if (!out || !*out)
        return (error = "no output named", false);
    try {
        // A raw recording whose pictures turn out to come reordered is timed by a decoding
        // pass, and the export starts again: what went out before cannot be taken back.
        std::set<std::string> ordered;
        for (;;) {
            SpanExporter exporter(spans, out, options, ordered);
            if (exporter.run(error))
                return true;
            if (exporter.reordered().empty() || !ordered.insert(exporter.reordered()).second)
                return false;
        }
    } catch (const std::exception& e) {
        error = std::string("export failed: ") + e.what();
        return false;
    }
}

} // namespace qn

// verifyExport's check of the recorder times an export states for its pictures against the
// pictures' own clock. The export keeps none of that clock (the recorder's framing stays
// behind, a container's creation time gives only a start), so the clock is read from the
// sources: their index kept elsewhere, or the source files themselves.
#include "manifest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "media/av.h"
#include "media/wallclock.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace qn::manifest {
namespace {

constexpr AVRational kMs{1, 1000};

struct Cue {
    std::int64_t from = 0, to = 0;  // output ms
    std::optional<std::int64_t> says;
    bool millis = false;  // it gives the time to the millisecond, else the second
};

// The text of a time track's cue as the export writes it: SubRip text in Matroska, a 16-bit
// length and the text in MP4.
std::optional<std::int64_t> cueTime(const AVPacket& p, AVCodecID codec, bool& millis)
{
    std::string text(reinterpret_cast<const char*>(p.data), static_cast<std::size_t>(p.size));
    if (codec == AV_CODEC_ID_MOV_TEXT)
        text = p.size >= 2 ? text.substr(2, static_cast<std::size_t>((p.data[0] << 8) | p.data[1])) : std::string();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    millis = text.size() > 19;
    std::int64_t ms = 0;
    return wallclock::parse(text.c_str(), ms) ? std::optional(ms) : std::nullopt;
}

// The export's pictures' output ms, in order, and its time track's cues.
bool readExport(const std::string& path, std::vector<std::int64_t>& pictures, std::vector<Cue>& cues)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return false;
    av::FormatPtr in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0)
        return false;
    const int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int text = av_find_best_stream(in.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    if (video < 0)
        return false;
    av::PacketPtr p = av::makePacket();
    while (av_read_frame(in.get(), p.get()) >= 0) {
        const AVStream* st = in->streams[p->stream_index];
        const std::int64_t at = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (p->stream_index == video && at != AV_NOPTS_VALUE) {
            pictures.push_back(av_rescale_q(at, st->time_base, kMs));
        } else if (p->stream_index == text && at != AV_NOPTS_VALUE) {
            Cue c;
            c.from = av_rescale_q(at, st->time_base, kMs);
            c.to = c.from + av_rescale_q(p->duration, st->time_base, kMs);
            c.says = cueTime(*p, st->codecpar->codec_id, c.millis);
            cues.push_back(c);
        }
        av_packet_unref(p.get());
    }
    std::sort(pictures.begin(), pictures.end());
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.from < b.from; });
    return true;
}

// The recorder's own time of picture `n` of the source (counted from 0 as playback counts):
// its run's keyframe at or before it plus the media time since; none outside the index.
std::optional<std::int64_t> ownClock(const FileIndex& index, long long n)
{
    if (index.fps <= 0)
        return std::nullopt;
    for (const ClockSegment& g : index.segments) {
        if (n < g.firstPicture || n >= g.firstPicture + g.pictures)
            continue;
        const double media = g.fromSeconds + static_cast<double>(n - g.firstPicture) / index.fps;
        const double slack = 0.25 / index.fps;
        // The keyframes are in media order.
        const auto after = std::upper_bound(index.keyframes.begin(), index.keyframes.end(), media + slack,
                                            [](double t, const IndexedKeyframe& k) { return t < k.seconds; });
        if (after != index.keyframes.begin() && std::prev(after)->seconds >= g.fromSeconds - slack)
            return std::prev(after)->ms + std::llround((media - std::prev(after)->seconds) * 1000);
        return g.startMs + std::llround((media - g.fromSeconds) * 1000);
    }
    return std::nullopt;
}

std::string atOutput(std::int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

} // namespace

std::optional<bool> checkRecorderTimes(const std::string& path, const Json& m, const std::vector<bool>& sourceAgrees,
                                       const SourceClocks* clocks, std::vector<std::string>& report)
{
    const Json& e = m.at("export");
    const Json& spans = m.at("spans");
    const Json& sources = m.at("sources");
    for (const Json& s : spans)
        if (s.contains("summary"))
            return (report.push_back("recorder times: a summary's pictures are not checked against their sources"),
                    std::nullopt);
    std::int64_t first = 0;
    if (!wallclock::parse(e.at("first_picture").get<std::string>().c_str(), first))
        return (report.push_back("recorder times: the manifest's first picture has no time"), false);
    const std::int64_t offset = e.value("clock_offset_ms", std::int64_t{0});
    std::vector<std::int64_t> pictures;
    std::vector<Cue> cues;
    if (!readExport(path, pictures, cues))
        return (report.push_back("recorder times: the export's pictures cannot be read"), false);

    // Each span's source index, read where the caller keeps it, else from the file.
    std::vector<std::optional<FileIndex>> indexes(sources.size());
    bool fromKept = false, fromFiles = false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (i >= sourceAgrees.size() || !sourceAgrees[i])
            continue;
        const std::string source = sources[i].at("path").get<std::string>();
        if (clocks && clocks->stored)
            indexes[i] = clocks->stored(source);
        if (indexes[i]) {
            fromKept = true;
            continue;
        }
        FileIndex read = indexFile(source.c_str());
        if (read.error.empty() && read.clock != ClockKind::None) {
            indexes[i] = std::move(read);
            fromFiles = true;
        }
    }

    std::size_t picture = 0, checked = 0, wrong = 0;
    std::string firstWrong;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Json& s = spans[i];
        const std::int64_t from = s.at("output_ms").get<std::int64_t>();
        const std::int64_t to = i + 1 < spans.size() ? spans[i + 1].at("output_ms").get<std::int64_t>() : INT64_MAX;
        const std::size_t source = s.at("source").get<std::size_t>();
        const std::optional<FileIndex>& index = source < indexes.size() ? indexes[source] : std::nullopt;
        const long long firstOfSpan = index ? std::llround(s.at("keyframe").get<double>() * index->fps) : 0;
        for (long long k = 0; picture < pictures.size() && pictures[picture] < to; ++picture, ++k) {
            if (!index || pictures[picture] < from)
                continue;
            const std::optional<std::int64_t> own = ownClock(*index, firstOfSpan + k);
            if (!own)
                continue;
            ++checked;
            const std::int64_t ms = pictures[picture];
            const std::int64_t stated = first + ms - offset;  // as its timestamp gives it
            auto cue = std::upper_bound(cues.begin(), cues.end(), ms, [](std::int64_t t, const Cue& c) { return t < c.from; });
            cue = cue != cues.begin() && ms < std::prev(cue)->to ? std::prev(cue) : cues.end();
            const double grace = 500.0 / index->fps;  // half a picture: timestamps are whole ms
            bool agrees = std::abs(stated - *own) <= grace;
            std::string track = "no cue";
            if (cue != cues.end() && cue->says) {
                const std::int64_t says = *cue->says - offset;
                track = recorderTime(*cue->says, cue->millis);
                // A cue stands for the whole second it names (a millisecond's grace for rounding).
                agrees = agrees && (cue->millis ? std::abs(says - *own) <= grace
                                                : (says / 1000 == (*own - 1) / 1000 || says / 1000 == (*own + 1) / 1000));
            } else {
                agrees = false;
            }
            if (agrees)
                continue;
            if (wrong++ == 0)
                firstWrong = "picture " + std::to_string(picture + 1) + " (at " + atOutput(ms) + " of the export) is stated as " +
                             recorderTime(stated + offset) + " (its time track says " + track + "), its own clock says " +
                             recorderTime(*own + offset);
        }
    }
    const std::string whence = fromKept ? "read from " + (clocks ? clocks->what : std::string("their index")) +
                                              (fromFiles ? " and from the source files" : "")
                                        : "read from the source files";
    if (checked == 0)
        return (report.push_back("recorder times: the export keeps no clock of its pictures and no source's clock "
                                 "could be read: not checked"),
                std::nullopt);
    if (wrong > 0) {
        report.push_back("recorder times: DO NOT AGREE with the pictures' own clock (" + whence + "): " + firstWrong +
                         (wrong > 1 ? "; " + std::to_string(wrong - 1) + " more" : ""));
        return false;
    }
    report.push_back("recorder times: " + std::to_string(checked) + " of " + std::to_string(pictures.size()) +
                     " pictures stated at their own clock, by their timestamps and the time track (the export keeps "
                     "no clock of its pictures: " + whence + ")");
    return true;
}

} // namespace qn::manifest

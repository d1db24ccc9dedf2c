// Spans from the catalogue's rows, and the names exports take.
#include "catalogue/Range.h"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "qnsign.h"

namespace orvane::catalogue {

std::vector<qn::ExportSpan> spansOf(Catalogue& catalogue, const std::string& channel, std::int64_t fromMs,
                                    std::int64_t toMs)
{
    std::vector<Recording> recordings;
    for (Recording& r : catalogue.footage().recordings(channel, fromMs, toMs + 1))
        if (r.startMs && r.endMs)
            recordings.push_back(std::move(r));
    // Copies, re-exports and damaged copies of one stretch lie over each other: each moment
    // comes from one of them, the longest that holds it (an undamaged copy is the longer).
    std::vector<std::size_t> byLength(recordings.size());
    std::iota(byLength.begin(), byLength.end(), 0);
    // Of equally long ones, the first by path: the same choice every time.
    std::sort(byLength.begin(), byLength.end(), [&](std::size_t a, std::size_t b) {
        const Recording &ra = recordings[a], &rb = recordings[b];
        const std::int64_t la = *ra.endMs - *ra.startMs, lb = *rb.endMs - *rb.startMs;
        if (la != lb)
            return la > lb;
        return ra.path != rb.path ? ra.path < rb.path : ra.fromSeconds < rb.fromSeconds;
    });
    struct Piece {
        std::size_t recording;
        std::int64_t from, to;  // [from, to) of the catalogue's time
    };
    std::vector<Piece> pieces;  // apart from each other
    for (const std::size_t i : byLength) {
        std::vector<Piece> free{{i, std::max(*recordings[i].startMs, fromMs), std::min(*recordings[i].endMs, toMs + 1)}};
        for (const Piece& taken : pieces) {
            std::vector<Piece> left;
            for (const Piece& p : free) {
                if (p.from < taken.from)
                    left.push_back({i, p.from, std::min(p.to, taken.from)});
                if (p.to > taken.to)
                    left.push_back({i, std::max(p.from, taken.to), p.to});
            }
            free = std::move(left);
        }
        for (const Piece& p : free)
            if (p.to > p.from)
                pieces.push_back(p);
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.from < b.from; });
    // A recording taken over within its stretch starts on a keyframe: there the one before
    // hands over, so that no picture before it comes twice and pushes the rest late.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        Piece& p = pieces[i];
        Piece& before = pieces[i - 1];
        const Recording& r = recordings[p.recording];
        if (before.to != p.from || before.recording == p.recording || p.from <= *r.startMs)
            continue;
        const std::optional<std::int64_t> key = catalogue.footage().keyframeAtOrBefore(r, p.from);
        if (key && *key > before.from && *key >= *r.startMs)
            before.to = p.from = *key;
    }

    std::vector<qn::ExportSpan> spans;
    for (const Piece& p : pieces) {
        const Recording& r = recordings[p.recording];
        qn::ExportSpan& s = spans.emplace_back();
        s.file = r.path;
        s.sha256 = catalogue.indexer().wholeHash(r.path);
        s.recordedMs = p.from;
        s.from = p.from > *r.startMs ? catalogue.footage().secondsAt(r, p.from).value_or(r.fromSeconds) : r.fromSeconds;
        // A run that ends before its file does ends with its last picture, not the next run's first.
        if (p.to < *r.endMs)
            s.to = std::max(s.from, catalogue.footage().secondsAt(r, p.to - 1).value_or(0));
        else if (r.toSeconds < r.seconds)
            s.to = std::max(s.from, r.toSeconds - 0.001);
        for (const Recording& other : recordings)
            if (&other != &r && *other.startMs < p.to && *other.endMs > p.from &&
                std::find(s.setAside.begin(), s.setAside.end(), other.path) == s.setAside.end())
                s.setAside.push_back(other.path);
    }
    return spans;
}

std::string exportName(const std::string& channel, std::int64_t fromMs, std::int64_t toMs)
{
    std::string name;
    for (const char c : channel)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    // Channels whose names differ only where a character was replaced ("cam.1", "cam_1") keep
    // files of their own: a replaced name carries a hash of the name as it is.
    if (name != channel)
        name += "-" + qn::sign::sha256(channel).substr(0, 8);
    auto stamp = [](std::int64_t ms) {
        std::string out;
        for (const char c : formatTime(ms))  // YYYY-MM-DD HH:MM:SS.mmm
            if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
                out += c;
        return out.insert(8, "-");  // YYYYMMDD-HHMMSS.mmm
    };
    return name + "_" + stamp(fromMs) + "_" + stamp(toMs) + ".mkv";
}

} // namespace orvane::catalogue

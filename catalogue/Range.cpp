// Spans from the catalogue's rows, and the names exports take.
#include "catalogue/Range.h"

#include <cctype>

namespace orvane::catalogue {

// Turns a channel and two moments into what an export needs: the pieces of files to join and a
// name for the result. spansOf looks up both ends with at() and trims the rows recordings()
// returns; exportName works from its arguments alone.
std::vector<qn::ExportSpan> spansOf(Catalogue& catalogue, const std::string& channel, std::int64_t fromMs,
                                    std::int64_t toMs)
{
    std::vector<qn::ExportSpan> spans;
    const auto first = catalogue.at(channel, fromMs);
    const auto last = catalogue.at(channel, toMs);
    // The query's end is exclusive, so the extra millisecond lets in a recording that starts
    // exactly at toMs.
    for (const Recording& r : catalogue.recordings(channel, fromMs, toMs + 1)) {
        if (!r.startMs || !r.endMs)
            continue;
        qn::ExportSpan& s = spans.emplace_back();
        s.file = r.path;
        s.recordedMs = *r.startMs;
        // A hit's seconds count within its own file, hence the path test. For a file starting at
        // 1000 and fromMs 4000, recordedMs moves to 4000 along with `from`.
        if (*r.startMs < fromMs && first && first->path == r.path) {
            s.from = first->seconds;
            s.recordedMs = fromMs;
        }
        // Otherwise `to` keeps -1, the end of the file.
        if (*r.endMs > toMs && last && last->path == r.path)
            s.to = last->seconds;
    }
    return spans;
}

std::string exportName(const std::string& channel, std::int64_t fromMs, std::int64_t toMs)
{
    std::string name;
    for (const char c : channel)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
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

// The spans of a channel between two times are the catalogue's recordings that overlap them:
// the first from FROM, the last to TO, those between whole. The engine joins them.
#include "export.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "qnengine.h"

namespace qnplay {
namespace {

namespace cat = orvane::catalogue;
namespace fs = std::filesystem;

int usage()
{
    std::fprintf(stderr, "usage: qnplay export DIR_OR_DB CHANNEL[,CHANNEL...] FROM TO OUT.mkv|OUT.mp4|FOLDER [--db FILE] [--force]\n"
                         "       [--burn-time]: re-encoded with the recorder's time drawn in\n"
                         "FROM and TO: YYYY-MM-DD HH:MM:SS[.mmm] of the recorder's clock\n");
    return 2;
}

// A name for the export in a folder: the channel and the recorder times it spans. The channel
// comes from folder and file names, so only plain characters of it make the name.
std::string defaultName(const std::string& channel, std::int64_t from, std::int64_t to)
{
    std::string name;
    for (const char c : channel)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    auto stamp = [](std::int64_t ms) {
        std::string t = cat::formatTime(ms);  // YYYY-MM-DD HH:MM:SS.mmm
        std::string out;
        for (const char c : t)
            if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
                out += c;
        return out.insert(8, "-");            // YYYYMMDD-HHMMSS.mmm
    };
    return name + "_" + stamp(from) + "_" + stamp(to) + ".mkv";
}

// The catalogue's recordings of the channel as spans from `from` to `to` (ms of the
// catalogue's time, the recorder's clock plus the channel's offset).
std::vector<qn::ExportSpan> spansOf(cat::Catalogue& catalogue, const std::string& channel, std::int64_t from,
                                    std::int64_t to)
{
    std::vector<qn::ExportSpan> spans;
    for (const cat::Recording& r : catalogue.recordings(channel, from, to + 1)) {
        if (!r.startMs || !r.endMs)
            continue;
        qn::ExportSpan& s = spans.emplace_back();
        s.file = r.path;
        s.recordedMs = *r.startMs;
        const auto hit = catalogue.at(channel, from);
        if (*r.startMs < from && hit && hit->path == r.path) {
            s.from = hit->seconds;
            s.recordedMs = from;
        }
        const auto end = catalogue.at(channel, to);
        if (*r.endMs > to && end && end->path == r.path)
            s.to = end->seconds;
    }
    return spans;
}

} // namespace

int exportCommand(int argc, char** argv, bool force)
{
    std::vector<std::string> words;
    std::string db;
    bool burnTime = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--db") && i + 1 < argc)
            db = argv[++i];
        else if (!std::strcmp(argv[i], "--burn-time"))
            burnTime = true;
        else
            words.push_back(argv[i]);
    }
    std::int64_t from = 0, to = 0;
    if (words.size() != 5)
        return usage();
    if (!cat::parseTime(words[2], from) || !cat::parseTime(words[3], to) || to <= from) {
        std::fprintf(stderr, "qnplay: FROM and TO must be YYYY-MM-DD HH:MM:SS[.mmm], FROM before TO\n");
        return 2;
    }
    const std::string& source = words[0];
    std::vector<std::string> channels;
    for (std::size_t at = 0; at <= words[1].size();) {
        const std::size_t comma = std::min(words[1].find(',', at), words[1].size());
        if (comma > at)
            channels.push_back(words[1].substr(at, comma - at));
        at = comma + 1;
    }
    std::error_code ec;
    const bool toFolder = fs::is_directory(words[4], ec);
    if (channels.empty() || (channels.size() > 1 && !toFolder)) {
        std::fprintf(stderr, "qnplay: several channels export into a folder, one file each\n");
        return 2;
    }
    const bool terminal = ::isatty(STDERR_FILENO);
    try {
        const bool folder = fs::is_directory(source, ec);
        if (!folder && !fs::is_regular_file(source, ec)) {
            std::fprintf(stderr, "qnplay: no such folder or catalogue: %s\n", source.c_str());
            return 1;
        }
        cat::Catalogue catalogue(folder ? (db.empty() ? cat::defaultPath() : db) : source);
        if (folder) {
            catalogue.index(source);
            catalogue.setScope(source);
        }
        int failed = 0;
        for (const std::string& channel : channels) {
            const std::string out =
                toFolder ? (fs::path(words[4]) / defaultName(channel, from, to)).string() : words[4];
            const std::vector<qn::ExportSpan> spans = spansOf(catalogue, channel, from, to);
            qn::SpanExportOptions options;
            options.channel = channel;
            options.force = force;
            options.burnTime = burnTime;
            options.clockOffsetMs = catalogue.offset(channel);
            options.progress = [&](double done) {
                if (terminal)
                    std::fprintf(stderr, "\r%s: exporting %3.0f%%", channel.c_str(), done * 100);
            };
            std::string error = channel + " recorded nothing between " + words[2] + " and " + words[3];
            const bool ok = !spans.empty() && qn::exportSpans(spans, out.c_str(), options, error);
            if (terminal)
                std::fprintf(stderr, "\n");
            if (ok)
                std::printf("%s\n", out.c_str());
            else
                std::fprintf(stderr, "qnplay: %s\n", error.c_str());
            failed += !ok;
        }
        return failed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
}

} // namespace qnplay

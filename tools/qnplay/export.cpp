// qnplay export: the catalogue gives each channel's spans between two times, the engine joins
// them.
#include "export.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Range.h"
#include "messages.h"
#include "qnevidence.h"

namespace qnplay {
namespace {

namespace cat = orvane::catalogue;
namespace fs = std::filesystem;

int usage()
{
    std::fprintf(stderr, qnplay::text("qnplay", "usage: qnplay export DIR_OR_DB CHANNEL[,CHANNEL...] FROM TO OUT.mkv|OUT.mp4|FOLDER [--db FILE] [--force]\n"
                                                "       [--burn-time]: re-encoded with the recorder's time drawn in\n"
                                                "FROM and TO: YYYY-MM-DD HH:MM:SS[.mmm] of the recorder's clock\n"));
    return 2;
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
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: FROM and TO must be YYYY-MM-DD HH:MM:SS[.mmm], FROM before TO\n"));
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
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: several channels export into a folder, one file each\n"));
        return 2;
    }
    const bool terminal = ::isatty(STDERR_FILENO);
    try {
        const bool folder = fs::is_directory(source, ec);
        if (!folder && !fs::is_regular_file(source, ec)) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no such folder or catalogue: %s\n"), source.c_str());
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
                toFolder ? (fs::path(words[4]) / cat::exportName(channel, from, to)).string() : words[4];
            const std::vector<qn::ExportSpan> spans = cat::spansOf(catalogue, channel, from, to);
            qn::SpanExportOptions options;
            options.channel = channel;
            options.force = force;
            options.burnTime = burnTime;
            options.clockOffsetMs = catalogue.offset(channel);
            options.progress = [&](double done) {
                if (terminal)
                    std::fprintf(stderr, qnplay::text("qnplay", "\r%s: exporting %3.0f%%"), channel.c_str(), done * 100);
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

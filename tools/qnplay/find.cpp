// `qnplay find`: answered from the catalogue's motion index; the stretches the grid cannot
// tell for the region are searched in the pictures once and kept.
#include "find.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "catalogue.h"
#include "catalogue/Motion.h"
#include "messages.h"
#include "qnmotion.h"

namespace {

namespace cat = orvane::catalogue;

int usage()
{
    std::fprintf(stderr,
                 qnplay::text("qnplay", "usage: qnplay find DIR_OR_DB X Y W H [--channel CH]... [--from \"YYYY-MM-DD HH:MM:SS\"] [--to ...]"
                                        " [--min-share P] [--db FILE]\n"
                                        "X Y W H: the region in source pixels of each channel's picture; P: 0..1 (default %.2f)\n"),
                 qn::kDefaultMotionShare);
    return 2;
}

bool parseInt(const char* text, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || end == text || *end || v < -(1 << 16) || v > 1 << 16)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

int findCommand(int argc, char** argv)
{
    if (argc < 7)
        return usage();
    const std::string where = argv[2];
    cat::MotionQuestion q;
    if (!parseInt(argv[3], q.x) || !parseInt(argv[4], q.y) || !parseInt(argv[5], q.width) || !parseInt(argv[6], q.height))
        return usage();
    if (q.width <= 0 || q.height <= 0) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the region needs a width and a height above 0\n"));
        return 2;
    }
    std::string db;
    for (int i = 7; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (opt == "--channel") {
            q.channels.push_back(value);
        } else if (opt == "--db") {
            db = value;
        } else if (opt == "--from" || opt == "--to") {
            std::int64_t ms = 0;
            if (!cat::parseTime(value, ms)) {
                std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %s must be YYYY-MM-DD HH:MM:SS[.mmm]: %s\n"), opt.c_str(), value.c_str());
                return 2;
            }
            (opt == "--from" ? q.fromMs : q.toMs) = ms;
        } else if (opt == "--min-share") {
            char* end = nullptr;
            q.minShare = std::strtod(value.c_str(), &end);
            if (!end || end == value.c_str() || *end || !(q.minShare > 0 && q.minShare <= 1))
                return usage();
        } else {
            return usage();
        }
    }
    if (q.fromMs && q.toMs && *q.fromMs >= *q.toMs) {
        std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the range is empty: --from must come before --to\n"));
        return 2;
    }
    try {
        bool folder = false;
        const std::unique_ptr<cat::Catalogue> catalogue = openFolderOrDb(where, db, folder);
        if (!catalogue)
            return 1;
        const std::vector<std::string> known = catalogue->footage().channels();
        for (const std::string& c : q.channels)
            if (std::find(known.begin(), known.end(), c) == known.end()) {
                std::string names;
                for (const std::string& k : known)
                    names += (names.empty() ? "" : ", ") + k;
                std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no channel %s in the catalogue (it has: %s)\n"), c.c_str(),
                             names.empty() ? "none" : names.c_str());
                return 1;
            }
        const std::string build = folder ? "qnplay index " + where + (db.empty() ? "" : " --db " + db) + " --motion"
                                         : "qnplay index DIR --db " + where + " --motion";
        const cat::MotionAnswer answer = catalogue->motion().find(q);
        if (answer.withGrid == 0 && answer.withoutGrid > 0) {
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the catalogue has no motion index for these recordings; build it with: %s\n"),
                         build.c_str());
            return 1;
        }
        if (answer.withGrid == 0 && answer.withoutGrid == 0)
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: no recordings of %s in that range\n"),
                         q.channels.empty() ? "any channel" : "these channels");
        if (answer.withoutGrid > 0)
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: %d recordings have no motion index yet and were not searched (%s)\n"),
                         answer.withoutGrid, build.c_str());
        for (const std::string& c : answer.outside)
            std::fprintf(stderr, qnplay::text("qnplay", "qnplay: the region %d %d %d %d lies outside the picture of %s\n"), q.x, q.y, q.width,
                         q.height, c.c_str());
        if (answer.searched == 0 && !answer.outside.empty())
            return 1;
        for (const cat::MotionMoment& m : answer.moments)
            std::printf("%s\t%s\t%s\n", m.channel.c_str(), cat::formatTime(m.fromMs).c_str(), cat::formatTime(m.toMs).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qnplay: %s\n", e.what());
        return 1;
    }
    return 0;
}

// What the catalogue answers about the footage: what was recorded when, per channel, within
// its scope. Every time given to or returned by a query is the reviewer's time: the recorder's
// clock plus its channel's offset.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Annotations.h"
#include "catalogue/Database.h"
#include "catalogue/Scope.h"

namespace orvane::catalogue {

// One run of a file's clock (a file is one but where its recorder's clock was set while it
// recorded): its times, and where it lies in the file's media time.
struct Recording {
    std::string channel;
    std::string path;
    std::optional<std::int64_t> startMs;  // none: the file carries no clock
    std::optional<std::int64_t> endMs;
    double seconds = 0;                   // the file's media duration
    double fromSeconds = 0;               // the run's media time in the file, [from, to)
    double toSeconds = 0;
};

// A file and why it is not as it should be.
struct Damaged {
    std::string path;
    std::string reason;
};

// Where a channel's footage stands at a moment: the file, and the media seconds into it.
// Where runs of the channel lie over each other, each moment is one run's (Range.h's rule):
// the hit's stretch is the part of its run around the moment that no other run takes.
struct Hit {
    std::string path;
    double seconds = 0;
    std::int64_t startMs = 0;  // the stretch, on the channel's time
    std::int64_t endMs = 0;
    double fromSeconds = 0;    // and in the file's media time, [from, to)
    double toSeconds = 0;
};

struct Span {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

// A file that is not on the time line: no clock of its own (it can be given a start by hand),
// or not readable (`reason` says why).
struct Unplaced {
    std::string channel;
    std::string path;
    std::string reason;  // empty: readable, but without a recorder clock
    double seconds = 0;
};

// Where the footage in scope lies: its first start, last end, the newest file's start and
// the start of the last picture (of the file that ends last, at its rate).
struct Footage {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t newestMs = 0;
    std::int64_t lastPictureMs = 0;
};

class FootageQueries {
public:
    FootageQueries(Database& db, const Scope& scope, Annotations& annotations)
        : m_db(db), m_scope(scope), m_annotations(annotations)
    {
    }

    std::vector<std::string> channels();
    // Every run of a file's clock in scope by channel and start; files without a clock last
    // in their channel, by path. Damaged files are not among them.
    std::vector<Recording> recordings();
    std::vector<Damaged> damaged();
    // The runs of a channel's clock that overlap [fromMs, toMs), by start.
    std::vector<Recording> recordings(const std::string& channel, std::int64_t fromMs, std::int64_t toMs);

    std::optional<Hit> at(const std::string& channel, std::int64_t ms);
    // Media seconds into the recording's file where its channel's time is `ms`, from the
    // keyframes of that run of its clock; none when the catalogue does not hold it.
    std::optional<double> secondsAt(const Recording& recording, std::int64_t ms);
    // The channel's time of the run's last keyframe at or before `ms`; none before its first.
    std::optional<std::int64_t> keyframeAtOrBefore(const Recording& recording, std::int64_t ms);
    std::optional<Recording> next(const std::string& channel, std::int64_t ms);
    std::optional<Recording> previous(const std::string& channel, std::int64_t ms);
    // Stretches of [fromMs, toMs) the channel recorded, by start; recordings that follow
    // each other within a second make one.
    std::vector<Span> spans(const std::string& channel, std::int64_t fromMs, std::int64_t toMs);
    // Stretches of [fromMs, toMs) where the channel recorded nothing: between its spans.
    std::vector<Span> gaps(const std::string& channel, std::int64_t fromMs, std::int64_t toMs);
    // Midnight (ms) of every day that holds footage of any channel in scope.
    std::vector<std::int64_t> days();
    // Video bytes of each second of a file's media time.
    std::vector<std::int64_t> activity(const std::string& path);
    // The files in scope that are not on the time line, by path.
    std::vector<Unplaced> unplaced();
    std::optional<Footage> extent();
    // As `at`, but the keyframe at or before the moment (a quick picture while scrubbing);
    // `keyMs` receives the keyframe's time.
    std::optional<Hit> keyframeAt(const std::string& channel, std::int64_t ms, std::int64_t& keyMs);

    // The longest run's span: nothing that starts longer than this before a window reaches
    // into it. Kept until forget(), which every change of the files calls.
    std::int64_t longestMs();
    void forget() { m_longestMs.reset(); }

private:
    // A run of a file's clock: the file's row and the run's media time.
    struct Run {
        std::int64_t fileId = 0;
        double fromSeconds = 0, toSeconds = 0;
        std::int64_t offset = 0;  // of its channel, as covering() found it
    };
    // The run of the channel that holds the moment, and its stretch there; `seconds` is the
    // run's end until placed.
    std::optional<Hit> covering(const std::string& channel, std::int64_t ms, Run& run);
    // Media seconds into the run's file at recorder time `recorder`.
    double secondsInRun(const Run& run, std::int64_t recorder);
    // The run of the recording, none when the catalogue does not hold it; `offset` its channel's.
    std::optional<Run> runOf(const Recording& recording, std::int64_t& offset);
    // The site in use (0: none, when the scope holds several) and its channel's offset.
    struct InUse {
        std::int64_t site = 0;
        std::int64_t offset = 0;
    };
    InUse inUse(const std::string& channel);
    // Runs `sql` (?1 channel, ?2..?4 the window, ?5..?6 the scope, ?7 the site) over the channel's runs
    // that overlap [fromMs, toMs); each row with the channel's offset.
    void eachInWindow(const char* sql, const std::string& channel, std::int64_t fromMs, std::int64_t toMs,
                      const std::function<void(const Statement&, std::int64_t offset)>& row);

    Database& m_db;
    const Scope& m_scope;
    Annotations& m_annotations;
    std::optional<std::int64_t> m_longestMs;
};

} // namespace orvane::catalogue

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

struct Recording {
    std::string channel;
    std::string path;
    std::optional<std::int64_t> startMs;  // none: the file carries no clock
    std::optional<std::int64_t> endMs;
    double seconds = 0;                   // media duration
};

// A file and why it is not as it should be.
struct Damaged {
    std::string path;
    std::string reason;
};

// Where a channel's footage stands at a moment: the file, and the media seconds into it.
struct Hit {
    std::string path;
    double seconds = 0;
    std::int64_t startMs = 0;  // of the file
    std::int64_t endMs = 0;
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

// Where the footage in scope lies: its first start, last end and the newest file's start.
struct Footage {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t newestMs = 0;
};

class FootageQueries {
public:
    FootageQueries(Database& db, const Scope& scope, Annotations& annotations)
        : m_db(db), m_scope(scope), m_annotations(annotations)
    {
    }

    std::vector<std::string> channels();
    // Every file in scope by channel and start; files without a clock last in their
    // channel, by path. Damaged files are not among them.
    std::vector<Recording> recordings();
    std::vector<Damaged> damaged();
    // The recordings of a channel that overlap [fromMs, toMs), by start.
    std::vector<Recording> recordings(const std::string& channel, std::int64_t fromMs, std::int64_t toMs);

    std::optional<Hit> at(const std::string& channel, std::int64_t ms);
    // Media seconds into the recording at `path` where its channel's time is `ms`, from its
    // keyframe table; none when the catalogue does not hold it.
    std::optional<double> secondsAt(const std::string& path, std::int64_t ms);
    // The channel's time of the recording's last keyframe at or before `ms`; none before its first.
    std::optional<std::int64_t> keyframeAtOrBefore(const std::string& path, std::int64_t ms);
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

    // The longest file's span: nothing that starts longer than this before a window reaches
    // into it. Kept until forget(), which every change of the files calls.
    std::int64_t longestMs();
    void forget() { m_longestMs.reset(); }

private:
    // The file of the channel that holds the moment, `seconds` its length; its row id in `fileId`.
    std::optional<Hit> covering(const std::string& channel, std::int64_t ms, std::int64_t& fileId);
    // Media seconds into the file (id, its duration) at recorder time `recorder`.
    double secondsInFile(std::int64_t id, double fileSeconds, std::int64_t recorder);
    // Runs `sql` (?1 channel, ?2..?4 the window, ?5..?6 the scope) over the channel's files
    // that overlap [fromMs, toMs); each row with the channel's offset.
    void eachInWindow(const char* sql, const std::string& channel, std::int64_t fromMs, std::int64_t toMs,
                      const std::function<void(const Statement&, std::int64_t offset)>& row);

    Database& m_db;
    const Scope& m_scope;
    Annotations& m_annotations;
    std::optional<std::int64_t> m_longestMs;
};

} // namespace orvane::catalogue

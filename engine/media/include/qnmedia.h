// The engine's reading of recordings, for every caller: what opens, every picture as the
// decoding libraries give it, a file's index read without decoding, and the log hook.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn {

// File name extensions (lower case, without the dot) of the recordings the engine opens:
// raw H.264/H.265 streams, recorder files, MP4/MOV, Matroska, MPEG program and transport
// streams. The engine opens a file by its content; these name what to offer a user.
const std::vector<std::string>& recordingExtensions();
// Whether a file's name ends in one of them, in any case.
bool hasRecordingExtension(const std::string& name);

// The folder of the user's own files (the catalogue, the signing key): $XDG_DATA_HOME/orvane,
// ~/.local/share/orvane when that is not set.
std::string userDataFolder();

// The cores this process may run on (its affinity, as `taskset` or a cpuset narrows it), at
// least 1: what threads are sized from.
int usableCores();

// One decoded picture before any scaling: cropped planes of a planar YUV format.
struct Picture {
    int width = 0;
    int height = 0;
    int chromaWidth = 0;
    int chromaHeight = 0;
    const std::uint8_t* plane[3] = {};
    int stride[3] = {};
};

// Decodes every picture of the file through the engine's own demuxing and decoding path, in
// display order, unpaced, converted to 8-bit 4:2:0 when it is not already. Returns the number
// of pictures, or -1 when the file does not open. One decoding thread: where a damaged stream
// needs concealment, frame-threaded decoding gives pictures that depend on the threads'
// timing, one thread gives the same pictures every time.
long long decodePictures(const char* path, const std::function<void(const Picture&)>& onPicture);

// Receives FFmpeg's and SDL's log lines (level 0 error, 1 warning, 2 info); null silences them.
using LogHandler = void (*)(int level, const char* line);
void setLogHandler(LogHandler handler);

// Every file the engine writes takes its name only when whole, and each writer keeps a
// journal in the folder it writes in (its temporary files, what a commit replaces), locked
// while it lives. This undoes what killed writers left in `folder`: every name a commit had
// replaced gets back what it held (an ended commit lets the old files go), and the temporary
// files their journals list go. Files no journal lists are never touched. Every write into a
// folder does this first.
void recoverAbandonedWrites(const std::string& folder);

// Test seam: called at each step of making and naming outputs ("temp" for each temporary
// file, "journal", "kept", "renamed" for each name taken, "done"), so that a test can end the
// process exactly there; null for none.
using OutputStepHook = void (*)(const char* step);
void setOutputStepHook(OutputStepHook hook);

class Journal;

// A folder made by several writes (a case's exports, its report and manifest; exports with
// their verify.html): a journal of its own lists each file as it is added (the engine's writers
// joining it list theirs before they take their names), and keeps each file a writer replaced
// until the end, so that what a failure or a kill leaves half made is taken out again and the
// names replaced get their old files back (here, or by the next write into the folder), and
// nothing else is touched.
class FolderTransaction {
public:
    FolderTransaction();
    // Not committed: the files added go.
    ~FolderTransaction();
    FolderTransaction(const FolderTransaction&) = delete;
    FolderTransaction& operator=(const FolderTransaction&) = delete;

    // Undoes what killed writers left in `folder` and starts the journal there; false with
    // `error`. A folder that must list all its files (a case's) is made with the journal in
    // the folder above it.
    bool begin(const std::string& folder, std::string& error);
    // `path`, a whole file in the folder or below it, is part of what is being made.
    bool add(const std::string& path, std::string& error);
    // Writes `bytes` as the file `path` in the folder or below it (an existing one refused, or
    // replaced when `replace`), whole or not at all, as part of what is being made.
    bool write(const std::string& path, const std::string& bytes, std::string& error, bool replace = false);
    // All is made: the files stay, those replaced go. False when the journal cannot say so:
    // then nothing is made.
    bool commit();

private:
    friend class OutputFile;
    // The file (dev, ino) is about to take the name `path`: listed before it does, so that no
    // kill leaves it named and unlisted.
    bool naming(const std::string& path, std::uint64_t dev, std::uint64_t ino, std::string& error);
    // The file (dev, ino) that `path` held is linked as `kept` until the end: it takes its name
    // back unless all is made.
    bool keeping(const std::string& path, const std::string& kept, std::uint64_t dev, std::uint64_t ino,
                 std::string& error);

    struct Kept {
        std::string name, kept;  // from m_folder
        std::pair<std::uint64_t, std::uint64_t> id;
    };
    std::unique_ptr<Journal> m_journal;
    std::string m_folder;
    std::vector<std::string> m_names;  // from m_folder
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_ids;
    std::vector<Kept> m_kept;
};

// What a catalogue of recordings keeps of one file, read without decoding: raw streams by a
// scan of their bytes (start codes and the recorder's picture headers), containers by their
// demuxer's own index.
struct IndexedKeyframe {
    std::int64_t pos = 0;     // byte offset, the position playback gives the keyframe
    double seconds = 0;       // media time, as durationSeconds and seekTo count it
    std::int64_t ms = 0;      // recorded time (see recordedTime); 0 when the file has no clock
};

enum class ClockKind {
    None,       // no recorded time in the file
    Recorder,   // every keyframe carries the recorder's own clock
    Estimated,  // a container's creation time plus the media time
};

// One run of the recorder's clock inside a file. A picture whose clock departs by more than
// kClockJitterMs from the time its segment's last clock and the media time since give (the
// recorder's clock was set, a power cut, a daylight-saving change) starts a new segment.
constexpr std::int64_t kClockJitterMs = 2000;

struct ClockSegment {
    long long firstPicture = 0;  // number of its first picture in the file, from 0, as playback counts
    long long pictures = 0;
    double fromSeconds = 0;      // media time of its first picture, and of the end of its last
    double toSeconds = 0;
    std::int64_t startMs = 0;    // recorded time of its first picture, and of the end of its last
    std::int64_t endMs = 0;
};

// The first bytes of a file whose hash (FileIndex::headSha256) tells it changed in place.
constexpr std::int64_t kHeadHashBytes = 64 << 10;

struct FileIndex {
    std::string error;        // why the file could not be indexed; empty when it was
    // SHA-256 (lower-case hex) of the whole file and of its first kHeadHashBytes, taken in the
    // index's own read of it; empty when it could not be read to its end.
    std::string sha256;
    std::string headSha256;
    std::string format;       // as StreamInfo::format
    std::string codec;
    int width = 0;
    int height = 0;
    double fps = 0;           // the rate playback uses (25 when the stream gives none)
    double seconds = 0;       // media duration
    ClockKind clock = ClockKind::None;
    // The earliest recorded time of its pictures and the latest end (of the segments below).
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    // The runs of the clock, in media order, which cover every picture: one where the clock
    // runs on (a container's creation time gives one), none without a clock. A backward jump
    // gives a segment that starts before the one in front of it ends.
    std::vector<ClockSegment> segments;
    std::vector<IndexedKeyframe> keyframes;
    std::vector<std::int64_t> bytesPerSecond;  // video bytes in each second of media time
};

// Indexes one file; a damaged or unreadable one gives `error` and no pictures.
FileIndex indexFile(const char* path);

// The recorded times of a file's first and last pictures and the kind of its clock, from a
// look at its start and its end only: quick for a file of any size. The clock None (and the times
// 0) when the file carries no recorded time or does not open.
struct FileClock {
    ClockKind clock = ClockKind::None;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};
FileClock fileClock(const char* path);

// Test seam: the bytes of recordings the engine's raw readers (playback, the survey, the
// index scan, file heads) have read in this process so far.
std::int64_t recordingBytesRead();

} // namespace qn

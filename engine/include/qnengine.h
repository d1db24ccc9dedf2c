// C++ extras of the engine beside the QN_PLAY_* set. The player uses the first group (the
// recorder's clock, frame steps, zoom, exports); the rest serves the engine's own tool, tests
// and benchmarks: stream facts, counters, the clock seam, unpaced playback and the plain
// decoding path.
#pragma once

#include <atomic>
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

// The recorder's own wall clock, in milliseconds since 1970-01-01 00:00:00 of that clock (no
// time zone: shown as it is). For the picture at `fraction` of the file (the same fraction
// QN_PLAY_GetPlayPos / SetPlayPos use). False when the file carries no recorded time.
bool recordedTime(int port, double fraction, std::int64_t& ms);

// Media duration in seconds as the engine plays it (the recorder's clock or the stream's
// rate; for byte-positioned raw streams the engine's best estimate); 0 when unknown.
double durationSeconds(int port);
// Shows the picture at media time `seconds` (the time durationSeconds counts), playing on
// from there when playing; false when not open.
bool seekTo(int port, double seconds);

// A clock that several ports follow so that they play in step: seconds on a line of the
// caller's choosing (the review window: the recorder's wall clock). It runs on engine time,
// so the test clock moves it too. Thread-safe.
class GroupClock {
public:
    GroupClock();
    ~GroupClock();
    GroupClock(const GroupClock&) = delete;
    GroupClock& operator=(const GroupClock&) = delete;

    double now() const;
    void set(double time);      // a jump; running or paused as before
    void play();
    void pause();
    void setRate(double rate);  // clamped to 1/16 .. 16
    bool paused() const;
    double rate() const;

    struct State;  // the engine's side
    State& state() const { return *m_state; }

private:
    std::unique_ptr<State> m_state;
};
// The port shows each picture when the clock reaches the picture's media time + `offset`
// and drops pictures that come too late; half a second behind, it seeks to where the clock
// is and shows the picture it lands on (`behind` in its stats until it is on time again), so
// that it neither runs ahead of the clock nor falls behind it. Its own pause still holds it
// and its paused steps still work; its own speed no longer counts (the clock's rate does).
// A null clock gives the port its own clock again. False when the port is not open.
bool followClock(int port, std::shared_ptr<GroupClock> clock, double offset);

// True when durationSeconds is an estimate from samples of a raw stream, not a count.
bool durationEstimated(int port);

// On a paused port: show the next / the previous picture (back by decoding from the keyframe
// before it); the position follows. False when not paused, not open, or at the end / start.
// Steps asked for while a back step is still decoding are carried out in order after it.
bool stepForward(int port);
bool stepBack(int port);

// Zoom into the picture: multiplies the zoom by `factor` (a wheel notch: 1.25 or 1/1.25),
// clamped to 1..8, keeping the source point under (x, y) fixed, where x, y are fractions of
// the target's area (0..1, the panel the engine plays into, black bars included). Returns the
// new zoom (1 when the port is not open). Scaling is from the source picture's pixels (only
// the visible part is scaled to the target), so detail the source has shows. A paused
// picture is redrawn at once. Opening a file resets the zoom to 1. Snapshots stay whole
// pictures at the video's own size.
double zoomAt(int port, double x, double y, double factor);

// Moves the zoomed view by a fraction of the target's size (a middle-button drag), clamped
// to the picture; false when not open or not zoomed.
bool panBy(int port, double dx, double dy);

// Writes the recording, or the part [from, to) of it, into a standard container without
// re-encoding the video: Matroska, or MP4 where its codecs allow (chosen by the output's
// extension: .mkv / .mp4). Timestamps are the ones the engine plays with; the sound goes
// along (G.711 as it is in Matroska; in MP4, which cannot hold it, as AAC); the recorded
// start becomes the file's creation time; a part starts on the keyframe at or before
// `from`. `from`/`to` are seconds of media time; to < 0 means the end. False with a message
// in `error` on failure. The output is written under a temporary name beside it and takes its
// name only when whole; an output that is a folder or one of the inputs (same device and
// inode) is refused before anything is read.
struct ExportOptions {
    bool replace = true;  // false: fail, without writing over it, when the output exists
    // Called on the exporting thread with the media time reached, in seconds.
    std::function<void(double seconds)> progress;
    double* start = nullptr;  // when given, receives the media time of the part's first picture
    const std::atomic<bool>* cancel = nullptr;  // set from any thread: fails soon, writing nothing
};
bool exportRecording(const char* in, const char* out, double from, double to, std::string& error,
                     const ExportOptions& options = {});

struct StreamInfo {
    std::string format;        // container name, or "h264" for a raw stream
    std::string codec;         // video codec name
    int width = 0;             // cropped picture size
    int height = 0;
    double fps = 0;
    bool fpsAssumed = false;   // no rate in the stream: 25 is used
    bool bytePositions = false;  // positions are fractions of the file's bytes
    std::string audio;         // audio codec name, empty when none
};

// Facts of the file open on the port; false when the port is not open.
bool streamInfo(int port, StreamInfo& info);

struct PortStats {
    std::uint64_t presented = 0;   // pictures shown (with or without a target)
    std::uint64_t dropped = 0;     // pictures skipped because they were late
    double lastPts = 0;            // media time of the picture shown last, in seconds
    bool ended = false;            // the last picture has been shown
    bool keyframesOnly = false;    // fast playback decodes keyframes only
    int speedStep = 0;             // 0 normal, -1..-4 slow (1/2..1/16), 1..4 fast (2..16)
    bool behind = false;           // following a clock: late, or just caught up with it by a seek
    bool stepping = false;         // a picture step (or a paused seek) is still on its way
};

// Counters of the port; false when the port is not open.
bool portStats(int port, PortStats& stats);

// Test seam: engine time in seconds comes from `now` instead of the steady clock; null puts
// the steady clock back. Install it only while no port is open.
void setTestClock(double (*now)());

// Unpaced playback shows every picture as soon as it is decoded (benchmarks, checks).
bool setUnpaced(int port, bool unpaced);

// Test seam: fast steps from 4 times on decode keyframes only, as when full decoding cannot
// keep up on this machine.
bool forceKeyframesOnly(int port, bool force);

// Test seam: the next step of that thread of the port throws, as a failed allocation would.
enum class Stage { Reader, Decoder, Sound };
bool failNext(int port, Stage stage);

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

// The picture on the port's screen before scaling, as decodePictures gives it; false when
// none has been shown.
bool shownPicture(int port, const std::function<void(const Picture&)>& onPicture);

// Receives FFmpeg's and SDL's log lines (level 0 error, 1 warning, 2 info); null silences them.
using LogHandler = void (*)(int level, const char* line);
void setLogHandler(LogHandler handler);


// Motion search: the moments something moved in a region of the picture. A stretch between
// two keyframes at most 2 s apart is decoded only where its keyframes differ in the region,
// and only until the region looks as at the next keyframe; longer stretches are always
// decoded, so that a movement of 2 s or more is never missed. Pictures are compared as small
// blurred grey copies of the region, each with the one about a second before it, after taking
// out a change of light common to the whole region.
struct MotionHit {
    double from = 0;  // media seconds (the time durationSeconds counts)
    double to = 0;
    double peak = 0;  // the largest share of the region that changed, 0..1
    // The region where the most changed, as the search compared it: a small, soft grey
    // picture, rows without padding.
    std::vector<std::uint8_t> picture;
    int pictureWidth = 0;
    int pictureHeight = 0;
};

// Smallest changed share of the region that counts as motion, unless asked otherwise.
constexpr double kDefaultMotionShare = 0.01;

struct MotionQuery {
    int x = 0, y = 0, width = 0, height = 0;  // the region, in the source picture's pixels
    double from = 0;                          // media seconds
    double to = -1;                           // below 0: the end of the file
    double minShare = kDefaultMotionShare;
    std::function<void(const MotionHit&)> onHit;  // each hit as soon as it is complete
    std::function<void(double)> onProgress;       // 0..1, now and then
    const std::atomic<bool>* cancel = nullptr;    // set from any thread: the search ends soon
};

// What the search did, to weigh its tiers.
struct MotionStats {
    long long packets = 0;          // video packets read
    long long keyframes = 0;        // keyframes decoded on their own
    long long densePictures = 0;    // pictures decoded between keyframes
    long long stretches = 0;        // runs of pictures from one keyframe to the next
    long long denseStretches = 0;   // of them, decoded in full
};

// Searches the file on the calling thread. The number of hits, or -1 when the file does not
// open, holds no picture or the region lies outside it. A cancelled search ends early with the
// hits found so far.
long long searchMotion(const char* path, const MotionQuery& query, MotionStats* stats = nullptr);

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

struct FileIndex {
    std::string error;        // why the file could not be indexed; empty when it was
    std::string format;       // as StreamInfo::format
    std::string codec;
    int width = 0;
    int height = 0;
    double fps = 0;           // the rate playback uses (25 when the stream gives none)
    double seconds = 0;       // media duration
    ClockKind clock = ClockKind::None;
    std::int64_t startMs = 0; // recorded time of the first picture, and of the end of the last
    std::int64_t endMs = 0;
    std::vector<IndexedKeyframe> keyframes;
    std::vector<std::int64_t> bytesPerSecond;  // video bytes in each second of media time
};

// Indexes one file; a damaged or unreadable one gives `error` and no pictures.
FileIndex indexFile(const char* path);

// One stretch of a recording for exportSpans: media seconds `from` to `to` of `file` (to < 0:
// its end; a picture at `to` itself is included, also where `to` is `from`), whose media second `from` the recorder's
// clock calls `recordedMs` (milliseconds as recordedTime gives them).
struct ExportSpan {
    std::string file;
    double from = 0;
    double to = -1;
    std::int64_t recordedMs = 0;
    std::vector<std::string> setAside = {};  // other recordings of the same stretch it was chosen over
};

// A region of the picture, in its pixels, covered in a working copy.
struct MaskRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct SpanExportOptions {
    std::string tool = "qnplay export";  // who made it, for the manifest
    std::string channel;                 // for the manifest and the file's tags; may be empty
    bool force = false;                  // replace an existing output
    bool burnTime = false;               // re-encode (libx264) with the recorder's time drawn in
    std::int64_t clockOffsetMs = 0;      // the spans' times are the recorder's clock plus this
    // The zone of the recorder's clock (an IANA name), whether it was assumed rather than
    // given, and the zone's offset from UTC at the range's start: the creation time is UTC
    // from these. No zone: the clock's times are written as they are, said to be of no zone.
    std::string zone;
    bool zoneAssumed = false;
    std::int64_t utcOffsetMs = 0;
    std::string caseId, note;            // as the user gave them, for the manifest
    // The manifest is signed with the Ed25519 private key of this PEM file; empty: with the
    // installation's own (made on first use).
    std::string keyPath;
    // A working copy: the video re-encoded with these regions covered. Its manifest names
    // the master export it was made beside, by file name and SHA-256.
    std::vector<MaskRect> masks;
    std::string masterFile, masterSha256;
    std::function<void(double)> progress;  // 0..1, called on the exporting thread
    const std::atomic<bool>* cancel = nullptr;  // set from any thread: fails soon ("cancelled"), writing nothing
};

// Joins the spans of one channel, in recorder time, into one Matroska or MP4 file (by OUT's
// extension) without re-encoding the video, and writes OUT.manifest.json beside it. The
// first span starts on the keyframe at or before its `from`; every picture is timed by the
// recorder's clock from the first picture on, so a gap between spans stays a gap; a span
// whose clock would start before the previous one ended follows right after it instead. The
// file's creation time is the recorder time of its first picture; tags and the manifest hold
// the exact recorder times asked for; a text track gives the recorder time of every second.
// All spans must share the video's codec, size and parameter sets; the sound goes along
// when the first span has sound (the same for all). Each span is exported as exportRecording
// does, its packets laid straight into the output. The output and its manifest go to fresh
// hidden names and take their names together when both are whole; an existing OUT is kept
// unless `force`; an output that is one of the inputs is refused. False with a message in `error`.
bool exportSpans(const std::vector<ExportSpan>& spans, const char* out, const SpanExportOptions& options,
                 std::string& error);

// Checks an export against OUT.manifest.json: the whole file's size and SHA-256, then every
// picture's line as FFmpeg's framehash muxer gives it with -c copy (the SHA-256 of each coded
// picture as stored, with its timestamps and size), then the sources that are still at their
// paths. `report` gets one line per finding, saying what differs. True only when
// everything checked agrees.
// The manifest's signature is checked against the public key it names, which must be the
// installation's own or one of `trusted` (PEM texts); `report` says who signed.
bool verifyExport(const char* out, std::vector<std::string>& report, const std::vector<std::string>& trusted = {});

} // namespace qn

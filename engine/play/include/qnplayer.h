// C++ extras of a playing port beside the QN_PLAY_* set: the recorder's clock, exact seeks,
// the group clock, frame steps, zoom, stream facts and counters.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "qnmedia.h"
#include "qnplay.h"

namespace qn {

// The recorder's own wall clock, in milliseconds since 1970-01-01 00:00:00 of that clock (no
// time zone: shown as it is). For the picture at `fraction` of the file (the same fraction
// QN_PLAY_GetPlayPos / SetPlayPos use). False when the file carries no recorded time.
bool recordedTime(int port, double fraction, std::int64_t& ms);

// Opens the file on the port as QN_PLAY_OpenFile does, for showing single pictures (a
// snapshot): its video decoder runs one thread, without the frame threads and their pictures
// that playback wants. 1 when open, 0 when not.
int openForPictures(int port, const char* path);

// Media duration in seconds as the engine plays it (the recorder's clock or the stream's
// rate; a raw stream's pictures counted, estimated until counted, see durationCounting in
// qnplaytime.h); 0 when unknown.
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
    void setRate(double rate);  // clamped to 1/16 .. 16; below 0 (-1/16 .. -16) backwards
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
// A null clock gives the port its own clock again. Following, the port plays only the media
// time [from, to) (a run of the recorder's clock in a longer file): forwards the picture before
// `to` is its last, and its end comes as at the file's end (QN_WM_VIDEOEND, sent again after
// each followClock); backwards the picture at `from` its first (PortStats::atStart). False
// when the port is not open.
bool followClock(int port, std::shared_ptr<GroupClock> clock, double offset, double from = 0,
                 double to = std::numeric_limits<double>::infinity());

// Plays backwards into `window` from the picture on screen: every picture in exact reverse
// order, each for its own time, the sound muted. QN_PLAY_Slow / QN_PLAY_Fast step its speed as
// forwards (from 4x, keyframes only where decoding cannot keep up: PortStats::keyframesOnly),
// QN_PLAY_Pause holds the picture of the moment (at the video's own size), QN_PLAY_Play and
// every seek play forwards again. At the file's start its first picture stays
// (PortStats::atStart). A port that follows a clock goes the way the clock runs instead (a
// rate below 0: backwards). False when not open.
bool playBackward(int port, QN_WINDOW window);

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
    bool indexScanned = false;     // a raw stream's bytes were read for its picture index (none was offered)
    bool backward = false;         // playing backwards
    bool atStart = false;          // playing backwards, the file's first picture was shown last
};

// Hands the engine the index of the recording at `path` kept elsewhere (a catalogue that holds
// the file unchanged), for the next opening of that path: a raw stream's picture count and
// keyframes are then taken from it, and its bytes are not read again for them. An index with
// an error, or one for a path changed (size, modification time) since offered, is not taken.
void offerIndex(const std::string& path, FileIndex index);

// Counters of the port; false when the port is not open.
bool portStats(int port, PortStats& stats);

// Unpaced playback shows every picture as soon as it is decoded (benchmarks, checks).
bool setUnpaced(int port, bool unpaced);

// The picture on the port's screen before scaling, as decodePictures gives it; false when
// none has been shown.
bool shownPicture(int port, const std::function<void(const Picture&)>& onPicture);

} // namespace qn

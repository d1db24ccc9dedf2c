// The presenter of a port: it owns the clock the pictures are shown by (its own, or a group's
// it follows), the speed and direction, one seek at a time (a paused step back is a seek to
// the picture before the one shown), the zoom and the render target, and shows the pictures
// of the frame queue when they are due.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "audio.h"
#include "clock.h"
#include "media/picture.h"
#include "port_control.h"
#include "qnplay_target.h"
#include "qnplayer.h"
#include "zoom.h"

namespace qn {

class Presenter {
public:
    Presenter(PortControl& control, const ReadGuard& guard) : m_control(control), m_guard(guard) {}
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Before the thread starts. `firstKey`: the pictureKey of the file's first picture.
    void setup(const SourceInfo& info, int width, int height, double fps, AudioOutput* audio,
               std::optional<std::int64_t> firstKey);

    // The API's side; each takes the presenter's lock, then the control lock where it needs.
    bool play(RenderTarget* target, bool backward);  // true when sound is wanted
    bool pause();                     // false when it was not playing
    void stop();
    void speedStep(void (SpeedSteps::*press)());
    void setPosition(double fraction);
    void seekTo(double seconds);
    double position() const;
    // Where playback stands for a seek relative to it: the jump asked for last while its
    // picture is still on its way, else the picture on screen.
    struct Standing {
        bool byTime = true;  // else `value` is a fraction of the bytes
        double value = 0;    // media seconds
    };
    Standing standing() const;
    bool stepForward();
    bool stepBack();
    double zoomAt(double x, double y, double factor);
    bool panBy(double dx, double dy);
    bool snapshot(const char* path) const;
    bool shownPicture(const std::function<void(const Picture&)>& onPicture) const;
    // Returns once the presenter no longer uses the target.
    void detach(RenderTarget* target);
    PortStats stats() const;
    void follow(std::shared_ptr<GroupClock> clock, double offset, double from, double to);
    // The port closes: a group's clock no longer wakes it.
    void close();

    // A stage failed: the file's playback ends here, as at its end.
    void endAfterFailure();

    // One step of the presenter's thread (see runStage).
    void step(Wakeup::Ticket ticket);

private:
    using Lock = std::unique_lock<std::mutex>;
    struct Seen {
        bool picture = false;
        double pts = 0;
        double end = 0;
        std::optional<std::int64_t> key;
    };
    struct Peek {
        std::optional<Seen> front, next;
    };
    // A jump's landing on the picture it shows: the one of a media time, the one at a byte (a
    // raw stream's fraction), or the one before a picture (a step back). Pictures before the
    // target are decoded and dropped (a step back holds each until the target comes); a run
    // that comes out past the target, or gives no picture, is sought again from further back.
    struct Seek {
        enum class Aim { Time, Key, Before };
        bool active = false;
        Aim aim = Aim::Time;
        double time = 0;
        std::int64_t key = 0;           // a byte, or the pictureKey of the picture on screen
        int tries = 0;                  // seeks that came out past the target, each further back
        int more = 0;                   // Before: further steps back asked for meanwhile
        long taken = 0;                 // Before: pictures held back so far
        Frame held;                     // Before: the latest of them
    };
    // The group's clock when the port follows one (it then goes by it instead of m_clock).
    struct Follow {
        std::shared_ptr<GroupClock> clock;
        double offset = 0;              // group time of media time 0
        double from = 0;                // the media time played, [from, to)
        double to = 0;
        int id = 0;                     // as a follower of the group's clock
    };

    // With m_mutex held, as everything below.
    Peek peek(std::uint64_t gen);
    void wait(Lock& lock, Wakeup::Ticket ticket);
    void waitUntil(Lock& lock, Wakeup::Ticket ticket, double until);
    // Calls f(target) outside m_mutex with the target current, unless there is none.
    template <typename F>
    void withTarget(Lock& lock, F&& f);
    void present(Lock& lock, const AVFrame* picture);
    void show(Lock& lock, Frame f, std::uint64_t gen);
    void finish(Lock& lock);
    // The presenter's part of a seek: false when the picture at the front is to be shown.
    bool landing(Lock& lock, Wakeup::Ticket ticket, const Peek& seen, const Control& c);
    void stepBackTo(Lock& lock, const Seen& front, const Control& c);
    void anchor(double pts, double now, Mode mode);
    void jumpTo(double fraction);
    void landAt(Seek seek);
    Seek stepBefore(std::int64_t key, int more) const;
    // Seeks to the picture on screen (whole, as a paused seek shows it) / backward play from it.
    Seek atShown() const;
    BackFrom beforeShown() const;
    void playBackwardFrom(BackFrom from);
    // Playing: the run goes the way the clock the port goes by runs.
    bool wantBackward() const;
    void turn(double now);
    void newRun();
    void setMode(Mode mode);
    void normalSpeed(double now);
    void publishRate();
    double pictureAspect() const;
    double targetAspect() const;
    // The clock the port goes by: media time at engine time `now`, the engine time a picture
    // of `pts` is due, the rate (below 0 backwards).
    double mediaNow(double now) const;
    double dueAt(double pts, double now) const;
    double rate() const;
    double ownRate() const;
    // Following: where the picture lies against the media time the port plays (a picture
    // inside it when not following), and a media time held to that window.
    enum class Side { Inside, Before, After };
    Side sideOf(const Seen& f) const;
    double withinWindow(double t) const;
    bool keepUp(double late, double at);
    void leaveGroup();  // with m_followMutex held, m_mutex not

    PortControl& m_control;
    const ReadGuard& m_guard;

    // Fixed before the thread starts.
    SourceInfo m_info;
    int m_width = 0;
    int m_height = 0;
    double m_fps = 25;
    AudioOutput* m_audio = nullptr;     // its own lock
    std::optional<std::int64_t> m_firstKey;

    // Everything below is guarded by m_mutex.
    mutable std::mutex m_mutex;
    Clock m_clock;
    SpeedSteps m_speed;
    Follow m_follow;
    bool m_behind = false;              // following: late, or just caught up by a seek
    bool m_catchingUp = false;          // following: seeking to where the clock went
    bool m_anchored = false;            // the clock was set from this generation's first picture
    bool m_backward = false;            // its own clock plays backwards
    int m_toShow = 0;                   // paused: pictures still to show (a seek's, then a step's)
    Seek m_seek;
    std::optional<std::int64_t> m_shownKey;  // pictureKey of m_lastShown
    ZoomView m_view;
    bool m_redraw = false;              // the view changed: present the picture on screen again
    int m_targetWidth = 0;              // the target's size when a picture went there last
    int m_targetHeight = 0;
    int m_holdWidth = 0;                // the size backward play holds pictures at, as published
    int m_holdHeight = 0;
    RenderTarget* m_target = nullptr;
    av::FramePtr m_lastShown;
    double m_position = 0;
    std::optional<Standing> m_aim;      // a jump whose picture has not been shown yet
    bool m_endPosted = false;
    PortStats m_stats;

    // Held while the presenter is inside the target, so that detach() can wait for it.
    mutable std::mutex m_targetMutex;
    // Orders joining and leaving a group's clock.
    std::mutex m_followMutex;
};

} // namespace qn

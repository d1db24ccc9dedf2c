// The presenter of a port: it owns the clock the pictures are shown by (its own, or a group's
// it follows), the speed, paused steps both ways, the seek's landing, the zoom and the render
// target, and shows the pictures of the frame queue when they are due.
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
    bool play(RenderTarget* target);  // true when sound is wanted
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
    void follow(std::shared_ptr<GroupClock> clock, double offset);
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
        std::optional<std::int64_t> key;
    };
    struct Peek {
        std::optional<Seen> front, next;
    };
    // A seek shows the picture of its target: pictures before it are decoded and dropped.
    struct Landing {
        bool active = false;
        bool byTime = false;            // the target is a media time, else a pictureKey
        double time = 0;
        std::int64_t key = 0;
        int tries = 0;                  // seeks that came out past the target, each further back
    };
    // A step back: the run decoded from the keyframe before the picture that was on screen
    // (the target) is held back one picture at a time until the target comes; the picture
    // held then is shown.
    struct BackStep {
        bool active = false;
        std::int64_t target = 0;        // pictureKey of the picture on screen when it began
        int more = 0;                   // further steps back asked for meanwhile
        int tries = 0;                  // seeks that went past the target, each further back
        long taken = 0;
        Frame held;
    };
    // The group's clock when the port follows one (it then goes by it instead of m_clock).
    struct Follow {
        std::shared_ptr<GroupClock> clock;
        double offset = 0;              // group time of media time 0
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
    void backStep(Lock& lock, const Seen& front, const Control& c);
    void anchor(double pts, double now, Mode mode);
    void jumpTo(double fraction);
    void landAt(Landing landing);
    void beginBackStep(std::int64_t target, int more, int tries = 0);
    void newRun();
    void setMode(Mode mode);
    void normalSpeed(double now);
    void publishRate();
    double pictureAspect() const;
    double targetAspect() const;
    // The clock the port goes by: media time at engine time `now`, the engine time a picture
    // of `pts` is due, the rate.
    double mediaNow(double now) const;
    double dueAt(double pts, double now) const;
    double rate() const;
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
    bool m_showOne = false;             // paused: show the next picture (after a seek)
    int m_stepsForward = 0;             // paused: pictures still to show, one each step
    Landing m_landing;
    BackStep m_back;
    std::optional<std::int64_t> m_shownKey;  // pictureKey of m_lastShown
    ZoomView m_view;
    bool m_redraw = false;              // the view changed: present the picture on screen again
    int m_targetWidth = 0;              // the target's size when a picture went there last
    int m_targetHeight = 0;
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

// One open file on one port: a reader, a video decoder, a presenter and a sound thread joined
// by bounded stage queues, plus the sound device's callback. A generation number bumped by
// every jump (seek, stop) makes each stage drop work that was started before.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio.h"
#include "clock.h"
#include "decoder.h"
#include "picture.h"
#include "qnengine.h"
#include "qnplay_target.h"
#include "queue.h"
#include "raw_survey.h"
#include "source.h"
#include "zoom.h"

namespace qn {

class Player {
public:
    // Opens and decodes the first picture within the open budget; null when the file does
    // not play.
    static std::unique_ptr<Player> open(const char* path);
    ~Player();
    // Ends the threads; afterwards nothing of the player runs any more.
    void shutdown();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void play(RenderTarget* target);
    void pause();
    void stop();
    bool openSound();
    void closeSound();
    void setVolume(int volume);
    void slow() { step(&SpeedSteps::slow); }
    void fast() { step(&SpeedSteps::fast); }
    void setPosition(double fraction);
    bool seekTo(double seconds);
    double position() const;
    bool stepForward();
    bool stepBack();
    double zoomAt(double x, double y, double factor);
    bool panBy(double dx, double dy);
    bool snapshot(const char* path) const;
    bool shownPicture(const std::function<void(const Picture&)>& onPicture) const;
    // Returns once the presenter no longer uses the target.
    void detach(RenderTarget* target);

    StreamInfo info() const { return m_info; }
    bool recordedTime(double fraction, std::int64_t& ms) const;
    double duration() const;
    bool durationEstimated() const;
    PortStats stats() const;
    void setUnpaced(bool unpaced);
    void forceKeyframesOnly(bool force);
    void failNext(Stage stage);
    void follow(std::shared_ptr<GroupClock> clock, double offset);

private:
    Player() = default;

    enum class Mode { Paused, Playing, Stopped };

    static constexpr std::size_t kMaxPackets = 60;
    static constexpr std::size_t kMaxPacketBytes = 16 << 20;
    static constexpr std::size_t kMaxSoundPackets = 600;  // about 10 s of sound
    static constexpr std::size_t kMaxFrames = 3;

    struct Packet {
        av::PacketPtr pkt;  // null marks the end of the stream
        std::uint64_t skipped = 0;  // pictures left out before it (keyframes only)
    };
    struct Frame {
        av::FramePtr frame;  // null marks the end of the stream
        double pts = 0;
        double position = -1;
        std::optional<std::int64_t> key;  // pictureKey
    };

    using Lock = std::unique_lock<std::mutex>;
    void start();
    // Runs a thread's steps until the player closes. A step that throws ends the playback
    // of the file as its end would, and the thread goes on serving later jumps.
    template <typename Step>
    void run(Lock& lock, std::optional<Stage> stage, Step&& step);
    void endAfterFailure();
    void readerLoop();
    void decoderLoop();
    void presenterLoop();
    void soundLoop();
    void pushDecoded(std::vector<av::FramePtr>& decoded, std::uint64_t gen,
                     const std::vector<std::uint64_t>& skipped = {});
    // Waits until engine time `until`, or a change; false when the generation moved on.
    bool waitUntil(Lock& lock, double until);
    // Calls f(target) outside m_mutex with the target current, unless there is none.
    template <typename F>
    void withTarget(Lock& lock, F&& f);
    void present(Lock& lock, const AVFrame* picture);
    void show(Lock& lock, Frame f, std::uint64_t gen);
    double pictureAspect() const;
    double targetAspect() const;
    void anchor(double pts, double now);
    void finish(Lock& lock);
    void newGeneration();
    void jumpTo(double fraction);
    struct Landing;
    void landAt(Landing landing);
    // The presenter's part of a seek: false when the picture at the front is to be shown.
    bool landing(Lock& lock, Frame& front, std::uint64_t gen);
    void beginBackStep(std::int64_t target, int more, int tries = 0);
    void backStep(Lock& lock, Frame& front, std::uint64_t gen);
    void normalSpeed(double now);
    void step(void (SpeedSteps::*press)());
    void updateKeyframesOnly();
    // The clock the port goes by (its own, or the group's it follows), with m_mutex held:
    // media time at engine time `now`, the engine time a picture of `pts` is due, the rate.
    double mediaNow(double now) const;
    double dueAt(double pts, double now) const;
    double rate() const;
    bool keepUp(double late, double at);
    void leaveGroup();
    bool soundFlowing() const;

    ReadGuard m_guard;                  // outlives the source; also ends the threads

    // Fixed after open; the source and the stages are then used by one thread each.
    std::unique_ptr<Source> m_source;   // reader thread
    VideoStage m_video;                 // decoder thread
    std::int64_t m_tag = 0;             // decoder thread: numbers the packets decoded
    Timeline m_timeline;                // decoder thread
    std::unique_ptr<SoundStage> m_sound;  // sound thread
    StreamInfo m_info;
    SourceInfo m_sourceInfo;
    double m_fps = 25;
    std::unique_ptr<RawSurvey> m_survey;  // raw H.264: clock and duration, for any thread

    // All of the following is guarded by m_mutex; m_cv wakes every thread on any change.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    Mode m_mode = Mode::Paused;
    std::uint64_t m_gen = 1;
    bool m_seekPending = false;
    // Where the reader seeks: the keyframe at or before media time m_seekTime where it is set,
    // else the last keyframe before the picture whose pictureKey is m_seekKey.
    std::optional<double> m_seekTime;
    std::int64_t m_seekKey = 0;
    double m_runStart = 0;              // media time of a raw stream's first picture after the seek
    // A seek shows the picture of its target: pictures before it are decoded and dropped.
    struct Landing {
        bool active = false;
        bool byTime = false;            // the target is a media time, else a pictureKey
        double time = 0;
        std::int64_t key = 0;
        int tries = 0;                  // seeks that came out past the target, each further back
        bool shown = false;             // a picture of this landing reached the screen
    };
    Landing m_landing;
    bool m_readerDone = false;          // the reader delivered the end of this generation
    StageQueue<Packet> m_packets{kMaxPackets, kMaxPacketBytes};
    StageQueue<Packet> m_soundPackets{kMaxSoundPackets, kMaxPacketBytes};
    StageQueue<Frame> m_frames{kMaxFrames, SIZE_MAX};
    Clock m_clock;
    // The group's clock when the port follows one (it then goes by it instead of m_clock);
    // m_followMutex orders joining and leaving, outside m_mutex.
    struct Follow {
        std::shared_ptr<GroupClock> clock;
        double offset = 0;              // group time of media time 0
        int id = 0;                     // as a follower of the group's clock
    };
    Follow m_follow;
    std::mutex m_followMutex;
    bool m_behind = false;              // following: late, or just caught up by a seek
    bool m_catchingUp = false;          // following: seeking to where the clock went
    bool m_anchored = false;            // the clock was set from this generation's first picture
    bool m_showOne = false;             // paused: show the next picture (after a seek)
    int m_stepsForward = 0;             // paused: pictures still to show, one each step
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
    BackStep m_back;
    std::optional<std::int64_t> m_shownKey;   // pictureKey of m_lastShown
    std::optional<std::int64_t> m_firstKey;  // pictureKey of the file's first picture
    ZoomView m_view;
    bool m_redraw = false;              // the view changed: present the picture on screen again
    int m_targetWidth = 0;              // the target's size when a picture went there last
    int m_targetHeight = 0;
    SpeedSteps m_speed;
    bool m_keyOnly = false;
    double m_decodeSeconds = 0;         // decoding time per picture, smoothed
    bool m_unpaced = false;
    bool m_forceKeyOnly = false;
    bool m_soundWanted = false;
    bool m_soundOpen = false;           // the device is open
    RenderTarget* m_target = nullptr;
    av::FramePtr m_lastShown;
    double m_position = 0;
    bool m_endPosted = false;
    PortStats m_stats;
    std::atomic<unsigned> m_failNext{0};  // test seam: bits of the stages whose next step throws

    // Held by the presenter while it is inside the target, so that detach() can wait for it.
    // Order: m_targetMutex before m_mutex.
    mutable std::mutex m_targetMutex;

    // Its callback takes m_mutex: declared after it, stopped before the threads end.
    std::unique_ptr<AudioOutput> m_audio;

    std::thread m_reader, m_decoderThread, m_presenter, m_soundThread;
};

} // namespace qn

// One open file on one port: a reader, a video decoder and a presenter thread joined by
// bounded queues, plus the sound device's callback. A generation number bumped by seek and
// stop makes every stage drop work that was started before.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio.h"
#include "clock.h"
#include "decoder.h"
#include "picture.h"
#include "qnengine.h"
#include "qnplay_target.h"
#include "source.h"

namespace qn {

class Player {
public:
    // Opens and decodes the first picture; null when the file does not play.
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
    void slow();
    void fast();
    void setPosition(double fraction);
    double position() const;
    bool snapshot(const char* path) const;
    // Returns once the presenter no longer uses the target.
    void detach(RenderTarget* target);

    StreamInfo info() const { return m_info; }
    PortStats stats() const;
    void setUnpaced(bool unpaced);
    void forceKeyframesOnly(bool force);

private:
    Player() = default;

    enum class Mode { Paused, Playing, Stopped };

    struct Packet {
        av::PacketPtr pkt;  // null marks the end of the stream
        std::uint64_t gen = 0;
        std::uint64_t skipped = 0;  // pictures left out before it (keyframes only)
        bool bidir = false;
    };
    struct Frame {
        av::FramePtr frame;  // null marks the end of the stream
        std::uint64_t gen = 0;
        double pts = 0;
        double position = -1;
    };

    void start();
    void readerLoop();
    void decoderLoop();
    void presenterLoop();
    void pushDecoded(std::vector<av::FramePtr>& decoded, std::uint64_t gen,
                     const std::vector<std::uint64_t>& skipped = {});
    bool waitForTarget(std::unique_lock<std::mutex>& lock, double until);
    void show(std::unique_lock<std::mutex>& lock, Frame f);
    void finish(std::unique_lock<std::mutex>& lock);
    void newGeneration();
    void updateKeyframesOnly();
    bool soundFlowing() const;

    // Fixed after open; the source and the decoder are then used by one thread each.
    std::unique_ptr<Source> m_source;   // reader thread
    VideoStage m_video;                 // decoder thread, after open
    std::int64_t m_tag = 0;             // decoder thread, after open: numbers the packets decoded
    Timeline m_timeline;                // decoder thread
    std::unique_ptr<AudioOutput> m_audio;
    StreamInfo m_info;
    double m_fps = 25;
    std::atomic<bool> m_abort{false};   // also read by FFmpeg's interrupt callback

    // All of the following is guarded by m_mutex; m_cv wakes every thread on any change.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    Mode m_mode = Mode::Paused;
    std::uint64_t m_gen = 1;
    bool m_seekPending = false;
    double m_seekTarget = 0;
    bool m_readerDone = false;          // the reader delivered the end of this generation
    std::deque<Packet> m_packets;
    std::deque<Packet> m_audioPackets;
    std::size_t m_packetBytes = 0;
    std::deque<Frame> m_frames;
    Clock m_clock;
    bool m_anchored = false;            // the clock was set from this generation's first picture
    bool m_showOne = false;             // paused: show the next picture (after a seek)
    SpeedSteps m_speed;
    bool m_keyOnly = false;
    double m_decodeSeconds = 0;         // decoding time per picture, smoothed
    bool m_unpaced = false;
    bool m_forceKeyOnly = false;
    bool m_soundWanted = false;
    RenderTarget* m_target = nullptr;
    av::FramePtr m_lastShown;
    double m_position = 0;
    bool m_endPosted = false;
    PortStats m_stats;

    // Held by the presenter while it is inside the target, so that detach() can wait for it.
    // Order: m_targetMutex before m_mutex.
    mutable std::mutex m_targetMutex;

    std::thread m_reader, m_decoderThread, m_presenter;
};

} // namespace qn

// One open file on one port: a reader, a video decoder, a presenter and a sound stage, each on
// a thread of its own with its own state, joined by queues with their own locks, plus the
// sound device's callback. The player keeps the mode, the generation and the pending seek
// (PortControl); a generation number bumped by every jump (seek, stop) makes each stage drop
// work that was started before.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "audio.h"
#include "decoder_stage.h"
#include "media/picture.h"
#include "media/raw_survey.h"
#include "picture_count.h"
#include "port_control.h"
#include "presenter.h"
#include "qnplay_target.h"
#include "qnplayer.h"
#include "qntesting.h"
#include "reader_stage.h"
#include "sound_feed.h"

namespace qn {

class Player {
public:
    // Opens and decodes the first picture within the open budget; null when the file does
    // not play.
    // `threads`: of its video decoder, 0 as many as playback wants.
    static std::unique_ptr<Player> open(const char* path, int threads = 0);
    ~Player();
    // Ends the threads; afterwards nothing of the player runs any more.
    void shutdown();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void play(RenderTarget* target, bool backward = false);
    void pause();
    void stop();
    bool openSound();
    void closeSound();
    void setVolume(int volume);
    void slow() { m_presenter.speedStep(&SpeedSteps::slow); }
    void fast() { m_presenter.speedStep(&SpeedSteps::fast); }
    void setPosition(double fraction) { m_presenter.setPosition(fraction); }
    bool seekTo(double seconds);
    double position() const { return m_presenter.position(); }
    double playTime() const;
    // A raw stream's keyframe at byte `pos`: its counted time, else its share of the bytes of
    // the duration.
    double keyframeTime(std::int64_t pos) const;
    bool durationCounting() const;
    bool stepForward() { return m_presenter.stepForward(); }
    bool stepBack() { return m_presenter.stepBack(); }
    double zoomAt(double x, double y, double factor) { return m_presenter.zoomAt(x, y, factor); }
    bool panBy(double dx, double dy) { return m_presenter.panBy(dx, dy); }
    bool snapshot(const char* path) const { return m_presenter.snapshot(path); }
    bool shownPicture(const std::function<void(const Picture&)>& onPicture) const
    {
        return m_presenter.shownPicture(onPicture);
    }
    // Returns once the presenter no longer uses the target.
    void detach(RenderTarget* target) { m_presenter.detach(target); }

    StreamInfo info() const { return m_info; }
    bool recordedTime(double fraction, std::int64_t& ms) const;
    double duration() const;
    bool durationEstimated() const;
    PortStats stats() const
    {
        PortStats s = m_presenter.stats();
        s.indexScanned = m_count && m_count->scans();
        return s;
    }
    void setUnpaced(bool unpaced);
    void forceKeyframesOnly(bool force);
    void holdBackwardPictures(int pictures);
    void failNext(Stage stage) { m_control.failNext(stage); }
    void follow(std::shared_ptr<GroupClock> clock, double offset, double from, double to)
    {
        m_presenter.follow(std::move(clock), offset, from, to);
    }

private:
    Player() = default;
    void start();

    ReadGuard m_guard;                  // outlives the source; also ends the threads
    PortControl m_control;
    // The stages; each is used by its own thread once they start (the presenter also by the
    // API, under its lock). The reader owns the source, whose parameters the decoder reads.
    std::unique_ptr<ReaderStage> m_reader;
    DecoderStage m_decoder{m_control};
    Presenter m_presenter{m_control, m_guard};
    // Its callback pokes the sound stage: declared after m_control, stopped before the
    // threads end.
    std::unique_ptr<AudioOutput> m_audio;
    std::unique_ptr<SoundFeed> m_sound;

    // Fixed after open, for any thread.
    StreamInfo m_info;
    SourceInfo m_sourceInfo;
    std::unique_ptr<RawSurvey> m_survey;  // raw H.264: clock and duration
    std::unique_ptr<PictureCount> m_count;  // raw H.264: the duration, once counted

    std::thread m_readerThread, m_decoderThread, m_presenterThread, m_soundThread;
};

} // namespace qn

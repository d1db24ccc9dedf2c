// The review window's grid: 1, 4 or 9 views, each a channel, all driven by one wall clock.
// Each view plays, on an engine port of its own, the file that holds its channel's footage of
// the clock's time, following the clock (a picture is shown when the clock reaches it, late
// ones are dropped); where the channel recorded nothing the view says so and has its next
// file open and waiting, so that it starts by itself when the clock gets there. Play, pause,
// speeds, steps and seeks act on the clock and every view at once. Backwards the clock runs
// back and every view with it, into each channel's previous file, opened ahead. Times are the reviewer's
// (the recorder's clock plus the channel's offset), in ms, as the catalogue gives them.
#pragma once

#include "playback/EngineApi.h"
#include "playback/EnginePort.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ChannelView;
class QGridLayout;
class SkipStill;

namespace orvane::catalogue {
class Catalogue;
struct Hit;
}

// Offers the engine the index `catalogue` keeps of the raw recording at `path` while the file
// is as it was indexed, so that its next opening reads none of it for its picture index; a
// catalogue that cannot be read offers nothing.
void offerStoredIndex(orvane::catalogue::Catalogue& catalogue, const EngineApi& engine, const std::string& path);

class ChannelGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int kViews = 9;
    static constexpr int kMinSpeed = -4;     // 1/16x
    static constexpr int kMaxSpeed = 4;      // 16x

    // Every engine call goes through `engine` (the program's g_Engine). The catalogue and the
    // table are not owned; they must outlive the grid.
    ChannelGrid(orvane::catalogue::Catalogue* catalogue, const EngineApi& engine, QWidget* parent = nullptr);
    ~ChannelGrid() override;

    // The channels, in the views' order (the first nine).
    void setChannels(const QStringList& channels);

    // 1, 4 or 9 views; the single view is the chosen one.
    void setLayoutSize(int views);
    int layoutSize() const { return m_layout; }
    void nextLayoutSize();
    // A double click: the view fills the grid, or the grid comes back.
    void toggleEnlarged(int view);
    bool enlarged() const { return m_enlarged; }

    ChannelView* view(int i) const { return m_views[static_cast<std::size_t>(i)].widget; }
    int viewOf(const QString& channel) const;
    bool visible(int view) const;
    // The chosen view: framed, its sound on.
    void choose(int view);
    int chosen() const { return m_chosen; }

    // Every view shows the picture of that moment; playing or paused as before.
    void seek(std::int64_t ms);
    // Every view shows, at once, its channel's keyframe at or before the moment (scrubbing;
    // seek gives the exact picture). Only a view whose keyframe changed asks its port; one
    // whose port is still on its way to the last keyframe keeps the latest and asks for it
    // once the port is there.
    void scrub(std::int64_t ms);
    // A view keeps a scrub's latest keyframe until its port is there to be asked for it.
    bool keyframeWaiting() const;
    void play();
    // Every view plays backwards, at 1x when it played forwards.
    void playBackward();
    void pause();
    bool paused() const;
    // Backwards: played backwards last (also while paused since).
    bool backward() const { return m_backward; }
    // One speed step slower or faster, 1/16x to 16x, either way.
    void slower();
    void faster();
    int speed() const { return m_speed; }
    // A speed step, kMinSpeed .. kMaxSpeed, the direction kept.
    void setSpeed(int step);
    // While paused: one picture on or back, every view with the chosen one.
    void step(bool forward);
    // The sound's volume, 0..65535, of every view (only the chosen one is heard).
    void setVolume(int volume);
    int volume() const { return m_volume; }
    // The clock, in ms.
    std::int64_t now() const;
    // While set (not owned), playing jumps every view over the still stretches to the next
    // movement, and pauses after the last one; null plays everything.
    void setSkipStill(const SkipStill* skip);
    const SkipStill* skipStill() const { return m_skip; }
    // Called when playing paused by itself after the last movement.
    std::function<void()> onMovementsEnded;

    // The file a view plays (empty: none), and the clock time its file starts at.
    std::string path(int view) const { return m_views[static_cast<std::size_t>(view)].open.path; }

    // How well the views keep up, sampled every tick while playing at full decoding.
    struct InStep {
        std::uint64_t dropped = 0;     // pictures the views dropped to keep up with the clock
        double worstLagMs = 0;         // the worst gap between a view's picture and the clock
        double worstSpreadMs = 0;      // the worst gap between two views' pictures at one moment
        std::uint64_t samples = 0;     // a view's picture against the clock, at one tick
        std::uint64_t late = 0;        // of which a picture time behind, and then some
                                       // (more than a due picture takes to reach its view)
    };
    const InStep& inStep() const { return m_inStep; }
    QStringList dropping() const { return m_dropping; }
    // Called when a view starts or stops dropping pictures: the views that drop now.
    std::function<void(const QStringList& channels)> onDropping;
    // Called when a channel's offset was set from a view.
    std::function<void()> onOffsetChanged;
    // Called when the catalogue could not be read or written: views it could not answer for
    // show no recording until they are sought again.
    std::function<void(const QString& why)> onUnreadable;
    // Called when the views shown changed (the layout, a view enlarged or back).
    std::function<void()> onArranged;
    // Sets the channel's clock offset in the catalogue; its view follows at once.
    void setOffset(const QString& channel, std::int64_t offsetMs);
    // The channels' offsets read again (another connection set one): the views whose offset
    // changed take their pictures and their labels from the new one.
    void readOffsets();

    // Writes the chosen view's picture into `folder`, named by channel and recorder time;
    // the path, or empty when nothing was written.
    QString snapshot(const QString& folder);

private:
    // A stretch of a file on a port, following the clock: media time 0 at `offset` seconds of
    // the clock. A file is one stretch but where its recorder's clock was set while it recorded
    // (or another recording of the channel takes over part of it).
    struct Take {
        std::string path;          // empty when none
        double offset = 0;         // clock time of the file's media time 0, in seconds
        std::int64_t startMs = 0;  // the stretch on the clock
        std::int64_t endMs = 0;
        double fps = 0;            // its picture rate; 0 when unknown
        double fromSeconds = 0;    // and in the file's media time, [from, to)
        double toSeconds = 0;
        bool holds(const orvane::catalogue::Hit& hit) const;  // the stretch is the hit's
        // The clock time of its picture on screen at `clock` (the last one due by then).
        std::int64_t pictureMs(std::int64_t clock) const;
    };
    // What a scrub shows in a view: a file's keyframe, standing for the moment `ms`; or, where
    // the channel recorded nothing, its next file waiting at its start (no keyMs).
    struct Key {
        std::string path;
        std::optional<std::int64_t> keyMs;  // the keyframe's clock time
        double seconds = 0;                 // and its media time
        Take take;                          // the stretch it is in (no path: none)
        std::int64_t ms = 0;                // the moment it stands for
        bool sameAs(const Key& other) const { return path == other.path && keyMs == other.keyMs; }
    };
    struct View {
        ChannelView* widget = nullptr;
        int spare = 0;             // the port that takes the next file (the widget's is the other)
        Take open;                 // the file open on the widget's port
        double followed = 0;       // the offset the widget's port follows the clock at
        std::optional<Key> scrubbed;  // what a scrub asked the widget's port for last
        std::optional<Key> waiting;   // the latest one since, while the port was on its way
        Take next;                 // the channel's next file, open on `spare` and waiting
        bool lookedAhead = false;  // its next file was looked for
        std::int64_t channelOffsetMs = 0;  // the catalogue's offset of the view's channel
        std::uint64_t droppedSeen = 0;     // the port's drops counted already
        double settleUntil = 0;    // clock time from which gaps and drops count
        int quietTicks = 0;        // ticks since the view last dropped a picture
    };

    // What the catalogue answers; none when it cannot be read (onUnreadable says why), so that
    // nothing thrown leaves the grid's handlers.
    template <typename F>
    auto ask(F&& question) -> std::optional<decltype(question())>
    {
        try {
            return question();
        } catch (const std::exception& e) {
            if (onUnreadable)
                onUnreadable(QString::fromUtf8(e.what()));
            return std::nullopt;
        }
    }
    // The hit's stretch, placed on the clock so that its media time `seconds` is at `ms`.
    static Take takeOf(const orvane::catalogue::Hit& hit, std::int64_t ms, double seconds);
    int port(int view) const;
    double fpsOf(int port) const;  // of the port's file; 0 when unknown
    void scrubView(int view, std::int64_t ms);
    void showKey(int view, const Key& key);
    void showWaiting();
    bool onItsWay(int view) const;
    void showClock(int view, std::int64_t clock);
    void place(int view, std::int64_t ms);
    // The view's port plays the stretch, from media time `seconds`.
    bool load(int view, Take take, double seconds);
    void close(int view);
    void nextFile(int view);
    void previousFile(int view);
    void takeNext(int view);
    bool openSpare(View& v, const Take& take);
    void preload(int view);
    void preloadBefore(int view);
    // Plays the way `backward` says; a change of direction starts at 1x, the files opened
    // ahead for the other way closed.
    void playTowards(bool backward);
    void applyRate();
    void dropNext(int view);
    void arrange();
    void tick();
    void askOffset(int view);
    void takeOffset(int view, std::int64_t offsetMs);
    std::int64_t recorderMs(int view) const;

    orvane::catalogue::Catalogue* m_catalogue;
    const EngineApi& m_engine;
    // Two a view, the second taking the channel's next file ahead of its start.
    std::array<EnginePort, 2 * kViews> m_ports;
    std::shared_ptr<qn::GroupClock> m_clock;
    std::array<View, kViews> m_views;
    QGridLayout* m_grid;
    QTimer m_tick;
    QTimer m_waitingTimer;  // runs while a view waits for its port to show a keyframe
    int m_layout = 4;
    bool m_enlarged = false;
    int m_chosen = 0;
    int m_speed = 0;
    bool m_backward = false;
    int m_volume = 0xFFFF;
    InStep m_inStep;
    QStringList m_dropping;
    const SkipStill* m_skip = nullptr;
};

// The grid's layout, its views' files and their following of the one clock.
#include "review/ChannelGrid.h"

#include "catalogue/Catalogue.h"
#include "platform/Trace.h"
#include "review/ChannelView.h"
#include "review/SkipStill.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QInputDialog>

#include <algorithm>
#include <cmath>
#include <utility>

namespace cat = orvane::catalogue;

namespace {

constexpr int kTickMs = 100;
constexpr int kWaitingMs = 10;  // how often a view waiting for its port looks again
constexpr double kSettleSeconds = 1;  // of the clock after a seek or a new file, before gaps and drops count
constexpr int kDroppingTicks = 20;    // a view that dropped within this long is said to drop
constexpr std::int64_t kLostEndMs = 2000;  // past a file's end with no end message: look again
constexpr double kDefaultFps = 25;
constexpr double kMaxOffsetSeconds = 7 * 86400.0;
constexpr int kOpenTries = 4;  // files of a channel tried in turn when one does not open
constexpr std::int64_t kPreloadMs = 3000;  // the next file is opened this long before the last one ends
// A picture that is due is on its way for this long at most (its presenter woken, the picture
// scaled and handed over): a view sampled then still shows the one before.
constexpr double kOnItsWaySeconds = 0.005;

double secondsOf(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }

// A view's time to the millisecond, with the picture within its second ("4/25") where the
// rate is known, as pictures are told apart while stepping.
QString timeText(std::int64_t ms, double fps)
{
    const QString time = QString::fromStdString(cat::formatTime(ms));
    if (fps <= 0)
        return time;
    const std::int64_t within = ((ms % 1000) + 1000) % 1000;
    const int picture = static_cast<int>(std::floor(static_cast<double>(within) * fps / 1000.0 + 1e-3)) + 1;
    return time + QStringLiteral("  %1/%2").arg(picture).arg(std::lround(fps));
}

qn::PortStats statsOf(const EngineApi& engine, int port)
{
    qn::PortStats s;
    engine.PortStats(port, s);
    return s;
}

// A channel's name in a file name: what a folder's name may hold beyond letters, digits, '-'
// and '_' could name another folder or hide the file.
QString safeName(const QString& channel)
{
    QString out;
    for (const QChar c : channel)
        out += c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ? c : QLatin1Char('_');
    return out.isEmpty() ? QStringLiteral("_") : out;
}

} // namespace

ChannelGrid::ChannelGrid(cat::Catalogue* catalogue, const EngineApi& engine, QWidget* parent)
    : QWidget(parent), m_catalogue(catalogue), m_engine(engine), m_clock(engine.NewGroupClock()),
      m_grid(new QGridLayout(this))
{
    m_clock->pause();
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(2);
    for (int i = 0; i < kViews; ++i) {
        auto* view = new ChannelView(m_ports[static_cast<std::size_t>(i)].number(), this);
        m_views[static_cast<std::size_t>(i)].spare = m_ports[static_cast<std::size_t>(kViews + i)].number();
        view->hide();
        view->onChosen = [this, i] { choose(i); };
        view->onDoubleClick = [this, i] { toggleEnlarged(i); };
        view->onVideoEnd = [this, i] { nextFile(i); };
        view->onOffsetAsked = [this, i] { askOffset(i); };
        view->onSnapshotAsked = [this, i] {
            choose(i);
            snapshot(QDir::homePath());
        };
        m_views[static_cast<std::size_t>(i)].widget = view;
    }
    m_views[0].widget->setChosen(true);
    arrange();
    connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
    m_tick.start(kTickMs);
    m_waitingTimer.setInterval(kWaitingMs);
    connect(&m_waitingTimer, &QTimer::timeout, this, [this] { showWaiting(); });
}

ChannelGrid::~ChannelGrid()
{
    m_skip = nullptr;  // its owner, the window, may be gone already
    tick();
    // How well the views kept up, and their size, for the benchmarks.
    orvane::platform::trace("grid: view %dx%d", m_views[0].widget->width(), m_views[0].widget->height());
    const InStep& k = m_inStep;
    orvane::platform::trace("grid: dropped %llu, worst lag %.1f ms, worst spread %.1f ms, %llu of %llu samples a picture late",
                            static_cast<unsigned long long>(k.dropped), k.worstLagMs, k.worstSpreadMs,
                            static_cast<unsigned long long>(k.late), static_cast<unsigned long long>(k.samples));
    for (int i = 0; i < kViews; ++i)
        close(i);
}

void ChannelGrid::setChannels(const QStringList& channels)
{
    for (int i = 0; i < kViews; ++i) {
        const QString channel = i < channels.size() ? channels[i] : QString();
        View& v = m_views[static_cast<std::size_t>(i)];
        if (v.widget->channel() == channel)
            continue;
        close(i);
        v.widget->setChannel(channel);
        v.channelOffsetMs = channel.isEmpty() ? 0 : ask([&] { return m_catalogue->annotations().offset(channel.toStdString()); }).value_or(0);
        if (visible(i) && !channel.isEmpty())
            place(i, now());
    }
}

int ChannelGrid::viewOf(const QString& channel) const
{
    for (int i = 0; i < kViews; ++i)
        if (m_views[static_cast<std::size_t>(i)].widget->channel() == channel)
            return i;
    return -1;
}

bool ChannelGrid::visible(int view) const
{
    return m_enlarged || m_layout == 1 ? view == m_chosen : view < m_layout;
}

void ChannelGrid::setLayoutSize(int views)
{
    if (views != 1 && views != 4 && views != 9)
        return;
    m_layout = views;
    m_enlarged = false;
    arrange();
}

void ChannelGrid::nextLayoutSize() { setLayoutSize(m_layout == 1 ? 4 : m_layout == 4 ? 9 : 1); }

void ChannelGrid::toggleEnlarged(int view)
{
    if (m_layout == 1 || view < 0 || view >= kViews)
        return;
    choose(view);
    m_enlarged = !m_enlarged;
    arrange();
}

// The visible views in rows and columns; hidden ones give up their files, shown ones take the
// clock's.
void ChannelGrid::arrange()
{
    for (int i = 0; i < kViews; ++i)
        m_grid->removeWidget(m_views[static_cast<std::size_t>(i)].widget);
    const int shown = m_enlarged ? 1 : m_layout;
    const int columns = shown == 9 ? 3 : shown == 4 ? 2 : 1;
    int at = 0;
    for (int i = 0; i < kViews; ++i) {
        View& v = m_views[static_cast<std::size_t>(i)];
        if (!visible(i)) {
            v.widget->hide();
            close(i);
            continue;
        }
        m_grid->addWidget(v.widget, at / columns, at % columns);
        ++at;
        v.widget->show();
        if (v.open.path.empty() && !v.widget->channel().isEmpty())
            place(i, now());
    }
    for (int r = 0; r < 3; ++r) {
        m_grid->setRowStretch(r, r < columns ? 1 : 0);
        m_grid->setColumnStretch(r, r < columns ? 1 : 0);
    }
    if (onArranged)
        onArranged();
}

// A view the layout does not show comes into sight: alone in it, or in the grid of nine.
void ChannelGrid::choose(int view)
{
    if (view < 0 || view >= kViews || view == m_chosen)
        return;
    m_engine.CloseSound(port(m_chosen));
    m_views[static_cast<std::size_t>(m_chosen)].widget->setChosen(false);
    const bool single = m_enlarged || m_layout == 1;
    const bool shown = visible(view);
    m_chosen = view;
    m_views[static_cast<std::size_t>(view)].widget->setChosen(true);
    m_engine.OpenSound(port(view));
    if (!shown && !single)
        m_layout = kViews;
    if (!shown)
        arrange();
}

ChannelGrid::Take ChannelGrid::takeOf(const cat::Hit& hit, std::int64_t ms, double seconds)
{
    ChannelGrid::Take take;
    take.path = hit.path;
    take.offset = static_cast<double>(ms) / 1000.0 - seconds;
    take.startMs = hit.startMs;
    take.endMs = hit.endMs;
    take.fromSeconds = hit.fromSeconds;
    take.toSeconds = hit.toSeconds;
    return take;
}

bool ChannelGrid::Take::holds(const cat::Hit& hit) const { return path == hit.path && startMs == hit.startMs; }

std::int64_t ChannelGrid::Take::pictureMs(std::int64_t clock) const
{
    if (fps <= 0)
        return clock;
    // Half a millisecond's grace: the clock and the offset are far larger than a picture.
    const double picture = std::floor((secondsOf(clock) - offset + 0.0005) * fps);
    return std::llround((offset + picture / fps) * 1000.0);
}

int ChannelGrid::port(int view) const { return m_views[static_cast<std::size_t>(view)].widget->port(); }

double ChannelGrid::fpsOf(int port) const
{
    qn::StreamInfo info;
    return m_engine.StreamInfo(port, info) && info.fps > 0 ? info.fps : 0;
}

std::int64_t ChannelGrid::now() const { return std::llround(m_clock->now() * 1000.0); }

bool ChannelGrid::paused() const { return m_clock->paused(); }

void ChannelGrid::seek(std::int64_t ms)
{
    m_clock->set(secondsOf(ms));
    for (int i = 0; i < kViews; ++i)
        if (visible(i) && !m_views[static_cast<std::size_t>(i)].widget->channel().isEmpty())
            place(i, ms);
    tick();
}

void ChannelGrid::scrub(std::int64_t ms)
{
    m_clock->set(secondsOf(ms));
    for (int i = 0; i < kViews; ++i) {
        const View& v = m_views[static_cast<std::size_t>(i)];
        if (v.widget->channel().isEmpty())
            continue;
        if (visible(i))
            scrubView(i, ms);
        showClock(i, ms);
    }
}

// The view's keyframe at the moment, asked of its port only when it is another one than asked
// for last, and only once the port is no longer on its way to that one.
void ChannelGrid::scrubView(int view, std::int64_t ms)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    const std::string channel = v.widget->channel().toStdString();
    Key key;
    key.ms = ms;
    std::int64_t keyMs = 0;
    if (const std::optional<cat::Hit> hit = ask([&] { return m_catalogue->footage().keyframeAt(channel, ms, keyMs); }).value_or(std::nullopt)) {
        key = {hit->path, keyMs, hit->seconds, takeOf(*hit, ms, hit->seconds), ms};
    } else if (!ask([&] { return m_catalogue->footage().at(channel, ms); }).value_or(std::nullopt)) {
        const std::optional<cat::Recording> next = ask([&] { return m_catalogue->footage().next(channel, ms); }).value_or(std::nullopt);
        key.path = next ? next->path : std::string();
    } else {
        // A file the catalogue holds no keyframes of: its exact picture, every time.
        v.scrubbed.reset();
        v.waiting.reset();
        place(view, ms);
        return;
    }
    if (v.waiting && v.waiting->sameAs(key)) {
        v.waiting->ms = ms;
        return;
    }
    if (v.scrubbed && v.scrubbed->sameAs(key)) {
        v.waiting.reset();  // back to the one the port shows or is on its way to
        if (key.keyMs && v.open.path == key.path)
            v.open.offset = secondsOf(ms) - key.seconds;  // its port is told when it plays
        return;
    }
    if (onItsWay(view)) {
        v.waiting = key;
        m_waitingTimer.start();
        return;
    }
    showKey(view, key);
}

void ChannelGrid::showKey(int view, const Key& key)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    dropNext(view);
    // The keyframe stands for the moment until the exact picture comes: were it timed as it
    // was recorded, the pictures after it up to the clock would follow it.
    if (!key.keyMs || !load(view, key.take, key.seconds))
        place(view, key.ms);
    v.scrubbed = key;
}

bool ChannelGrid::keyframeWaiting() const
{
    return std::any_of(m_views.begin(), m_views.end(), [](const View& v) { return v.waiting.has_value(); });
}

// Views whose port got to the keyframe asked for go on to the latest one since.
void ChannelGrid::showWaiting()
{
    bool waiting = false;
    for (int i = 0; i < kViews; ++i) {
        View& v = m_views[static_cast<std::size_t>(i)];
        if (!v.waiting)
            continue;
        if (onItsWay(i)) {
            waiting = true;
            continue;
        }
        const Key key = *std::exchange(v.waiting, std::nullopt);
        showKey(i, key);
        showClock(i, now());
    }
    if (!waiting)
        m_waitingTimer.stop();
}

bool ChannelGrid::onItsWay(int view) const
{
    qn::PortStats s;
    return m_engine.PortStats(port(view), s) && s.stepping;
}

// The view's caption without asking its port: whether its channel recorded at the clock's
// time, and the recorder's time of the picture on screen then, for which the one it shows
// stands.
void ChannelGrid::showClock(int view, std::int64_t clock)
{
    const View& v = m_views[static_cast<std::size_t>(view)];
    v.widget->setRecording(!v.open.path.empty() && clock >= v.open.startMs && clock < v.open.endMs);
    const bool recording = v.widget->recording();
    v.widget->setTimeText(timeText((recording ? v.open.pictureMs(clock) : clock) - v.channelOffsetMs,
                                   recording ? v.open.fps : 0));
}

// The view takes the file that holds its channel's footage of the moment, at that picture;
// in a gap, or where that file no longer opens, the channel's next file, at its start (playing
// backwards, its previous one, at its end), waiting for the clock.
void ChannelGrid::place(int view, std::int64_t ms)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    const std::string channel = v.widget->channel().toStdString();
    dropNext(view);
    std::optional<cat::Hit> hit = ask([&] { return m_catalogue->footage().at(channel, ms); }).value_or(std::nullopt);
    std::int64_t at = ms;
    for (int tries = 0; tries < kOpenTries; ++tries) {
        if (hit && load(view, takeOf(*hit, at, hit->seconds), hit->seconds))
            return;
        const std::int64_t from = hit ? hit->startMs : at;
        if (m_backward) {
            const std::optional<cat::Recording> previous =
                ask([&] { return m_catalogue->footage().previous(channel, from); }).value_or(std::nullopt);
            if (!previous || !previous->endMs)
                break;
            at = *previous->endMs - 1;
        } else {
            const std::optional<cat::Recording> next = ask([&] { return m_catalogue->footage().next(channel, from); }).value_or(std::nullopt);
            if (!next || !next->startMs)
                break;
            at = *next->startMs;
        }
        hit = ask([&] { return m_catalogue->footage().at(channel, at); }).value_or(std::nullopt);
    }
    close(view);
}

void offerStoredIndex(cat::Catalogue& catalogue, const EngineApi& engine, const std::string& path)
{
    std::optional<qn::FileIndex> stored;
    try {
        stored = catalogue.indexer().stored(path);
    } catch (const std::exception&) {
        return;  // the file is then scanned as it opens
    }
    // Only a raw stream's index is taken; a container has its own.
    if (stored && stored->format == "h264")
        engine.OfferIndex(path, std::move(*stored));
}

bool ChannelGrid::load(int view, Take take, double seconds)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    const int p = port(view);
    v.scrubbed.reset();
    v.waiting.reset();
    if (v.open.path != take.path) {
        close(view);
        if (m_catalogue)
            offerStoredIndex(*m_catalogue, m_engine, take.path);
        if (m_engine.OpenFile(p, take.path.c_str()) <= 0)
            return false;
        m_engine.SetVolume(p, m_volume);
        v.droppedSeen = 0;
        v.quietTicks = kDroppingTicks;
        if (view == m_chosen)
            m_engine.OpenSound(p);
        take.fps = fpsOf(p);
    } else {
        take.fps = v.open.fps;
    }
    // Another stretch is looked ahead of again.
    if (v.open.path != take.path || v.open.startMs != take.startMs)
        v.lookedAhead = false;
    m_engine.FollowClock(p, m_clock, take.offset, take.fromSeconds, take.toSeconds);
    v.open = std::move(take);
    v.followed = v.open.offset;
    m_engine.Play(p, qn::toWindow(v.widget));
    if (paused())
        m_engine.Pause(p);
    m_engine.SeekTo(p, seconds);
    v.settleUntil = m_clock->now() + kSettleSeconds;
    return true;
}

void ChannelGrid::close(int view)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    dropNext(view);
    v.scrubbed.reset();
    v.waiting.reset();
    if (v.open.path.empty())
        return;
    m_engine.Stop(port(view));
    m_engine.CloseFile(port(view));
    v.open.path.clear();
    v.widget->setRecording(false);
}

// The file ended: the channel goes on where its recorder went on, at once or after a gap; in
// the file opened ahead, which is already following the clock, or else in one opened now.
void ChannelGrid::nextFile(int view)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    if (v.open.path.empty() || !visible(view))
        return;
    // An end told before the port was sought again (the same file's other stretch, or its own
    // again) is no longer its end.
    if (!statsOf(m_engine, port(view)).ended)
        return;
    if (v.next.path.empty()) {
        place(view, std::max(now(), v.open.endMs));
        return;
    }
    takeNext(view);
}

// Backwards the clock went past the file's start: the channel goes on in its previous file.
void ChannelGrid::previousFile(int view)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    if (v.next.path.empty()) {
        place(view, std::min(now(), v.open.startMs - 1));
        return;
    }
    takeNext(view);
}

// The file opened ahead takes the view over.
void ChannelGrid::takeNext(int view)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    const int ended = port(view);
    m_engine.Stop(ended);
    m_engine.CloseFile(ended);
    v.widget->setPort(v.spare);
    v.spare = ended;
    v.open = std::exchange(v.next, {});
    v.followed = v.open.offset;
    v.scrubbed.reset();
    v.waiting.reset();
    v.lookedAhead = false;
    v.droppedSeen = 0;
    v.quietTicks = kDroppingTicks;
    v.settleUntil = m_clock->now() + kSettleSeconds;
    if (view == m_chosen)
        m_engine.OpenSound(port(view));
}

// Opens `path` on the view's spare port, playing as it follows the clock at `offset` (the
// clock's seconds less the file's); false when it cannot be opened.
bool ChannelGrid::openSpare(View& v, const Take& take)
{
    if (m_catalogue)
        offerStoredIndex(*m_catalogue, m_engine, take.path);
    if (m_engine.OpenFile(v.spare, take.path.c_str()) <= 0)
        return false;
    m_engine.SetVolume(v.spare, m_volume);
    m_engine.FollowClock(v.spare, m_clock, take.offset, take.fromSeconds, take.toSeconds);
    m_engine.Play(v.spare, qn::toWindow(v.widget));
    return true;
}

// Shortly before a file ends, the channel's next one is opened on the view's other port and
// sought to the picture where the channel goes on, so that it shows it when the clock gets
// there, with no open, seek and decoding to wait for then.
void ChannelGrid::preload(int view)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    v.lookedAhead = true;
    const std::string channel = v.widget->channel().toStdString();
    std::int64_t at = v.open.endMs;
    std::optional<cat::Hit> hit = ask([&] { return m_catalogue->footage().at(channel, at); }).value_or(std::nullopt);
    if (!hit) {
        const std::optional<cat::Recording> next = ask([&] { return m_catalogue->footage().next(channel, v.open.endMs - 1); }).value_or(std::nullopt);
        if (!next || !next->startMs)
            return;
        at = *next->startMs;
        hit = ask([&] { return m_catalogue->footage().at(channel, at); }).value_or(std::nullopt);
    }
    // The next stretch may be the same file's, after its clock was set: a port of its own.
    if (!hit || v.open.holds(*hit))
        return;
    Take take = takeOf(*hit, at, hit->seconds);
    if (!openSpare(v, take))
        return;
    if (paused())
        m_engine.Pause(v.spare);
    m_engine.SeekTo(v.spare, hit->seconds);
    take.fps = fpsOf(v.spare);
    v.next = std::move(take);
}

// Backwards, shortly before the clock reaches a file's start, the channel's previous file is
// opened on the view's other port; following the clock back, it shows its last picture when
// the clock gets there.
void ChannelGrid::preloadBefore(int view)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    v.lookedAhead = true;
    const std::string channel = v.widget->channel().toStdString();
    std::int64_t at = v.open.startMs - 1;
    std::optional<cat::Hit> hit = ask([&] { return m_catalogue->footage().at(channel, at); }).value_or(std::nullopt);
    if (!hit) {
        const std::optional<cat::Recording> previous =
            ask([&] { return m_catalogue->footage().previous(channel, v.open.startMs); }).value_or(std::nullopt);
        if (!previous || !previous->endMs)
            return;
        at = *previous->endMs - 1;
        hit = ask([&] { return m_catalogue->footage().at(channel, at); }).value_or(std::nullopt);
    }
    if (!hit || v.open.holds(*hit))
        return;
    Take take = takeOf(*hit, at, hit->seconds);
    if (!openSpare(v, take))
        return;
    take.fps = fpsOf(v.spare);
    v.next = std::move(take);
}

void ChannelGrid::dropNext(int view)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    if (v.next.path.empty())
        return;
    m_engine.Stop(v.spare);
    m_engine.CloseFile(v.spare);
    v.next = {};
}

void ChannelGrid::play() { playTowards(false); }

void ChannelGrid::playBackward() { playTowards(true); }

void ChannelGrid::playTowards(bool backward)
{
    if (backward != m_backward) {
        m_backward = backward;
        m_speed = 0;
        const std::int64_t clock = now();
        for (int i = 0; i < kViews; ++i) {
            View& v = m_views[static_cast<std::size_t>(i)];
            dropNext(i);
            v.lookedAhead = false;
            // A view in a gap waits in the file the clock comes to next, now the other one.
            const bool inFile = !v.open.path.empty() && clock >= v.open.startMs && clock < v.open.endMs;
            if (visible(i) && !v.widget->channel().isEmpty() && !inFile)
                place(i, clock);
        }
    }
    applyRate();
    m_clock->play();
    for (int i = 0; i < kViews; ++i) {
        View& v = m_views[static_cast<std::size_t>(i)];
        v.scrubbed.reset();
        v.waiting.reset();
        if (!v.open.path.empty()) {
            // A scrub's keyframe stood for a later moment than its port was told.
            if (v.followed != v.open.offset)
                m_engine.FollowClock(port(i), m_clock, v.followed = v.open.offset, v.open.fromSeconds, v.open.toSeconds);
            m_engine.Play(port(i), qn::toWindow(v.widget));
        }
        if (!v.next.path.empty())
            m_engine.Play(v.spare, qn::toWindow(v.widget));
    }
}

void ChannelGrid::pause()
{
    m_clock->pause();
    std::array<bool, kViews> keyframesOnly{};
    for (int i = 0; i < kViews; ++i) {
        const View& v = m_views[static_cast<std::size_t>(i)];
        if (!v.open.path.empty()) {
            keyframesOnly[static_cast<std::size_t>(i)] = statsOf(m_engine, port(i)).keyframesOnly;
            m_engine.Pause(port(i));
        }
        if (!v.next.path.empty())
            m_engine.Pause(v.spare);
    }
    tick();
    // A view that could not keep up (a slow machine, fast playback) is sought to the clock, so
    // that a paused grid shows one moment; so is one that played keyframes only, whose pictures
    // on their way skip the ones a step shows.
    const double clock = m_clock->now();
    for (int i = 0; i < kViews; ++i) {
        const View& v = m_views[static_cast<std::size_t>(i)];
        if (!v.widget->recording())
            continue;
        qn::StreamInfo info;
        const double picture = 1.0 / (m_engine.StreamInfo(port(i), info) && info.fps > 0 ? info.fps : kDefaultFps);
        const qn::PortStats s = statsOf(m_engine, port(i));
        // Its picture is the clock's when the next one is not due yet (half a millisecond's
        // grace either way, as the clock is read to the millisecond).
        const double lag = clock - (s.lastPts + v.open.offset);
        if (keyframesOnly[static_cast<std::size_t>(i)] || s.presented == 0 || lag < -0.0005 || lag > picture - 0.0005) {
            place(i, now());
            showClock(i, now());
        }
    }
}

void ChannelGrid::setVolume(int volume)
{
    m_volume = std::clamp(volume, 0, 0xFFFF);
    for (int i = 0; i < kViews; ++i) {
        const View& v = m_views[static_cast<std::size_t>(i)];
        if (!v.open.path.empty())
            m_engine.SetVolume(port(i), m_volume);
        if (!v.next.path.empty())
            m_engine.SetVolume(v.spare, m_volume);
    }
}

void ChannelGrid::slower()
{
    m_speed = std::max(kMinSpeed, m_speed - 1);
    applyRate();
}

void ChannelGrid::faster()
{
    m_speed = std::min(kMaxSpeed, m_speed + 1);
    applyRate();
}

void ChannelGrid::setSpeed(int step)
{
    m_speed = std::clamp(step, kMinSpeed, kMaxSpeed);
    applyRate();
}

// The ports follow the clock's direction: below 0, backwards.
void ChannelGrid::applyRate() { m_clock->setRate((m_backward ? -1.0 : 1.0) * std::ldexp(1.0, m_speed)); }

// The clock moves by one picture of the chosen view (of any view that has a file, else 1/25 s).
// Forward, a view with that picture rate that stays in its file steps as a paused port does;
// the others, and every view backward, are sought to the clock's new time.
void ChannelGrid::step(bool forward)
{
    if (!paused())
        return;
    double fps = 0;
    for (int i : {m_chosen, 0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        qn::StreamInfo info;
        if (!m_views[static_cast<std::size_t>(i)].open.path.empty() && m_engine.StreamInfo(port(i), info) && info.fps > 0) {
            fps = info.fps;
            break;
        }
    }
    fps = fps > 0 ? fps : kDefaultFps;
    const std::int64_t from = now();
    const double to = m_clock->now() + (forward ? 1.0 : -1.0) / fps;
    m_clock->set(to);
    const std::int64_t toMs = now();
    for (int i = 0; i < kViews; ++i) {
        View& v = m_views[static_cast<std::size_t>(i)];
        if (!visible(i) || v.widget->channel().isEmpty())
            continue;
        qn::StreamInfo info;
        const bool inFile = !v.open.path.empty() && from >= v.open.startMs && from < v.open.endMs && toMs >= v.open.startMs && toMs < v.open.endMs;
        if (forward && inFile && m_engine.StreamInfo(port(i), info) && std::fabs(info.fps - fps) < 0.01 &&
            m_engine.StepForward(port(i))) {
            v.scrubbed.reset();
            v.waiting.reset();
            continue;
        }
        place(i, toMs);
    }
    tick();
}

std::int64_t ChannelGrid::recorderMs(int view) const
{
    const View& v = m_views[static_cast<std::size_t>(view)];
    return std::llround((statsOf(m_engine, port(view)).lastPts + v.open.offset) * 1000.0) - v.channelOffsetMs;
}

void ChannelGrid::setSkipStill(const SkipStill* skip)
{
    m_skip = skip;
    tick();
}

// Which views show their recording, the recorder's time on them, and how well they keep up.
void ChannelGrid::tick()
{
    const std::int64_t clock = now();
    const bool running = !paused();
    if (running && m_skip) {
        const SkipStill::Step step = m_skip->at(clock, m_backward);
        if (step.kind == SkipStill::Step::Jump)
            return seek(step.ms);  // which ticks again, in the movement
        if (step.kind == SkipStill::Step::Stop) {
            pause();
            if (onMovementsEnded)
                onMovementsEnded();
            return;
        }
    }
    QStringList dropping;
    double least = INFINITY, most = -INFINITY;  // the views' lags behind the clock
    for (int i = 0; i < kViews; ++i) {
        View& v = m_views[static_cast<std::size_t>(i)];
        if (v.widget->channel().isEmpty())
            continue;
        const bool live = !v.open.path.empty() && running && visible(i);
        if (live && !m_backward && clock > v.open.endMs + kLostEndMs)
            place(i, clock);
        if (live && m_backward && clock < v.open.startMs)
            previousFile(i);
        if (live && !v.lookedAhead && !m_backward && clock >= v.open.endMs - kPreloadMs)
            preload(i);
        if (live && !v.lookedAhead && m_backward && clock <= v.open.startMs + kPreloadMs)
            preloadBefore(i);
        showClock(i, clock);
        const qn::PortStats s = statsOf(m_engine, port(i));
        const bool shown = v.widget->recording() && s.presented > 0 && !s.stepping;
        if (shown)
            v.widget->setTimeText(timeText(recorderMs(i), v.open.fps));
        if (v.open.path.empty())
            continue;
        if (s.dropped < v.droppedSeen)
            v.droppedSeen = 0;  // a new file
        if (m_clock->now() < v.settleUntil) {
            v.droppedSeen = s.dropped;
            continue;
        }
        if (s.dropped > v.droppedSeen) {
            m_inStep.dropped += s.dropped - v.droppedSeen;
            v.droppedSeen = s.dropped;
            v.quietTicks = 0;
        } else {
            ++v.quietTicks;
        }
        if (v.quietTicks < kDroppingTicks && running)
            dropping << v.widget->channel();
        if (shown && running && !s.keyframesOnly) {
            // Each view against the clock as it reads at that view's sample, so that the views
            // compare as at one moment however long the tick's other work takes.
            const double lag = m_clock->now() - (s.lastPts + v.open.offset);
            m_inStep.worstLagMs = std::max(m_inStep.worstLagMs, std::fabs(lag) * 1000.0);
            ++m_inStep.samples;
            qn::StreamInfo info;
            if (m_engine.StreamInfo(port(i), info) && info.fps > 0 && lag > 1.0 / info.fps + kOnItsWaySeconds)
                ++m_inStep.late;
            least = std::min(least, lag);
            most = std::max(most, lag);
        }
    }
    if (most >= least)
        m_inStep.worstSpreadMs = std::max(m_inStep.worstSpreadMs, (most - least) * 1000.0);
    if (dropping != m_dropping) {
        m_dropping = dropping;
        if (onDropping)
            onDropping(dropping);
    }
}

void ChannelGrid::askOffset(int view)
{
    View& v = m_views[static_cast<std::size_t>(view)];
    const QString channel = v.widget->channel();
    bool ok = false;
    const double seconds = QInputDialog::getDouble(this, tr("Clock offset"),
                                                   tr("Seconds added to %1's recorder clock:").arg(channel),
                                                   secondsOf(v.channelOffsetMs), -kMaxOffsetSeconds, kMaxOffsetSeconds, 3, &ok);
    if (ok)
        setOffset(channel, std::llround(seconds * 1000.0));
}

void ChannelGrid::setOffset(const QString& channel, std::int64_t offsetMs)
{
    if (!ask([&] {
            m_catalogue->annotations().setOffset(channel.toStdString(), offsetMs);
            return true;
        }))
        return;
    const int view = viewOf(channel);
    if (view >= 0) {
        takeOffset(view, offsetMs);
        tick();
    }
    if (onOffsetChanged)
        onOffsetChanged();
}

void ChannelGrid::readOffsets()
{
    bool changed = false;
    for (int i = 0; i < kViews; ++i) {
        const View& v = m_views[static_cast<std::size_t>(i)];
        if (v.widget->channel().isEmpty())
            continue;
        const std::optional<std::int64_t> offsetMs = ask([&] { return m_catalogue->annotations().offset(v.widget->channel().toStdString()); });
        if (offsetMs && *offsetMs != v.channelOffsetMs) {
            takeOffset(i, *offsetMs);
            changed = true;
        }
    }
    if (changed)
        tick();
}

// The view's label and its file's place on the clock both go by the offset.
void ChannelGrid::takeOffset(int view, std::int64_t offsetMs)
{
    m_views[static_cast<std::size_t>(view)].channelOffsetMs = offsetMs;
    close(view);
    if (visible(view))
        place(view, now());
}

QString ChannelGrid::snapshot(const QString& folder)
{
    const View& v = m_views[static_cast<std::size_t>(m_chosen)];
    if (v.open.path.empty() || !v.widget->recording() || statsOf(m_engine, port(m_chosen)).presented == 0)
        return {};
    // "YYYY-MM-DD HH:MM:SS.mmm" as YYYYMMDD-HHMMSS.mmm
    QString time = QString::fromStdString(cat::formatTime(recorderMs(m_chosen)));
    time.remove(QLatin1Char('-')).remove(QLatin1Char(':')).replace(QLatin1Char(' '), QLatin1Char('-'));
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + safeName(v.widget->channel()) + QLatin1Char('_') + time + QStringLiteral(".bmp");
    return m_engine.SnapShot(port(m_chosen), QFile::encodeName(path).constData()) ? path : QString();
}

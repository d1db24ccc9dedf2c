// The review's motion panel: a worker thread with a catalogue connection of its own builds the
// motion index of what has none, then asks it about each channel's region; the UI thread shows
// the answer. A new question while the worker runs cancels the building (the old answer is
// dropped) and asks again once it has stopped; what was built stays.
#include "review/ReviewMotion.h"

#include "catalogue/Catalogue.h"
#include "playback/EngineApi.h"
#include "playback/MotionPanel.h"
#include "playback/MotionSearch.h"
#include "playback/RegionPicker.h"
#include "playback/VideoSurface.h"
#include "review/IndexProgress.h"
#include "review/TimeLine.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace cat = orvane::catalogue;

namespace {

constexpr std::int64_t kNearMs = 1000;  // a seek lands this near the hit it jumped to

// One channel has a text of its own, as "%1" is filled in without choosing a plural form.
QString channelCount(std::size_t n)
{
    return n == 1 ? QObject::tr("1 channel") : QObject::tr("%1 channels").arg(n);
}

} // namespace

// Builds the panel and wires it so that a change of scope, sensitivity or region ends in
// restart(), while N and P arrive through the event filter on the window.
ReviewMotion::ReviewMotion(QWidget* window, TimeLine* timeLine, cat::Catalogue* catalogue,
                           std::function<bool(const QString&, std::int64_t)> play)
    : QWidget(window), m_timeLine(timeLine), m_catalogue(catalogue), m_play(std::move(play)), m_worker(this),
      m_status(new QLabel(this)),
      m_scope(new QComboBox(this)), m_share(new QDoubleSpinBox(this)), m_progress(new QProgressBar(this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this)), m_clear(new QPushButton(tr("Clear regions"), this)),
      m_list(new QListWidget(this))
{
    // Shared with the running job, which holds its own reference, so setPlaying() can change the
    // number of workers while an index is being built.
    m_limit = std::make_shared<cat::WorkerLimit>(cat::usableCores());
    m_status->setWordWrap(true);
    m_status->setText(tr("Motion search: hold Shift and drag a region on a video; each channel keeps its own"));
    // The order of these items must match the Scope values, because setScope() and start() cast
    // between the index and the enum.
    m_scope->addItem(tr("Selected range"));
    m_scope->addItem(tr("Visible time line"));
    m_scope->addItem(tr("Everything recorded"));
    m_scope->setFocusPolicy(Qt::NoFocus);
    setUpSensitivity(m_share);
    m_progress->setRange(0, 1);
    m_cancelButton->setEnabled(false);
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_list->setFocusPolicy(Qt::NoFocus);
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_scope, 1);
    controls->addWidget(m_share);
    auto* running = new QHBoxLayout;
    running->addWidget(m_progress, 1);
    running->addWidget(m_cancelButton);
    running->addWidget(m_clear);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_status);
    layout->addLayout(controls);
    layout->addLayout(running);
    layout->addWidget(m_list, 1);

    window->installEventFilter(this);
    // Connected only after the box and the sensitivity have been filled, since adding the first
    // item already changes the index and would call restart() during construction.
    connect(m_scope, &QComboBox::currentIndexChanged, this, [this] { restart(); });
    connect(m_share, &QDoubleSpinBox::valueChanged, this, [this] { restart(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_worker.cancel(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { clearRegions(); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { jumpTo(m_list->row(item)); });
}

// The job holds this object and its progress bar, so it is stopped before the members it uses are
// destroyed.
ReviewMotion::~ReviewMotion() { m_worker.stop(); }

QString ReviewMotion::status() const
{
    return m_status->text();
}

// Goes through the box, so a new scope asks the question again by way of currentIndexChanged;
// setting the scope already chosen does nothing.
void ReviewMotion::setScope(Scope scope)
{
    m_scope->setCurrentIndex(static_cast<int>(scope));
}

bool ReviewMotion::eventFilter(QObject*, QEvent* e)
{
    // With no hits, N and P are left to the rest of the window.
    if (e->type() != QEvent::KeyPress || m_hits.empty())
        return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    // Shift and the keypad flag are tolerated; any other modifier, as in Ctrl+N, lets the key pass
    // on.
    if (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    if (key->key() == Qt::Key_N)
        return jumpNext(), true;
    if (key->key() == Qt::Key_P)
        return jumpPrevious(), true;
    return false;
}

// May be called again for the same widget, for instance when it shows another channel: only the
// two functions are replaced, so each video keeps one picker and one connection to its
// destruction.
void ReviewMotion::watch(QWidget* video, std::function<int()> port, std::function<QString()> channel)
{
    if (const auto known = m_watched.find(video); known != m_watched.end()) {
        known->second.port = std::move(port);
        known->second.channel = std::move(channel);
        return;
    }
    auto* picker = new RegionPicker(video, this, [this, video] {
        // Looked up at each call instead of capturing the function, so that a channel function
        // given later by watch() is the one asked. A view without a channel takes no region.
        const auto w = m_watched.find(video);
        return w != m_watched.end() && !w->second.channel().isEmpty();
    });
    picker->onRegion = [this, video](const QRect& area) { searchArea(video, area); };
    m_watched[video] = {picker, std::move(port), std::move(channel)};
    // A grid's cells come and go.
    connect(video, &QObject::destroyed, this, [this, video] {
        // The map is keyed by the widget's address, so the entry has to go with the widget: a new
        // cell could be given the same address and be taken for the old one.
        if (const auto gone = m_watched.find(video); gone != m_watched.end()) {
            delete gone->second.picker;
            m_watched.erase(gone);
        }
    });
}

// Turns a rectangle drawn on the widget into one in the stream's own pixels and searches it.
// Nothing happens, and no outline is shown, when the view has no channel or the engine cannot tell
// the stream's size.
void ReviewMotion::searchArea(QWidget* video, const QRect& area)
{
    const auto watched = m_watched.find(video);
    if (watched == m_watched.end())
        return;
    qn::StreamInfo info;
    const QString channel = watched->second.channel();
    if (channel.isEmpty() || !g_Engine.StreamInfo(watched->second.port(), info))
        return;
    watched->second.picker->show(area);
    // A view's picture may sit below a strip of captions.
    const auto* surface = dynamic_cast<const VideoSurface*>(video);
    const QRect picture = surface ? surface->pictureArea() : video->rect();
    // The area is first made relative to the picture: with the picture starting at (0, 20), a drag
    // at (100, 70) becomes (100, 50). Without this shift the strip of captions would be counted as
    // part of the image.
    search(channel, RegionPicker::sourceRegion(picture.size(), QSize(info.width, info.height),
                                               area.translated(-picture.topLeft())));
}

// Replaces the channel's earlier region and keeps those of the others; the search then covers all
// of them again.
void ReviewMotion::search(const QString& channel, const QRect& region)
{
    m_regions[channel] = region;
    restart();
}

void ReviewMotion::clearRegions()
{
    m_regions.clear();
    for (const auto& [video, w] : m_watched)
        w.picker->show({});
    restart();
}

// Does nothing while a job runs, as every job ends by building the rest of the index anyway.
// Without regions, start() skips the question and only builds.
void ReviewMotion::buildIndex()
{
    if (!running())
        start();
}

// Run on every change of the question. The old hits, marks and jump position go at once, so that N
// and P cannot lead to a hit of the earlier question while the new one is being worked on.
void ReviewMotion::restart()
{
    m_hits.clear();
    m_list->clear();
    m_lastJump = -1;
    m_timeLine->clearMarks();
    if (m_regions.empty()) {
        m_status->setText(tr("Motion search: hold Shift and drag a region on a video; each channel keeps its own"));
        if (onHitsChanged)
            onHitsChanged();
        return;
    }
    if (running()) {
        m_worker.cancel();
        // The new question is not queued; finish() sees the flag once the old job has ended and
        // calls start(), which reads regions, scope and sensitivity afresh. Several changes made
        // meanwhile therefore lead to one new search.
        m_again = true;
        return;
    }
    start();
}

// Collects everything the job needs on the UI thread and hands it over by value, so the worker
// reads neither m_regions nor the controls while the reviewer changes them.
void ReviewMotion::start()
{
    std::vector<std::pair<std::string, QRect>> regions;
    for (const auto& [channel, region] : m_regions)
        regions.emplace_back(channel.toStdString(), region);
    // The visible time line is the default. It stays in force when the selected range is asked for
    // but nothing is selected, and the status then says so.
    std::optional<std::int64_t> from = m_timeLine->viewFrom(), to = m_timeLine->viewFrom() + m_timeLine->viewSpan();
    m_range = tr("the visible time line");
    const Scope chosen = static_cast<Scope>(m_scope->currentIndex());
    if (chosen == Scope::Selection && !m_timeLine->selection().empty()) {
        from = m_timeLine->selection().fromMs;
        to = m_timeLine->selection().toMs;
        m_range = tr("the selected range");
    } else if (chosen == Scope::Channel) {
        // Empty bounds mean no limit in time.
        from.reset();
        to.reset();
        m_range = tr("everything recorded");
    } else if (chosen == Scope::Selection) {
        m_range = tr("the visible time line (no range selected)");
    }
    const bool searching = !regions.empty();
    m_status->setText(searching ? tr("Searching %1 over %2").arg(channelCount(regions.size()), m_range)
                                : tr("Building the motion index of the files that have none"));
    // A range of 0 to 0 makes the bar show activity without a percentage until real progress comes
    // in.
    m_progress->setRange(0, 0);
    m_cancelButton->setEnabled(true);
    // Only the path and scope of the UI's catalogue are taken along; the job opens its own
    // connection from them. The sensitivity is in percent in the box and a fraction in the
    // question: 2.5 becomes 0.025.
    m_worker.start([this, regions = std::move(regions), from, to, share = m_share->value() / 100, db = m_catalogue->path(),
                    scope = m_catalogue->scope(), limit = m_limit](BackgroundJob::Run& run) {
        try {
            cat::Catalogue worker(db);
            worker.setScope(scope);
            cat::MotionIndexOptions options;
            options.cancel = run.cancelFlag();
            options.limit = limit.get();
            options.progress = progressTo(m_progress);
            if (!regions.empty()) {
                // What the question needs first, then its answer; the rest of the index after.
                cat::MotionIndexOptions needed = options;
                needed.limit = nullptr;  // a question waited for takes every worker
                // Restricts the first round to the channels asked about and, below, to the time
                // range, so the answer does not wait for the index of all other footage.
                for (const auto& [channel, region] : regions)
                    needed.channels.push_back(channel);
                needed.fromMs = from;
                needed.toMs = to;
                worker.motion().index(scope, needed);
                Result result;
                // One question for each channel, since each has its own region; the answers are
                // gathered into a single result.
                for (const auto& [channel, region] : regions) {
                    cat::MotionQuestion q;
                    q.x = region.x(), q.y = region.y(), q.width = region.width(), q.height = region.height();
                    q.channels = {channel};
                    q.fromMs = from;
                    q.toMs = to;
                    q.minShare = share;
                    cat::MotionAnswer a = worker.motion().find(q);
                    result.moments.insert(result.moments.end(), a.moments.begin(), a.moments.end());
                    result.withoutGrid += a.withoutGrid;
                    result.outside.insert(result.outside.end(), a.outside.begin(), a.outside.end());
                    result.sizes.insert(result.sizes.end(), a.sizes.begin(), a.sizes.end());
                }
                // Posted before the remaining index is built, so the hits can be used while that
                // longer work goes on.
                run.post([this, result = std::move(result)] { show(result); });
            }
            worker.motion().index(scope, options);
        } catch (const std::exception&) {
            // A catalogue that cannot be read answers nothing and builds nothing.
        }
        // Also reached after an exception, so finish() still resets the bar and the Cancel button.
        return BackgroundJob::Then([this, stopped = run.cancelled()] { finish(stopped); });
    });
}

void ReviewMotion::show(const Result& result)
{
    std::vector<cat::MotionMoment> moments = result.moments;
    // The moments arrive channel by channel; sorted by start they form one sequence in time, with
    // hits that start together kept in channel order. List rows and m_hits are filled from it in
    // step, which jumpTo() relies on.
    std::stable_sort(moments.begin(), moments.end(),
                     [](const cat::MotionMoment& a, const cat::MotionMoment& b) { return a.fromMs < b.fromMs; });
    for (const cat::MotionMoment& m : moments) {
        const QString channel = QString::fromStdString(m.channel);
        m_hits.push_back({channel, m.fromMs, m.toMs});
        auto* item = new QListWidgetItem(QStringLiteral("%1   %2   %3 s")
                                             .arg(channel, QString::fromStdString(cat::formatTime(m.fromMs).substr(0, 19)))
                                             .arg(static_cast<double>(m.toMs - m.fromMs) / 1000, 0, 'f', 1));
        item->setToolTip(tr("Double click: play from here"));
        m_list->addItem(item);
        m_timeLine->addMark({channel, m.fromMs, m.toMs});
    }
    QString text = tr("Done: %1 hits in %2 over %3").arg(m_hits.size()).arg(channelCount(m_regions.size()), m_range);
    if (result.withoutGrid > 0)
        text += tr("; files not in the motion index yet, searched once it is built: %1").arg(result.withoutGrid);
    for (const std::string& c : result.outside)
        text += tr("; the region lies outside %1's picture").arg(QString::fromStdString(c));
    // The share is a fraction and is shown in percent: 0.0125 appears as 1.25.
    for (const cat::MotionSize& size : result.sizes)
        text += tr("; %1: a change of %2 % of the region (%3 pixels) or more counts")
                    .arg(QString::fromStdString(size.channel))
                    .arg(size.share * 100, 0, 'f', 2)
                    .arg(size.pixels);
    m_status->setText(text);
    m_timeLine->setCatalogue(m_catalogue);  // the lanes' strips draw the grids built
    if (onHitsChanged)
        onHitsChanged();
    // Means that the answer is there, not that the job has ended: the rest of the index may still
    // be building, and finish() comes later.
    if (onFinished)
        onFinished();
}

// Leaves one core to each playing view: 8 cores with 3 views give the index 5 workers, and 4 cores
// with 6 views give 0, not a negative number. The first round of a search runs without this limit.
void ReviewMotion::setPlaying(bool playing, int views)
{
    const int cores = cat::usableCores();
    m_limit->set(playing ? std::max(0, cores - views) : cores);
}

void ReviewMotion::finish(bool stopped)
{
    // A question came in while the job was being stopped. The bar and the Cancel button stay as
    // they are for the job that starts now.
    if (m_again) {
        m_again = false;
        start();
        return;
    }
    m_progress->setRange(0, 1);
    m_progress->setValue(1);
    m_cancelButton->setEnabled(false);
    // Given again although show() did so, as more grids may have been built since the answer.
    m_timeLine->setCatalogue(m_catalogue);
    if (onIndexGrown)
        onIndexGrown();
    // With regions set, the status keeps the text of the search; only a plain build of the index
    // reports its end here.
    if (m_regions.empty())
        m_status->setText(stopped ? tr("Motion index: stopped; it goes on with the next search")
                                  : tr("Motion index ready: hold Shift and drag a region on a video"));
}

void ReviewMotion::jumpTo(int index)
{
    if (index < 0 || index >= static_cast<int>(m_hits.size()))
        return;
    // Remembered before playing starts, so that the next N or P can continue from this hit.
    m_lastJump = index;
    m_list->setCurrentRow(index);
    m_play(m_hits[index].channel, m_hits[index].fromMs);
}

// Where the cursor stands; after a jump, the next hit is the one after the jump's, as long as
// the cursor is still near it (a seek lands on the picture asked for or just before it).
bool ReviewMotion::jumpNext() { return jump(true); }

bool ReviewMotion::jumpPrevious() { return jump(false); }

bool ReviewMotion::jump(bool forward)
{
    std::vector<double> starts;
    for (const Hit& h : m_hits)
        starts.push_back(static_cast<double>(h.fromMs));
    // The cursor alone is not enough: with hits at 10000 and 14000, a seek to the first may land
    // at 9960, and the next start after that is 10000 again. The last jump and the tolerance let
    // the search move on to 14000.
    const int to = hitToJump(starts, static_cast<double>(m_timeLine->cursor()), m_lastJump, kNearMs, forward);
    if (to < 0)
        return false;
    jumpTo(to);
    return true;
}

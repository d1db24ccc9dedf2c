// The review's motion panel: the range's stretches come from the catalogue, the search runs
// over them one file after another, each hit goes back to the catalogue's time through the
// stretch it was found in.
#include "review/ReviewMotion.h"

#include "catalogue/Catalogue.h"
#include "catalogue/Range.h"
#include "playback/MotionPanel.h"
#include "playback/RegionPicker.h"
#include "playback/VideoSurface.h"
#include "qnplayer.h"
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
#include <cmath>
#include <limits>

namespace cat = orvane::catalogue;

namespace {

constexpr int kThumbHeight = 32;
constexpr std::int64_t kNearMs = 1000;  // a seek lands this near the hit it jumped to

} // namespace

ReviewMotion::ReviewMotion(QWidget* window, TimeLine* timeLine, cat::Catalogue* catalogue,
                           std::function<bool(const QString&, std::int64_t)> play)
    : QWidget(window), m_timeLine(timeLine), m_catalogue(catalogue), m_play(std::move(play)), m_status(new QLabel(this)),
      m_scope(new QComboBox(this)), m_share(new QDoubleSpinBox(this)), m_progress(new QProgressBar(this)),
      m_cancel(new QPushButton(tr("Cancel"), this)), m_list(new QListWidget(this))
{
    m_status->setWordWrap(true);
    m_status->setText(tr("Motion search: hold Shift and drag a region on the video"));
    m_scope->addItem(tr("Selected range"));
    m_scope->addItem(tr("Visible time line"));
    m_scope->addItem(tr("All of the channel"));
    m_scope->setFocusPolicy(Qt::NoFocus);
    setUpSensitivity(m_share);
    m_progress->setRange(0, 1000);
    m_cancel->setEnabled(false);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_list->setIconSize(QSize(kThumbHeight * 2, kThumbHeight));
    m_list->setFocusPolicy(Qt::NoFocus);
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_scope, 1);
    controls->addWidget(m_share);
    auto* running = new QHBoxLayout;
    running->addWidget(m_progress, 1);
    running->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_status);
    layout->addLayout(controls);
    layout->addLayout(running);
    layout->addWidget(m_list, 1);

    window->installEventFilter(this);
    connect(m_scope, &QComboBox::currentIndexChanged, this, [this] { restart(); });
    connect(m_share, &QDoubleSpinBox::valueChanged, this, [this] { restart(); });
    connect(m_cancel, &QPushButton::clicked, &m_search, &MotionSearch::Cancel);
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { jumpTo(m_list->row(item)); });
    connect(&m_search, &MotionSearch::Hit, this, [this](double from, double to, double peak, const QImage& picture,
                                                        int piece) { addHit(from, to, peak, picture, piece); });
    connect(&m_search, &MotionSearch::Progress, this,
            [this](double f) { m_progress->setValue(static_cast<int>(f * 1000)); });
    connect(&m_search, &MotionSearch::Finished, this, [this](bool ok, bool cancelled) {
        m_cancel->setEnabled(false);
        QString text = (cancelled ? tr("Cancelled: %1 hits in %2") : tr("Done: %1 hits in %2"))
                           .arg(m_hits.size())
                           .arg(m_channel);
        if (!ok)
            text += tr("; some files could not be searched, or the region lies outside their picture");
        m_status->setText(text);
        if (onFinished)
            onFinished();
    });
}

QString ReviewMotion::status() const
{
    return m_status->text();
}

void ReviewMotion::setScope(Scope scope)
{
    m_scope->setCurrentIndex(static_cast<int>(scope));
}

bool ReviewMotion::eventFilter(QObject*, QEvent* e)
{
    if (e->type() != QEvent::KeyPress || m_hits.empty())
        return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    if (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    if (key->key() == Qt::Key_N)
        return jumpNext(), true;
    if (key->key() == Qt::Key_P)
        return jumpPrevious(), true;
    return false;
}

void ReviewMotion::watch(QWidget* video, std::function<int()> port, std::function<QString()> channel)
{
    if (const auto known = m_watched.find(video); known != m_watched.end()) {
        known->second.port = std::move(port);
        known->second.channel = std::move(channel);
        return;
    }
    auto* picker = new RegionPicker(video, this, [this, video] {
        const auto w = m_watched.find(video);
        return w != m_watched.end() && !w->second.channel().isEmpty();
    });
    picker->onRegion = [this, video](const QRect& area) { searchArea(video, area); };
    m_watched[video] = {picker, std::move(port), std::move(channel)};
    // A grid's cells come and go.
    connect(video, &QObject::destroyed, this, [this, video] {
        if (const auto gone = m_watched.find(video); gone != m_watched.end()) {
            delete gone->second.picker;
            m_watched.erase(gone);
        }
    });
}

void ReviewMotion::searchArea(QWidget* video, const QRect& area)
{
    const auto watched = m_watched.find(video);
    if (watched == m_watched.end())
        return;
    qn::StreamInfo info;
    const QString channel = watched->second.channel();
    if (channel.isEmpty() || !qn::streamInfo(watched->second.port(), info))
        return;
    for (const auto& [other, w] : m_watched)
        if (other != video)
            w.picker->show({});
    watched->second.picker->show(area);
    // A view's picture may sit below a strip of captions.
    const auto* surface = dynamic_cast<const VideoSurface*>(video);
    const QRect picture = surface ? surface->pictureArea() : video->rect();
    search(channel, RegionPicker::sourceRegion(picture.size(), QSize(info.width, info.height),
                                               area.translated(-picture.topLeft())));
}

void ReviewMotion::search(const QString& channel, const QRect& region)
{
    m_channel = channel;
    m_region = region;
    restart();
}

void ReviewMotion::restart()
{
    if (m_channel.isEmpty())
        return;
    const std::string channel = m_channel.toStdString();
    std::int64_t from = m_timeLine->viewFrom(), to = from + m_timeLine->viewSpan();
    QString scope = tr("the visible time line");
    const Scope chosen = static_cast<Scope>(m_scope->currentIndex());
    if (chosen == Scope::Selection && !m_timeLine->selection().empty()) {
        from = m_timeLine->selection().fromMs;
        to = m_timeLine->selection().toMs;
        scope = tr("the selected range");
    } else if (chosen == Scope::Channel) {
        const auto all = m_catalogue->spans(channel, std::numeric_limits<std::int64_t>::min() / 4,
                                            std::numeric_limits<std::int64_t>::max() / 4);
        if (!all.empty()) {
            from = all.front().fromMs;
            to = all.back().toMs;
        }
        scope = tr("all of the channel");
    } else if (chosen == Scope::Selection) {
        scope = tr("the visible time line (no range selected)");
    }
    m_spans = cat::spansOf(*m_catalogue, channel, from, to);
    std::vector<MotionSearch::Piece> pieces;
    for (const qn::ExportSpan& s : m_spans)
        pieces.push_back({QByteArray::fromStdString(s.file), s.from, s.to});
    m_hits.clear();
    m_list->clear();
    m_lastJump = -1;
    m_timeLine->clearMarks();
    m_progress->setValue(0);
    m_cancel->setEnabled(!pieces.empty());
    m_status->setText(tr("Searching %1 over %2 (%3 files) for motion in x %4, y %5, %6 x %7")
                          .arg(m_channel, scope)
                          .arg(pieces.size())
                          .arg(m_region.x())
                          .arg(m_region.y())
                          .arg(m_region.width())
                          .arg(m_region.height()));
    m_search.Start(pieces, m_region, m_share->value() / 100, m_workers);
}

void ReviewMotion::addHit(double from, double to, double peak, const QImage& picture, int piece)
{
    if (piece < 0 || piece >= static_cast<int>(m_spans.size()))
        return;
    const qn::ExportSpan& s = m_spans[piece];
    const Hit hit{s.recordedMs + std::llround((from - s.from) * 1000), s.recordedMs + std::llround((to - s.from) * 1000),
                  peak};
    const auto at = std::upper_bound(m_hits.begin(), m_hits.end(), hit.fromMs,
                                     [](std::int64_t ms, const Hit& h) { return ms < h.fromMs; });
    const int row = static_cast<int>(at - m_hits.begin());
    m_hits.insert(at, hit);
    if (m_lastJump >= row)
        ++m_lastJump;
    auto* item = new QListWidgetItem(
        QIcon(QPixmap::fromImage(picture.scaledToHeight(kThumbHeight, Qt::SmoothTransformation))),
        QStringLiteral("%1   %2 s   %3 %")
            .arg(QString::fromStdString(cat::formatTime(hit.fromMs).substr(0, 19)))
            .arg(static_cast<double>(hit.toMs - hit.fromMs) / 1000, 0, 'f', 1)
            .arg(peak * 100, 0, 'f', 0));
    item->setToolTip(tr("Double click: play from here"));
    m_list->insertItem(row, item);
    m_timeLine->addMark({m_channel, hit.fromMs, hit.toMs});
}

void ReviewMotion::jumpTo(int index)
{
    if (index < 0 || index >= static_cast<int>(m_hits.size()))
        return;
    m_lastJump = index;
    m_list->setCurrentRow(index);
    m_play(m_channel, m_hits[index].fromMs);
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
    const int to = hitToJump(starts, static_cast<double>(m_timeLine->cursor()), m_lastJump, kNearMs, forward);
    if (to < 0)
        return false;
    jumpTo(to);
    return true;
}

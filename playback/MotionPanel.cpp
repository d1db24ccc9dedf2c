// The motion panel: the region drag, the search's window and the seek bar's marks.
#include "MotionPanel.h"

#include "controls/SliderCtrlEx.h"
#include "platform/Trace.h"
#include "playback/EngineApi.h"
#include "playback/RegionPicker.h"
#include "qnmotion.h"

#include <QApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QColor kMarkColour(0, 230, 255);
constexpr int kThumbHeight = 40;
constexpr int kDurationWatchMs = 500;

// Fractions of a second are cut off, not rounded: 3725.9 gives 01:02:05.
QString Clock(double seconds)
{
    const int s = static_cast<int>(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The hits as cyan spans along the bottom of the seek bar; the mouse goes through to it. They
// move when the duration does (a raw stream's count replaces its estimate), also while paused.
class MotionPanel::Marks : public QWidget {
public:
    Marks(CSliderCtrlEx* seekBar, const MotionPanel& panel) : QWidget(seekBar), m_seekBar(seekBar), m_panel(panel)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(seekBar->rect());
        // The marks are a child laid over the seek bar, not in a layout, so they have to follow
        // its size themselves.
        seekBar->installEventFilter(this);
        // The duration is polled and compared with the one last painted, so an unchanged duration
        // costs no repaint.
        connect(&m_watch, &QTimer::timeout, this, [this] {
            if (m_panel.Duration() != m_painted)
                update();
        });
        m_watch.start(kDurationWatchMs);
        show();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize)
            setGeometry(m_seekBar->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        // Noted before the early return, so that a duration of 0 also counts as painted and the
        // watch repaints once a real one is known.
        const double duration = m_painted = m_panel.Duration();
        if (duration <= 0)
            return;
        QPainter p(this);
        // Where the thumb's centre stands for a fraction, as the seek bar's tip reckons it.
        const int thumb = m_seekBar->ThumbRect().width();
        const int span = std::max(1, width() - thumb);
        // With a width of 216 and a thumb of 16 the span is 200, so a hit at 30 s of 120 s stands
        // at 8 + 50 = 58. The clamp keeps a hit past an estimated duration on the bar.
        auto x = [&](double t) { return thumb / 2 + static_cast<int>(std::lround(std::clamp(t / duration, 0.0, 1.0) * span)); };
        const int h = std::max(3, height() / 4);
        for (const Hit& hit : m_panel.m_hits) {
            const int x0 = x(hit.from);
            // At least 3 pixels wide, so that a short hit in a long file can still be seen.
            p.fillRect(x0 - 1, height() - h, std::max(3, x(hit.to) - x0 + 1), h, kMarkColour);
        }
    }

private:
    CSliderCtrlEx* m_seekBar;
    const MotionPanel& m_panel;
    QTimer m_watch;
    double m_painted = 0;  // the duration the marks stand for
};

void setUpSensitivity(QDoubleSpinBox* share)
{
    // 0 stands for the engine's default, which scales with the region.
    share->setRange(0, 50);
    share->setDecimals(1);
    share->setSingleStep(0.5);
    share->setSuffix(QStringLiteral(" %"));
    share->setSpecialValueText(QObject::tr("Person-sized"));
    share->setValue(0);
    // A typed value is reported when the entry is finished, not at each digit; otherwise every
    // keystroke would restart the panel's search.
    share->setKeyboardTracking(false);
    share->setToolTip(QObject::tr("Sensitivity: the smallest part of the region that must change. Person-sized: %1 % of a small "
                                  "region, less of a large one, so that a change of %2 % of the picture counts in any region")
                          .arg(qn::kDefaultMotionShare * 100)
                          .arg(qn::kPersonShare * 100));
}

MotionPanel::MotionPanel(QWidget* player, QWidget* video, CSliderCtrlEx* seekBar, std::function<int()> port,
                         std::function<QByteArray()> openFile, std::function<void()> seeked)
    : QWidget(player, Qt::Tool), m_player(player), m_video(video), m_port(std::move(port)),
      m_openFile(std::move(openFile)), m_seeked(std::move(seeked)), m_picker(new RegionPicker(video, this, [this] { return m_port() != 0; })),
      m_marks(new Marks(seekBar, *this)), m_status(new QLabel(this)), m_progress(new QProgressBar(this)),
      m_cancel(new QPushButton(tr("Cancel"), this)), m_share(new QDoubleSpinBox(this)), m_list(new QListWidget(this))
{
    setWindowTitle(tr("Motion search"));
    m_progress->setRange(0, 1000);
    setUpSensitivity(m_share);
    m_list->setIconSize(QSize(kThumbHeight * 2, kThumbHeight));
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(tr("Sensitivity"), this));
    controls->addWidget(m_share);
    controls->addWidget(m_progress, 1);
    controls->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addLayout(controls);
    layout->addWidget(m_list, 1);
    resize(player->width(), 260);

    m_picker->onRegion = [this](const QRect& area) { SearchArea(area); };
    // Key presses go to whichever widget has the focus, so the filter sits on the application and
    // eventFilter sorts out the panel's own.
    qApp->installEventFilter(this);
    connect(m_cancel, &QPushButton::clicked, &m_search, &MotionSearch::Cancel);
    // A new sensitivity searches the same region of the same file again; before the first drag
    // there is no file and Restart does nothing.
    connect(m_share, &QDoubleSpinBox::valueChanged, this, [this] { Restart(); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { JumpTo(m_list->row(item)); });
    connect(&m_search, &MotionSearch::Hit, this, &MotionPanel::AddHit);
    connect(&m_search, &MotionSearch::Progress, this,
            [this](double f) { m_progress->setValue(static_cast<int>(f * 1000)); });
    connect(&m_search, &MotionSearch::Finished, this, [this](bool ok, bool cancelled) {
        m_cancel->setEnabled(false);
        if (!ok)
            m_status->setText(tr("The file cannot be searched, or the region lies outside its picture"));
        else
            m_status->setText((cancelled ? tr("Cancelled: %1 hits") : tr("Done: %1 hits")).arg(m_hits.size()));
        orvane::platform::trace("motion search ended: %zu hits%s", m_hits.size(), cancelled ? ", cancelled" : "");
    });
}

MotionPanel::~MotionPanel()
{
    qApp->removeEventFilter(this);
}

// Takes N and P only while the panel is visible and the file searched is still the open one. The
// key is then consumed even when there is no hit to jump to; every other event goes on to its
// widget.
bool MotionPanel::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && isVisible() && Current()) {
        // The player's keys: N and P, in the player window and here.
        const auto* key = static_cast<QKeyEvent*>(e);
        auto* widget = qobject_cast<QWidget*>(watched);
        // The focus inside a spin box lies on its line edit, whose parent is the spin box: keys
        // typed there are left to it.
        const bool ours = widget && (widget->window() == m_player || widget->window() == this) &&
                          !qobject_cast<QDoubleSpinBox*>(widget->parentWidget());
        // Shift and the keypad flag may be set; with Ctrl, Alt or Meta the key is somebody else's
        // shortcut.
        if (ours && !(key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
            if (key->key() == Qt::Key_N)
                return JumpNext(), true;
            if (key->key() == Qt::Key_P)
                return JumpPrevious(), true;
        }
        return false;
    }
    return false;
}

// The engine shows the picture whole at 1x, centred, with black bars on two sides.
QRect MotionPanel::SourceRegion(const QRect& area) const
{
    qn::StreamInfo info;
    if (!g_Engine.StreamInfo(m_port(), info))
        return {};
    return RegionPicker::sourceRegion(m_video->size(), QSize(info.width, info.height), area);
}

// Keeps the region and the file as they are at the drag. Restart uses these copies, so a later
// change of sensitivity repeats this search even if another file has been opened since.
void MotionPanel::SearchArea(const QRect& area)
{
    m_picker->show(area);
    m_region = SourceRegion(area);
    m_file = m_openFile();
    if (!isVisible()) {
        move(m_player->frameGeometry().bottomLeft());
        show();
    }
    Restart();
}

// Empties all that belongs to the last search before the new one starts, since the new hits are
// appended. Start replaces a search still running.
void MotionPanel::Restart()
{
    if (m_file.isEmpty())
        return;
    m_hits.clear();
    m_list->clear();
    // An index into the old hits would make the next jump count from a hit of the new search.
    m_nLastJump = -1;
    m_marks->update();
    m_progress->setValue(0);
    m_cancel->setEnabled(true);
    m_status->setText(tr("Searching %1 for motion in x %2, y %3, %4 x %5")
                          .arg(QString::fromLocal8Bit(m_file.split('/').last()))
                          .arg(m_region.x())
                          .arg(m_region.y())
                          .arg(m_region.width())
                          .arg(m_region.height()));
    orvane::platform::trace("motion search: x %d y %d w %d h %d", m_region.x(), m_region.y(), m_region.width(),
                            m_region.height());
    // The control shows percent and the search takes a fraction: 2.5 becomes 0.025, and 0 stays 0
    // for the engine's default.
    m_search.Start(m_file, m_region, m_share->value() / 100);
}

// Adds one entry to m_hits and one row to the list, in the same order: a row's number is used as
// the hit's index when it is activated, so neither may be sorted or filtered alone.
void MotionPanel::AddHit(double from, double to, double peak, const QImage& picture)
{
    m_hits.push_back({from, to, peak});
    std::int64_t ms = 0;
    QString recorded;
    const double duration = Duration();
    // The recorder's clock is asked by position in the file, so a hit at 30 s of 120 s asks for
    // 0.25. Duration gives 0 once another file is open, which leaves the column empty instead of
    // showing that file's time.
    if (duration > 0 && g_Engine.RecordedTime(m_port(), std::clamp(from / duration, 0.0, 1.0), ms))
        recorded = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Given the list as its parent, the item appends itself and belongs to the list.
    auto* item = new QListWidgetItem(
        QIcon(QPixmap::fromImage(picture.scaledToHeight(kThumbHeight, Qt::SmoothTransformation))),
        QStringLiteral("%1   %2   %3 s   %4 %").arg(Clock(from), recorded).arg(to - from, 0, 'f', 1).arg(peak * 100, 0, 'f', 0),
        m_list);
    item->setToolTip(tr("Double click: play from here"));
    m_marks->update();
    orvane::platform::trace("motion hit: %.2f %.2f %.2f", from, to, peak);
}

// The media time of the picture shown (or of a jump on its way), as the hits are timed.
double MotionPanel::Now() const
{
    double now = 0;
    g_Engine.PlayTime(m_port(), now);
    return now;
}

double MotionPanel::Duration() const
{
    // The port may be playing another file by now, whose duration would put the marks in the wrong
    // places.
    return Current() ? g_Engine.DurationSeconds(m_port()) : 0;
}

// Both the list and the N and P keys end here. With another file open nothing happens, as the
// hit's time would mean nothing in it.
void MotionPanel::JumpTo(int index)
{
    if (index < 0 || index >= static_cast<int>(m_hits.size()) || !Current())
        return;
    // Remembered because the seek may land just before the hit; Jump then counts from this index
    // instead of the picture's time.
    m_nLastJump = index;
    m_list->setCurrentRow(index);
    if (g_Engine.SeekTo(m_port(), m_hits[index].from))
        m_seeked();
    orvane::platform::trace("motion jump: %.2f", m_hits[index].from);
}

// A seek lands on the picture asked for or just before it: after a jump, the next hit is the
// one after the jump's, as long as the picture is still near it.
bool MotionPanel::JumpNext() { return Jump(true); }

bool MotionPanel::JumpPrevious() { return Jump(false); }

// Hits start at 10, 20 and 30 s and the last jump, to 20, landed at 19.6. By time alone the next
// hit would be 20 again; being within 1 s of the last jump, the search goes on from its index to
// 30.
bool MotionPanel::Jump(bool forward)
{
    std::vector<double> starts;
    for (const Hit& h : m_hits)
        starts.push_back(h.from);
    const int to = hitToJump(starts, Now(), m_nLastJump, 1.0, forward);
    if (to < 0)
        return false;
    JumpTo(to);
    return true;
}

// Painting and input of the time line.
#include "review/TimeLine.h"

#include "catalogue/Catalogue.h"
#include "catalogue/Motion.h"
#include "qnmotion_grid.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace cat = orvane::catalogue;

namespace {

constexpr int kDragPixels = 4;
constexpr double kWheelStep = 1.25;             // one notch zooms in or out this much
constexpr std::int64_t kActivityMaxSpan = 4 * 3600000;  // the strip is drawn up to this zoom
const QColor kBackground(32, 34, 38);
const QColor kGap(70, 40, 40);
const QColor kSpan(52, 110, 170);
const QColor kActivity(150, 205, 255);
const QColor kPlayed(120, 220, 120);  // stretches skipping plays
const QColor kStill(70, 70, 70);      // and those it jumps over
const QColor kCursor(255, 80, 60);
const QColor kSelection(255, 255, 255, 60);
const QColor kSelectionEdge(255, 230, 120);
const QColor kMark(0, 230, 255);
const QColor kBoundary(235, 235, 235, 150);
const QColor kBookmark(255, 210, 40);
constexpr int kFlagSize = 7;           // a bookmark's flag, in pixels
constexpr int kBoundaryGap = 3;        // file boundaries nearer each other than this draw one line
constexpr int kHeadPixels = 5;         // a press this near the play head drags it
constexpr int kSettleMs = 150;         // the mouse stood still this long: the exact picture
// Motion fills the strip when a twentieth of the picture changed.
constexpr std::int64_t kMotionFull = qn::kGridCells * qn::kGridCellPixels / 20;

// Tick steps of the axis, in ms: the first that leaves about 80 pixels between ticks.
std::int64_t tickStep(std::int64_t span, int width)
{
    static const std::int64_t steps[] = {1000,    2000,    5000,    10000,    15000,    30000,   60000,
                                         120000,  300000,  600000,  900000,   1800000,  3600000, 7200000,
                                         10800000, 21600000, 43200000, 86400000};
    // At 830 pixels for a whole day, two hours would leave 69 pixels and three hours leave 104, so
    // the step is three hours.
    for (std::int64_t s : steps)
        if (static_cast<double>(s) / static_cast<double>(span) * width >= 80)
            return s;
    // Reached when even a day's step spans fewer than 80 pixels, as in a very narrow widget.
    return steps[std::size(steps) - 1];
}

// Integer division rounds towards zero, which for times before 0 would be upwards; they are
// handled apart, so that -1500 with a step of 1000 gives -2000.
std::int64_t floorTo(std::int64_t ms, std::int64_t step) { return ms >= 0 ? ms / step * step : -((-ms + step - 1) / step) * step; }

} // namespace

TimeLine::TimeLine(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent must fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, Qt reports moves only while a button is held, and onHover would not follow
    // the mouse.
    setMouseTracking(true);
    setMinimumHeight(kAxisHeight + kLaneHeight);
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (m_scrubbing && onScrub)
            onScrub(m_cursor, true);
    });
}

QSize TimeLine::sizeHint() const
{
    return {900, kAxisHeight + kLaneHeight * std::max<int>(1, static_cast<int>(m_channels.size())) + 4};
}

void TimeLine::setCatalogue(cat::Catalogue* catalogue)
{
    m_catalogue = catalogue;
    // Gathered aside, so that an exception halfway through the channels leaves m_channels
    // untouched. A null catalogue gives an empty list.
    QStringList channels;
    try {
        if (m_catalogue)
            for (const std::string& c : m_catalogue->footage().channels())
                channels << QString::fromStdString(c);
    } catch (const std::exception& e) {
        if (onUnreadable)
            onUnreadable(QString::fromUtf8(e.what()));
        return;  // the lanes as they were, until it can be read
    }
    m_channels = channels;
    // The strips are cached by file path alone, so those read from the previous catalogue have to
    // go.
    m_activity.clear();
    // Every lane whole; a scroll area around the time line scrolls them when they do not fit.
    setMinimumHeight(kAxisHeight + kLaneHeight * std::max<int>(1, static_cast<int>(m_channels.size())) + 4);
    updateGeometry();
    update();
}

void TimeLine::forgetActivity()
{
    m_activity.clear();
    update();
}

void TimeLine::setView(std::int64_t fromMs, std::int64_t spanMs)
{
    // The span stays between ten seconds and a day, hence never zero: xOf, tickStep and wheelEvent
    // divide by it. The start is taken as given.
    m_span = std::clamp(spanMs, kMinSpanMs, kMaxSpanMs);
    m_from = fromMs;
    update();
}

void TimeLine::setCursor(std::int64_t ms)
{
    if (ms == m_cursor)
        return;
    m_cursor = ms;
    update();
}

int TimeLine::xOf(std::int64_t ms) const
{
    const int w = std::max(1, width() - kLabelWidth);
    // floor and not a plain cast, so that a moment just left of the view lands left of the label's
    // edge instead of on it. With 900 pixels for an hour, a moment 15 minutes into the view stands
    // at 70 + 225 = 295.
    return kLabelWidth + static_cast<int>(std::floor(static_cast<double>(ms - m_from) / static_cast<double>(m_span) * w));
}

std::int64_t TimeLine::timeAt(int x) const
{
    const int w = std::max(1, width() - kLabelWidth);
    // The inverse of xOf, to the nearest millisecond: x = 295 with 900 pixels for an hour is
    // 900000 ms after the view's start. Positions outside the lanes give times outside the view.
    return m_from + std::llround(static_cast<double>(x - kLabelWidth) / w * static_cast<double>(m_span));
}

int TimeLine::laneAt(int y) const
{
    if (y < kAxisHeight)
        return -1;
    // y = 70 gives (70 - 22) / 44 = lane 1. The space below the last lane counts as no lane, like
    // the axis.
    const int lane = (y - kAxisHeight) / kLaneHeight;
    return lane < m_channels.size() ? lane : -1;
}

// The motion the file's grid holds; the video bytes of each second, against its busiest one,
// for a file not in the motion index yet.
const TimeLine::Activity& TimeLine::activity(const std::string& path)
{
    const QString key = QString::fromStdString(path);
    auto it = m_activity.find(key);
    if (it != m_activity.end())
        return *it;
    // Needs a catalogue, which paintLane checks first. If a query throws, nothing is cached and
    // the next paint tries again.
    Activity a{m_catalogue->motion().activity(path), kMotionFull};
    if (a.seconds.empty()) {
        a.seconds = m_catalogue->footage().activity(path);
        // An empty strip gets a full value of 0, by which paintLane knows to skip the file and not
        // divide by it.
        a.full = a.seconds.empty() ? 0 : *std::max_element(a.seconds.begin(), a.seconds.end());
    }
    // The fallback is cached too, so a file indexed later shows its motion only after
    // forgetActivity(). The reference points into the hash and should not be kept across another
    // call, which may insert.
    return *m_activity.insert(key, std::move(a));
}

void TimeLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Painted from back to front: each later step draws over the earlier ones, and the cursor
    // comes last so that nothing hides it.
    p.fillRect(rect(), kBackground);
    paintAxis(p);
    try {
        for (int lane = 0; lane < m_channels.size(); ++lane)
            paintLane(p, lane);
    } catch (const std::exception& e) {
        // A catalogue that cannot be read leaves the lanes bare until it can.
        if (onUnreadable)
            onUnreadable(QString::fromUtf8(e.what()));
    }
    if (m_channels.isEmpty() && !m_emptyText.isEmpty()) {
        p.setPen(QColor(220, 220, 220));
        p.drawText(rect().adjusted(kLabelWidth, kAxisHeight, 0, 0), Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
    }
    paintSelection(p);
    paintMarks(p);
    paintPlayed(p);
    paintBookmarks(p);
    const int x = xOf(m_cursor);
    p.setPen(QPen(kCursor, 2));
    p.drawLine(x, 0, x, height());
    // The play head's handle on the axis, where a drag scrubs.
    const QPointF handle[] = {{x - 6.0, 0.0}, {x + 6.0, 0.0}, {x + 0.0, 9.0}};
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kCursor);
    p.drawPolygon(handle, 3);
}

void TimeLine::paintAxis(QPainter& p)
{
    const int w = width() - kLabelWidth;
    const std::int64_t step = tickStep(m_span, std::max(1, w));
    p.setPen(QColor(200, 200, 200));
    // Starting from a multiple of the step keeps the ticks on round times while the view pans. The
    // first may lie before the view and is then skipped.
    for (std::int64_t t = floorTo(m_from, step); t < m_from + m_span; t += step) {
        const int x = xOf(t);
        if (x < kLabelWidth)
            continue;
        p.drawLine(x, kAxisHeight - 6, x, kAxisHeight);
        const std::string text = cat::formatTime(t);  // YYYY-MM-DD HH:MM:SS.mmm
        // A step of a day shows the date alone; smaller ones show hours and minutes, with seconds
        // when the step is under a minute.
        QString label = step >= 86400000 ? QString::fromStdString(text.substr(0, 10))
                                         : QString::fromStdString(text.substr(11, step < 60000 ? 8 : 5));
        // The tick at midnight also carries month and day, as in "03-14 00:00", so that a view
        // across two days can be told apart.
        if (t % 86400000 == 0 && step < 86400000)
            label = QString::fromStdString(text.substr(5, 5)) + QLatin1Char(' ') + label;
        p.drawText(x + 3, 0, 120, kAxisHeight - 4, Qt::AlignLeft | Qt::AlignBottom, label);
    }
}

void TimeLine::paintLane(QPainter& p, int lane)
{
    const int top = laneTop(lane);
    const QRect laneRect(kLabelWidth, top + 2, width() - kLabelWidth, kLaneHeight - 4);
    p.setPen(QColor(220, 220, 220));
    p.drawText(QRect(4, top, kLabelWidth - 8, kLaneHeight), Qt::AlignVCenter | Qt::AlignLeft, m_channels[lane]);
    if (!m_catalogue)
        return;
    const std::string channel = m_channels[lane].toStdString();
    const std::int64_t to = m_from + m_span;
    // Recorded stretches, the gaps between them hatched.
    std::int64_t covered = m_from;
    // Clips to the lane and gives a stretch inside the view at least one pixel, however short.
    // QRect::right() is the last pixel inside, so the open end is one further.
    auto fill = [&](std::int64_t from, std::int64_t until, const QBrush& brush) {
        const int x0 = std::max(laneRect.left(), xOf(from));
        const int x1 = std::min(laneRect.right() + 1, std::max(x0 + 1, xOf(until)));
        p.fillRect(QRect(x0, laneRect.top(), x1 - x0, laneRect.height()), brush);
    };
    for (const cat::Span& s : m_catalogue->footage().spans(channel, m_from, to)) {
        if (s.fromMs > covered)
            fill(covered, s.fromMs, QBrush(kGap, Qt::BDiagPattern));
        fill(s.fromMs, s.toMs, kSpan);
        // covered is the end of what is painted so far. The maximum keeps a span lying within an
        // earlier one from pulling it back: after 0 to 10 s, a span of 4 to 8 s leaves it at 10 s.
        // This relies on spans sorted by start.
        covered = std::max(covered, s.toMs);
    }
    if (covered < to)
        fill(covered, to, QBrush(kGap, Qt::BDiagPattern));
    const std::vector<cat::Recording> files = m_catalogue->footage().recordings(channel, m_from, to);
    // Where one file ends and the next begins: a thin line, where lines stand apart.
    int lastLine = laneRect.left() - kBoundaryGap;
    p.setPen(QPen(kBoundary, 1));
    for (const cat::Recording& r : files)
        for (const std::int64_t edge : {*r.startMs, *r.endMs}) {
            // Where one file ends as the next begins, both edges fall on one x and draw a single
            // line. lastLine starts three pixels left of the lane so that an edge on its first
            // pixel still draws.
            const int x = xOf(edge);
            if (x < laneRect.left() || x > laneRect.right() || x - lastLine < kBoundaryGap)
                continue;
            p.drawLine(x, laneRect.top(), x, laneRect.bottom());
            lastLine = x;
        }
    // Beyond four hours the files' activity is not even looked up, which keeps wide views from
    // reading every file's seconds.
    if (m_span > kActivityMaxSpan)
        return;
    const int stripHeight = laneRect.height() / 2;
    for (const cat::Recording& r : files) {
        const Activity& a = activity(r.path);
        if (a.full <= 0)
            continue;
        const int x0 = std::max(laneRect.left(), xOf(*r.startMs)), x1 = std::min(laneRect.right() + 1, xOf(*r.endMs));
        for (std::size_t s = 0; s < a.seconds.size(); ++s) {
            // The values are counted from the file's own start, one for each second.
            const std::int64_t at = *r.startMs + static_cast<std::int64_t>(s) * 1000;
            if (a.seconds[s] <= 0 || at + 1000 < m_from || at > to)
                continue;
            // Zoomed out, many seconds fall on the same pixel; their bars overlap there and the
            // tallest is what shows.
            const int sx0 = std::max(x0, xOf(at)), sx1 = std::min(x1, std::max(sx0 + 1, xOf(at + 1000)));
            // Multiplied before dividing, to keep the fraction: with a strip of 20 pixels and a
            // full value of 1000, a value of 250 stands 5 pixels high. Larger values stop at full
            // height, and the smallest still get one pixel.
            const int h = std::max(1, static_cast<int>(stripHeight * std::min(a.seconds[s], a.full) / a.full));
            p.fillRect(QRect(sx0, laneRect.bottom() - h + 1, sx1 - sx0, h), kActivity);
        }
    }
}

void TimeLine::setSelection(const Selection& selection)
{
    // A selecting drag calls this on every move, so an unchanged range must neither repaint nor
    // notify.
    if (selection == m_selection)
        return;
    m_selection = selection;
    update();
    if (onSelectionChanged)
        onSelectionChanged();
}

void TimeLine::addMark(const Mark& mark)
{
    m_marks.push_back(mark);
    update();
}

void TimeLine::clearMarks()
{
    m_marks.clear();
    update();
}

// Shaded over each selected lane, edged at its two times.
void TimeLine::paintSelection(QPainter& p)
{
    if (m_selection.empty())
        return;
    const int x0 = std::max(kLabelWidth, xOf(m_selection.fromMs));
    const int x1 = std::min(width(), std::max(x0 + 1, xOf(m_selection.toMs)));
    // A selection that starts beyond the right edge ends up here, its end having been cut to the
    // width.
    if (x1 <= x0)
        return;
    for (int lane = 0; lane < m_channels.size(); ++lane) {
        if (!m_selection.channels.contains(m_channels[lane]))
            continue;
        const QRect r(x0, laneTop(lane), x1 - x0, kLaneHeight);
        p.fillRect(r, kSelection);
        p.setPen(QPen(kSelectionEdge, 1));
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.drawLine(r.topRight(), r.bottomRight());
    }
}

// Along the top of the lane, at least three pixels wide, so that a short hit shows at a day's zoom.
void TimeLine::paintMarks(QPainter& p)
{
    const int h = kLaneHeight / 4;
    for (const Mark& m : m_marks) {
        const int lane = static_cast<int>(m_channels.indexOf(m.channel));
        // A mark is kept by channel name, so one whose channel has no lane now is passed over and
        // shows again if the lane returns.
        if (lane < 0 || m.toMs < m_from || m.fromMs > m_from + m_span)
            continue;
        const int x0 = std::max(kLabelWidth, xOf(m.fromMs) - 1);
        // A one-second hit at a day's zoom starts and ends on the same x; it is drawn from x - 1
        // to x + 2.
        const int x1 = std::max(x0 + 3, std::min(width(), xOf(m.toMs) + 1));
        p.fillRect(QRect(x0, laneTop(lane) + 2, x1 - x0, h), kMark);
    }
}

void TimeLine::setPlayed(std::vector<std::pair<std::int64_t, std::int64_t>> stretches)
{
    m_played = std::move(stretches);
    update();
}

// A band along the foot of the axis, across every lane's column: what skipping plays.
void TimeLine::paintPlayed(QPainter& p)
{
    if (m_played.empty())
        return;
    const int h = 4;
    // The whole band is laid down as still first, and the played stretches are painted over it.
    p.fillRect(QRect(kLabelWidth, kAxisHeight - h, width() - kLabelWidth, h), kStill);
    for (const auto& [from, to] : m_played) {
        if (to < m_from || from > m_from + m_span)
            continue;
        const int x0 = std::max(kLabelWidth, xOf(from));
        const int x1 = std::max(x0 + 2, std::min(width(), xOf(to)));
        p.fillRect(QRect(x0, kAxisHeight - h, x1 - x0, h), kPlayed);
    }
}

void TimeLine::setBookmarks(std::vector<cat::Bookmark> bookmarks)
{
    m_bookmarks = std::move(bookmarks);
    update();
}

// A flag hangs from the top of its channel's lane, or of the axis for every channel, with a
// line down its lanes.
void TimeLine::paintBookmarks(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    for (const cat::Bookmark& b : m_bookmarks) {
        const int x = xOf(b.atMs);
        if (x < kLabelWidth || x > width())
            continue;
        // -1 stands both for a bookmark on every channel and for a channel without a lane. The
        // test below drops the second, so from there on a negative lane means every channel.
        const int lane = b.channel.empty() ? -1 : static_cast<int>(m_channels.indexOf(QString::fromStdString(b.channel)));
        if (!b.channel.empty() && lane < 0)
            continue;
        const int top = lane < 0 ? 0 : laneTop(lane), bottom = lane < 0 ? height() : laneTop(lane) + kLaneHeight;
        p.setPen(QPen(kBookmark, 1, lane < 0 ? Qt::DashLine : Qt::SolidLine));
        p.drawLine(x, top, x, bottom);
        const QPointF flag[] = {{x + 0.5, top + 1.0}, {x + 0.5 + kFlagSize * 1.4, top + 1.0 + kFlagSize / 2.0},
                                {x + 0.5, top + 1.0 + kFlagSize}};
        p.setPen(Qt::NoPen);
        p.setBrush(kBookmark);
        p.drawPolygon(flag, 3);
    }
    // paintEvent goes on with the same painter, and the cursor's line should stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
}

std::int64_t TimeLine::bookmarkAt(const QPoint& point) const
{
    const int lane = laneAt(point.y());
    // Searched from the last, since later flags are painted over earlier ones and the topmost is
    // the one the user sees.
    for (auto it = m_bookmarks.rbegin(); it != m_bookmarks.rend(); ++it) {
        const bool all = it->channel.empty();
        if (!all && (lane < 0 || m_channels[lane].toStdString() != it->channel))
            continue;
        const int top = all ? 0 : laneTop(lane);
        const int x = xOf(it->atMs);
        // The target is a little larger than the flag: from 2 pixels left of the line to 12 right
        // of it, and 10 down from the lane's top. A bookmark on every channel answers along its
        // whole line.
        if (point.x() >= x - 2 && point.x() <= x + kFlagSize * 3 / 2 + 2 && (all || point.y() <= top + kFlagSize + 3))
            return it->id;
    }
    return 0;
}

void TimeLine::toggleLane(int lane)
{
    // Changed in a copy, because setSelection compares with the current selection to tell whether
    // anything changed.
    Selection s = m_selection;
    if (s.channels.contains(m_channels[lane]))
        s.channels.removeAll(m_channels[lane]);
    else
        s.channels << m_channels[lane];
    // Kept in lane order, as the lanes show them.
    QStringList ordered;
    for (const QString& c : m_channels)
        if (s.channels.contains(c))
            ordered << c;
    s.channels = ordered;
    // Taking away the last lane drops the time range as well, so no range is left without
    // channels.
    setSelection(s.channels.isEmpty() ? Selection{} : s);
}

void TimeLine::wheelEvent(QWheelEvent* e)
{
    const double notches = e->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    // Zoom around the cursor: it stays where it is on the screen.
    const double factor = std::pow(kWheelStep, -notches);
    // One notch up takes an hour to 48 minutes. The span is clamped before the new start is worked
    // out from it; otherwise the view would slide sideways at either zoom limit.
    const std::int64_t span = std::clamp<std::int64_t>(std::llround(static_cast<double>(m_span) * factor), kMinSpanMs, kMaxSpanMs);
    // The cursor's place as a fraction of the view: 15 minutes into an hour is 0.25, so with a
    // span of 48 minutes the view starts 12 minutes before the cursor.
    const double at = static_cast<double>(m_cursor - m_from) / static_cast<double>(m_span);
    setView(m_cursor - std::llround(at * static_cast<double>(span)), span);
    e->accept();
}

void TimeLine::scrubTo(int x)
{
    // A drag past either end holds the play head at the edge of the view. setCursor notifies
    // nobody, so onScrub is called here.
    setCursor(timeAt(std::clamp(x, kLabelWidth, width())));
    if (onScrub)
        onScrub(m_cursor, false);
    // Starting a running timer restarts it, so it fires only once the moves have paused for the
    // whole interval.
    m_settle.start();
}

void TimeLine::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    // A press ends the hover, which an empty channel tells the owner.
    if (onHover)
        onHover({}, 0, {});
    const int lane = laneAt(at.y());
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    if ((e->button() == Qt::RightButton || (e->button() == Qt::LeftButton && shift)) && lane >= 0 &&
        at.x() >= kLabelWidth) {
        m_selecting = true;
        m_selectMoved = false;
        // Remembered so that letting go of another button does not end the selection.
        m_selectButton = e->button();
        m_selectLane = lane;
        m_selectMs = timeAt(at.x());
        m_pressX = at.x();
        return;
    }
    if (e->button() != Qt::LeftButton || at.x() < kLabelWidth)
        return;
    m_pressed = true;
    m_dragging = false;
    m_pressX = at.x();
    m_pressFrom = m_from;
    // On the axis the play head comes to the mouse and follows it; on a lane, a drag of the
    // play head (or a drag with Ctrl) does, while a click stays a click.
    m_nearHead = std::abs(at.x() - xOf(m_cursor)) <= kHeadPixels;
    // A press on the axis scrubs at once; on a lane it waits for mouseMoveEvent to see a drag, so
    // that a click there can still be a click.
    m_scrubbing = at.y() < kAxisHeight;
    if (m_scrubbing)
        scrubTo(at.x());
}

void TimeLine::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    if (m_selecting) {
        // The lanes may have been reloaded under the drag.
        if ((!m_selectMoved && std::abs(at.x() - m_pressX) < kDragPixels) || m_selectLane >= m_channels.size())
            return;
        m_selectMoved = true;
        // laneAt() would give -1 outside the lanes; here a drag above them reaches the first lane
        // and one below them the last.
        const int lane = std::clamp(at.y() < kAxisHeight ? 0 : (at.y() - kAxisHeight) / kLaneHeight, 0,
                                    std::max(0, static_cast<int>(m_channels.size()) - 1));
        const std::int64_t ms = timeAt(std::max(kLabelWidth, at.x()));
        Selection s;
        // The drag may run either way in time and across lanes; the range is kept earliest first
        // and its channels from the top down.
        s.fromMs = std::min(m_selectMs, ms);
        s.toMs = std::max(m_selectMs, ms);
        for (int l = std::min(lane, m_selectLane); l <= std::max(lane, m_selectLane); ++l)
            s.channels << m_channels[l];
        setSelection(s);
        return;
    }
    if (!m_pressed) {
        const int lane = laneAt(at.y());
        if (onHover)
            onHover(lane >= 0 && at.x() >= kLabelWidth ? m_channels[lane] : QString(), timeAt(at.x()),
                    e->globalPosition().toPoint());
        return;
    }
    const int dx = at.x() - m_pressX;
    // Once a drag, it stays one even if the mouse comes back to where it was pressed.
    const bool moved = m_dragging || std::abs(dx) >= kDragPixels;
    // Ctrl and a click adds or takes away the lane instead.
    if (!m_dragging && moved && (m_nearHead || (e->modifiers() & Qt::ControlModifier)))
        m_scrubbing = true;
    // Set after the test above, which has to see the move that first crosses the threshold. Scrub
    // or pan is thus settled once, and pressing Ctrl later does not turn a pan into a scrub.
    m_dragging = moved;
    if (m_scrubbing)
        scrubTo(at.x());
    else if (m_dragging) {
        const int w = std::max(1, width() - kLabelWidth);
        // Reckoned from the view at the press and not from the last move, so rounding does not add
        // up. Dragging 90 of 900 pixels to the right over an hour moves the view 6 minutes back.
        setView(m_pressFrom - std::llround(static_cast<double>(dx) / w * static_cast<double>(m_span)), m_span);
    }
}

void TimeLine::leaveEvent(QEvent*)
{
    if (onHover)
        onHover({}, 0, {});
}

void TimeLine::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    if (m_selecting && e->button() == m_selectButton) {
        m_selecting = false;
        const int lane = laneAt(at.y());
        // Only a right click that never became a drag opens the menu; Shift with a left click ends
        // here without effect.
        if (!m_selectMoved && e->button() == Qt::RightButton && lane >= 0 && onMenu)
            onMenu(m_channels[lane], timeAt(at.x()), bookmarkAt(at), e->globalPosition().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (m_scrubbing) {
        // Cleared before the callback, so that scrubbing() is already false in it, and the timer
        // is stopped so that it does not ask for the exact picture a second time.
        m_scrubbing = false;
        m_settle.stop();
        if (onScrub)
            onScrub(m_cursor, true);
        return;
    }
    // The release that ends a pan is not a click: the cursor and the selection stay. The flag is
    // reset by the next press.
    if (m_dragging)
        return;
    const std::int64_t ms = timeAt(at.x());
    const int lane = laneAt(at.y());
    if (e->modifiers() & Qt::ControlModifier) {
        // Without a selection there is no time range for the lane to join, so the click does
        // nothing.
        if (lane >= 0 && !m_selection.empty())
            toggleLane(lane);
        return;
    }
    const bool inside = lane >= 0 && ms >= m_selection.fromMs && ms <= m_selection.toMs &&
                        m_selection.channels.contains(m_channels[lane]);
    // With nothing selected, no channel matches and this clears an already empty selection, which
    // setSelection ignores.
    if (!inside)
        clearSelection();
    // A click below the last lane still moves the cursor but reports no channel. The cursor is set
    // first, so that onLaneClicked finds it at the new moment.
    setCursor(ms);
    if (lane >= 0 && onLaneClicked)
        onLaneClicked(m_channels[lane], ms);
}

// The gallery's question is answered on its own thread (a new one cancels it and is asked
// once it has stopped; the same one again waits for the answer on its way, then is asked); the
// list and its pictures live on the UI thread.
#include "review/EventGallery.h"

#include "catalogue/Catalogue.h"
#include "review/SkipStill.h"

#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QHBoxLayout>

#include <algorithm>
#include <exception>

namespace cat = orvane::catalogue;

namespace {

constexpr int kCached = 600;

// A list whose keys go where they move to.
class GalleryList : public QListWidget {
public:
    using QListWidget::QListWidget;
    // Called with the new row after a key press changed the current row; mouse clicks reach the
    // gallery through the list's own signals instead.
    std::function<void(int row)> onMoved;

protected:
    // The base class does the moving, so the row is read before and after it. A key that leaves
    // the current row as it was, such as Left on row 0, reports nothing, and neither does a list
    // with no current row (-1).
    void keyPressEvent(QKeyEvent* e) override
    {
        const int before = currentRow();
        QListWidget::keyPressEvent(e);
        if (currentRow() != before && currentRow() >= 0 && onMoved)
            onMoved(currentRow());
    }
};

} // namespace

EventGallery::EventGallery(cat::Catalogue* catalogue, QWidget* parent)
    : QWidget(parent), m_catalogue(catalogue), m_status(new QLabel(this)), m_list(new GalleryList(this)), m_job(this),
      m_thumbnails(this, kCached)
{
    // A strip along the lanes: one row of pictures, scrolled sideways.
    m_status->setWordWrap(true);
    m_status->setFixedWidth(kWidth);
    m_status->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_status->setText(tr("What moved"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(false);
    m_list->setIconSize(QSize(kWidth, kHeight));
    m_list->setMovement(QListView::Static);
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(3);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One picture, two lines of text, 12 pixels for spacing, the scroll bar that is always on and
    // both edges of the frame. The height is fixed, so a change to the spacing or the label's
    // lines has to be made here too.
    m_list->setFixedHeight(kHeight + 2 * fontMetrics().lineSpacing() + 3 * 4 + m_list->horizontalScrollBar()->sizeHint().height() +
                           2 * m_list->frameWidth());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_status);
    layout->addWidget(m_list, 1);
    // The cast relies on the constructor having made m_list as a GalleryList.
    static_cast<GalleryList*>(m_list)->onMoved = [this](int row) { go(row); };
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { go(m_list->row(item)); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { go(m_list->row(item)); });
    connect(m_list->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { wantVisible(); });
    m_list->viewport()->installEventFilter(this);
    // A picture may arrive after the list was refilled, so its rows are found by key and not by a
    // remembered row number. The loop goes on after a match because several rows can share one
    // keyframe; a key no row has changes nothing.
    m_thumbnails.onMade = [this](const QString& key) {
        const QImage* made = m_thumbnails.picture(key);
        if (!made)
            return;
        for (int row = 0; row < m_list->count(); ++row)
            if (m_list->item(row)->data(Qt::UserRole).toString() == key)
                m_list->item(row)->setIcon(QPixmap::fromImage(*made));
    };
}

// The job's answer writes to the list and to m_events, so the job is stopped before the members
// go.
EventGallery::~EventGallery() { m_job.stop(); }

bool EventGallery::eventFilter(QObject* watched, QEvent* e)
{
    // A wider viewport brings rows into sight without moving the scroll bar, so the resize has to
    // ask for their pictures itself.
    if (watched == m_list->viewport() && e->type() == QEvent::Resize)
        wantVisible();
    return QWidget::eventFilter(watched, e);
}

void EventGallery::ask(const Question& question)
{
    // Repeating the question does nothing here; askAgain is the way to have the same one answered
    // anew. m_asked lets the very first question through even when it equals a default one.
    if (m_asked && question == m_question)
        return;
    m_question = question;
    m_asked = true;
    if (m_job.running()) {
        // m_question already holds the new question, so however many arrive during one run, a
        // single run follows and answers the latest.
        m_job.cancel();  // its answer is to another question
        m_again = true;
        return;
    }
    start();
}

// The answer on its way stands: the index grows while it is built, and the gallery fills as it
// does rather than wait for the end.
void EventGallery::askAgain()
{
    if (!m_asked)
        return;
    if (m_job.running())
        m_again = true;
    else
        start();
}

void EventGallery::start()
{
    // With events already listed, the old list and its count stay up until the new answer replaces
    // them.
    if (m_events.empty())
        m_status->setText(tr("Looking for what moved..."));
    // The question, the path and the scope are copied here, on the UI thread; the job opens a
    // catalogue of its own from them and leaves m_question and m_catalogue alone.
    m_job.start([this, q = m_question, db = m_catalogue->path(), scope = m_catalogue->scope()](BackgroundJob::Run& run) {
        std::vector<Event> events;
        try {
            cat::Catalogue reader(db);
            reader.setScope(scope);
            std::vector<SkipStill::Movement> found;
            if (q.search) {
                for (const Span& h : q.hits) {
                    // Its most changed second, of those in it that changed at all.
                    SkipStill::Movement m{h.channel, h.fromMs, h.toMs, h.fromMs, 0};
                    // A share of 0 is passed here in place of the question's. The comparison is
                    // strict and starts from 0: of peaks 2, 7 and 7 the first 7 wins, and a hit
                    // without movement keeps its start as its peak.
                    for (const SkipStill::Movement& in : SkipStill::movements(reader, {h.channel}, h.fromMs, h.toMs, 0, run.cancelFlag()))
                        if (in.peak > m.peak)
                            m.peakMs = in.peakMs, m.peak = in.peak;
                    found.push_back(m);
                }
            } else {
                found = SkipStill::movements(reader, q.channels, q.fromMs, q.toMs, q.share, run.cancelFlag());
            }
            // Puts the channels' movements into one order of time; those that start together keep
            // the order they were found in.
            std::stable_sort(found.begin(), found.end(),
                             [](const SkipStill::Movement& a, const SkipStill::Movement& b) { return a.fromMs < b.fromMs; });
            for (const SkipStill::Movement& m : found) {
                if (run.cancelled())
                    break;
                // Without a keyframe the event keeps the movement's start as its moment and an
                // empty picture path, which fill shows as a blank.
                Event e{m.channel, m.fromMs, m.toMs, m.fromMs, m.fromMs, {}};
                const std::string channel = m.channel.toStdString();
                std::int64_t keyMs = 0;
                // The keyframe within the most changed second or before it.
                if (const auto hit = reader.footage().keyframeAt(channel, m.peakMs + 999, keyMs)) {
                    // The keyframe may precede the movement, but the moment gone to never does.
                    // For a movement from 10000 with its peak there, a keyframe at 9500 gives
                    // 10000, one at 10400 gives 10400; the picture is the keyframe's either way.
                    e.atMs = std::max(keyMs, m.fromMs);
                    e.picture = {hit->path, hit->seconds};
                }
                // Needs the final atMs: with an offset of 2000, the moment 12000 was 10000 on the
                // recorder's clock.
                e.recorderMs = e.atMs - reader.annotations().offset(channel);
                events.push_back(std::move(e));
            }
        } catch (const std::exception&) {
            // A catalogue that cannot be read lists nothing; the window says why.
        }
        // A cancelled run leaves its list cut short, so `stopped` goes along with it and keeps it
        // from being shown.
        return BackgroundJob::Then([this, events = std::move(events), stopped = run.cancelled()]() mutable {
            if (!stopped)
                fill(std::move(events));
            // Looked at after a cancelled run too, since that is how a new question gets its turn.
            // The flag is cleared first so that a question during the next run can set it again.
            if (m_again) {
                m_again = false;
                start();
            }
        });
    });
}

void EventGallery::fill(std::vector<Event> events)
{
    // Row i of the list is m_events[i]; go and wantVisible index by that, so the two are replaced
    // together and in the same order.
    m_events = std::move(events);
    m_list->clear();
    // Sized in device pixels: at a ratio of 2 it has twice kWidth by twice kHeight pixels, yet
    // takes up kWidth by kHeight in the list.
    QPixmap blank(QSize(kWidth, kHeight) * devicePixelRatioF());
    blank.setDevicePixelRatio(devicePixelRatioF());
    blank.fill(QColor(48, 50, 54));
    for (const Event& e : m_events) {
        // The label takes 8 characters from position 11 and the tooltip the first 23, so both
        // depend on the layout of formatTime's text.
        const std::string when = cat::formatTime(e.recorderMs);
        auto* item = new QListWidgetItem(QStringLiteral("%1  %2  %3 s")
                                             .arg(e.channel, QString::fromStdString(when.substr(11, 8)))
                                             .arg(static_cast<double>(e.toMs - e.fromMs) / 1000, 0, 'f', 1));
        item->setToolTip(tr("%1 at %2 by its recorder's clock, %3 s; a click goes there")
                             .arg(e.channel, QString::fromStdString(when.substr(0, 23)))
                             .arg(static_cast<double>(e.toMs - e.fromMs) / 1000, 0, 'f', 1));
        // The key kept in the item is what onMade later matches; it is empty for an event without
        // a keyframe, which then stays blank.
        const QString key = e.picture.path.empty() ? QString() : Thumbnails::keyOf(e.picture);
        item->setData(Qt::UserRole, key);
        const QImage* made = key.isEmpty() ? nullptr : m_thumbnails.picture(key);
        item->setIcon(made ? QPixmap::fromImage(*made) : blank);
        m_list->addItem(item);
    }
    m_status->setText(m_events.empty() ? tr("What moved: nothing")
                                       : tr("What moved: %n hit(s); a click goes there", nullptr, static_cast<int>(m_events.size())));
    // Refilling need not move the scroll bar, so the first pictures are asked for here, once the
    // rows exist.
    wantVisible();
}

const QImage* EventGallery::picture(int row) const
{
    // Null for a row out of range, an event without a keyframe, or a picture m_thumbnails does not
    // have.
    if (row < 0 || row >= m_list->count())
        return nullptr;
    const QString key = m_list->item(row)->data(Qt::UserRole).toString();
    return key.isEmpty() ? nullptr : m_thumbnails.picture(key);
}

// The pictures of the rows in sight, top first; the rest wait until they are scrolled to.
void EventGallery::wantVisible()
{
    std::vector<Thumbnails::Request> wanted;
    const QRect sight = m_list->viewport()->rect();
    // Both counts bound the loop because the scroll bar can call this while fill is still adding
    // rows.
    for (int row = 0; row < m_list->count() && row < static_cast<int>(m_events.size()); ++row)
        if (!m_events[row].picture.path.empty() && m_list->visualItemRect(m_list->item(row)).intersects(sight))
            wanted.push_back(m_events[row].picture);
    m_thumbnails.want(wanted, QSize(kWidth, kHeight), devicePixelRatioF());
}

void EventGallery::go(int row)
{
    if (row < 0 || row >= static_cast<int>(m_events.size()) || !onGoTo)
        return;
    // Passes the reviewer's time; recorderMs serves only the label and the tooltip.
    onGoTo(m_events[row].channel, m_events[row].atMs);
}

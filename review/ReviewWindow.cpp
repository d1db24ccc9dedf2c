// The review window's layout, indexing thread and keys; the grid plays.
#include "review/ReviewWindow.h"

#include "catalogue/Catalogue.h"
#include "platform/System.h"
#include "review/ChannelGrid.h"
#include "review/ChannelView.h"
#include "review/IndexProgress.h"
#include "review/RangeExport.h"
#include "review/ReviewMotion.h"
#include "review/TimeLine.h"

#include <QCalendarWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cat = orvane::catalogue;

namespace {

constexpr int kFollowMs = 100;
constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kAtSpanMs = 600000;  // the view a moment opens with: ten minutes

QDate dateOf(std::int64_t ms)
{
    return QDate(1970, 1, 1).addDays(ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs));
}

std::int64_t midnightOf(const QDate& date) { return QDate(1970, 1, 1).daysTo(date) * kDayMs; }

std::string catalogueFile(const QString& dbPath) { return dbPath.isEmpty() ? cat::defaultPath() : dbPath.toStdString(); }

} // namespace

std::optional<ReviewRequest> reviewRequest(int argc, char** argv)
{
    if (argc < 2 || !QFileInfo(QString::fromLocal8Bit(argv[1])).isDir())
        return std::nullopt;
    ReviewRequest r{QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath(), std::nullopt};
    if (argc == 4 && !std::strcmp(argv[2], "--at")) {
        std::int64_t ms = 0;
        if (!cat::parseTime(argv[3], ms))
            return std::nullopt;
        r.at = ms;
    } else if (argc != 2) {
        return std::nullopt;
    }
    return r;
}

ReviewWindow::ReviewWindow(const QString& folder, const QString& dbPath, QWidget* parent)
    : QWidget(parent),
      m_catalogue(std::make_unique<cat::Catalogue>(catalogueFile(dbPath))),
      m_grid(new ChannelGrid(m_catalogue.get(), this)), m_calendar(new QCalendarWidget(this)),
      m_goTo(new QLineEdit(this)), m_progress(new QProgressBar(this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this)), m_layoutButton(new QPushButton(this)),
      m_status(new QLabel(this)), m_timeLine(new TimeLine(this))
{
    m_catalogue->setScope(folder.toStdString());
    m_export = new RangeExport(this, m_timeLine, m_catalogue.get());
    m_motion = new ReviewMotion(this, m_timeLine, m_catalogue.get(),
                                [this](const QString& channel, std::int64_t ms) { return playAt(channel, ms); });
    // A region drawn on any view searches that view's channel.
    for (int i = 0; i < ChannelGrid::kViews; ++i) {
        ChannelView* view = m_grid->view(i);
        m_motion->watch(view, [view] { return view->port(); }, [view] { return view->channel(); });
    }
    setWindowTitle(tr("Orvane review - %1").arg(folder));
    setFocusPolicy(Qt::StrongFocus);
    m_grid->setMinimumSize(480, 270);
    m_layoutButton->setFocusPolicy(Qt::NoFocus);
    m_layoutButton->setToolTip(tr("1, 4 or 9 views (keys 1, 4, 9)"));
    m_calendar->setGridVisible(false);
    m_calendar->setFocusPolicy(Qt::NoFocus);
    // The window's keys reach it unless the "go to" line was clicked.
    m_goTo->setFocusPolicy(Qt::ClickFocus);
    m_goTo->setPlaceholderText(QStringLiteral("YYYY-MM-DD HH:MM:SS"));
    m_progress->setFormat(tr("indexing %v/%m"));

    auto* side = new QVBoxLayout;
    side->addWidget(m_calendar);
    side->addWidget(m_motion, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_grid, 1);
    top->addLayout(side);
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_layoutButton);
    bar->addWidget(new QLabel(tr("Go to"), this));
    bar->addWidget(m_goTo);
    bar->addWidget(m_status, 1);
    bar->addWidget(m_progress, 1);
    bar->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bar);
    layout->addWidget(m_timeLine);
    layout->addWidget(m_export);
    reload();

    m_timeLine->onLaneClicked = [this](const QString& channel, std::int64_t ms) { playAt(channel, ms); };
    m_grid->onDropping = [this](const QStringList&) { showStatus(); };
    m_grid->onOffsetChanged = [this] { m_timeLine->update(); };
    m_grid->onArranged = [this] { showStatus(); };
    connect(m_layoutButton, &QPushButton::clicked, this, [this] { m_grid->nextLayoutSize(); });
    connect(m_goTo, &QLineEdit::returnPressed, this, [this] {
        std::int64_t ms = 0;
        if (cat::parseTime(m_goTo->text().trimmed().toStdString(), ms)) {
            goTo(ms);
            setFocus();
        }
    });
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate& date) {
        m_timeLine->setView(midnightOf(date), kDayMs);
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_cancel = true; });
    connect(&m_follow, &QTimer::timeout, this, [this] { followPlayback(); });
    m_follow.start(kFollowMs);
    showStatus();
    resize(1000, 700);
    startIndexing(folder, QString::fromStdString(catalogueFile(dbPath)));
}

ReviewWindow::~ReviewWindow()
{
    m_cancel = true;
    if (m_indexer.joinable())
        m_indexer.join();
}

void ReviewWindow::startIndexing(const QString& folder, const QString& dbPath)
{
    m_progress->setRange(0, 0);
    // A connection of its own: the UI keeps reading while this one writes.
    m_indexer = std::thread([this, folder = folder.toStdString(), db = dbPath.toStdString()] {
        try {
            cat::Catalogue writer(db);
            cat::IndexOptions options;
            options.cancel = &m_cancel;
            options.progress = progressTo(m_progress);
            writer.index(folder, options);
        } catch (const std::exception&) {
            // A folder that cannot be indexed shows what the catalogue already holds.
        }
        QMetaObject::invokeMethod(this, [this] { finishIndexing(); }, Qt::QueuedConnection);
    });
}

void ReviewWindow::finishIndexing()
{
    m_indexed = true;
    m_progress->hide();
    m_cancelButton->hide();
    reload();
    m_motion->buildIndex();
    if (onIndexed)
        onIndexed();
}

void ReviewWindow::reload()
{
    m_timeLine->setCatalogue(m_catalogue.get());
    const std::vector<std::int64_t> days = m_catalogue->days();
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(30, 90, 200));
    for (std::int64_t day : days)
        m_calendar->setDateTextFormat(dateOf(day), bold);
    if (!days.empty() && !m_started && m_timeLine->cursor() == 0) {
        m_calendar->setSelectedDate(dateOf(days.front()));
        m_timeLine->setView(days.front(), kDayMs);
        m_timeLine->setCursor(days.front());
        m_grid->seek(days.front());
    }
    // New channels' views start at the grid's clock.
    m_grid->setChannels(m_timeLine->channels());
}

QString ReviewWindow::playingChannel() const { return m_grid->view(m_grid->chosen())->channel(); }

QString ReviewWindow::playingPath() const { return QString::fromStdString(m_grid->path(m_grid->chosen())); }

bool ReviewWindow::playAt(const QString& channel, std::int64_t ms)
{
    const int view = m_grid->viewOf(channel);
    if (view < 0)
        return false;
    m_grid->choose(view);
    place(ms);  // the time line stays where it was clicked
    m_grid->play();
    return !m_grid->path(view).empty() && m_catalogue->at(channel.toStdString(), ms).has_value();
}

bool ReviewWindow::playFirstAt(std::int64_t ms)
{
    for (const QString& channel : m_timeLine->channels())
        if (m_catalogue->at(channel.toStdString(), ms))
            return playAt(channel, ms);
    goTo(ms);
    m_grid->play();
    return false;
}

void ReviewWindow::goTo(std::int64_t ms)
{
    m_timeLine->setView(ms - std::min(m_timeLine->viewSpan(), kAtSpanMs) / 2, std::min(m_timeLine->viewSpan(), kAtSpanMs));
    place(ms);
}

void ReviewWindow::place(std::int64_t ms)
{
    m_timeLine->setCursor(ms);
    m_calendar->setSelectedDate(dateOf(ms));
    m_grid->seek(ms);
    m_started = true;
}

// The cursor stands at the grid's clock; the time line's view follows it.
void ReviewWindow::followPlayback()
{
    if (!m_started)
        return;
    const std::int64_t at = m_grid->now();
    m_timeLine->setCursor(at);
    const std::int64_t from = m_timeLine->viewFrom(), span = m_timeLine->viewSpan();
    if (at < from || at >= from + span)
        m_timeLine->setView(at - span / 10, span);
}

QString ReviewWindow::status() const { return m_status->text(); }

void ReviewWindow::showStatus()
{
    const int views = m_grid->enlarged() ? 1 : m_grid->layoutSize();
    m_layoutButton->setText(views == 1 ? tr("1 view") : tr("%1 views").arg(views));
    const int speed = m_grid->speed();
    QString text = speed == 0 ? QString() : speed > 0 ? tr("%1x").arg(1 << speed) : tr("1/%1x").arg(1 << -speed);
    const QStringList dropping = m_grid->dropping();
    if (!dropping.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("   ")) +
                tr("dropping pictures to keep up: %1").arg(dropping.join(QStringLiteral(", ")));
    m_status->setText(text);
}

// Full screen shows the grid alone.
void ReviewWindow::toggleFullScreen()
{
    const bool full = !isFullScreen();
    for (QWidget* w : std::initializer_list<QWidget*>{m_calendar, m_timeLine, m_goTo, m_layoutButton, m_status})
        w->setVisible(!full);
    for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label != m_status)
            label->setVisible(!full);
    if (full)
        showFullScreen();
    else
        showNormal();
}

void ReviewWindow::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Space:
        if (m_grid->paused())
            m_grid->play();
        else
            m_grid->pause();
        break;
    case Qt::Key_BracketLeft:
        m_grid->slower();
        break;
    case Qt::Key_BracketRight:
        m_grid->faster();
        break;
    case Qt::Key_Comma:
        m_grid->step(false);
        break;
    case Qt::Key_Period:
        m_grid->step(true);
        break;
    case Qt::Key_1:
    case Qt::Key_4:
    case Qt::Key_9:
        m_grid->setLayoutSize(e->key() - Qt::Key_0);
        break;
    case Qt::Key_F:
        toggleFullScreen();
        break;
    case Qt::Key_Escape:
        if (isFullScreen())
            toggleFullScreen();
        break;
    case Qt::Key_S: {
        const QString path = m_grid->snapshot(orvane::platform::programFolder() + QStringLiteral("/Picture"));
        ChannelView* view = m_grid->view(m_grid->chosen());
        QToolTip::showText(view->mapToGlobal(QPoint(8, 8)),
                           path.isEmpty() ? tr("No snapshot: no picture") : tr("Snapshot saved: %1").arg(path), view);
        break;
    }
    default:
        return QWidget::keyPressEvent(e);
    }
    showStatus();
}

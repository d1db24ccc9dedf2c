// The review window's layout, indexing thread, playback and keys.
#include "review/ReviewWindow.h"

#include "catalogue/Catalogue.h"
#include "qnengine.h"
#include "qnplay.h"
#include "qnplay_target.h"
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
#include <QVBoxLayout>

#include <algorithm>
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

bool ReviewVideo::event(QEvent* e)
{
    if (e->type() == static_cast<QEvent::Type>(QN_WM_VIDEOEND)) {
        if (onVideoEnd)
            onVideoEnd();
        return true;
    }
    return VideoSurface::event(e);
}

ReviewWindow::ReviewWindow(const QString& folder, const QString& dbPath, QWidget* parent)
    : QWidget(parent), m_video(new ReviewVideo(this)), m_calendar(new QCalendarWidget(this)),
      m_goTo(new QLineEdit(this)), m_progress(new QProgressBar(this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this)), m_timeLine(new TimeLine(this))
{
    const std::string db = dbPath.isEmpty() ? cat::defaultPath() : dbPath.toStdString();
    m_catalogue = std::make_unique<cat::Catalogue>(db);
    m_catalogue->setScope(folder.toStdString());
    m_export = new RangeExport(this, m_timeLine, m_catalogue.get());
    m_motion = new ReviewMotion(this, m_timeLine, m_catalogue.get(),
                                [this](const QString& channel, std::int64_t ms) { return playAt(channel, ms); });
    m_motion->watch(m_video, kPort, [this] { return m_channel; });
    setWindowTitle(tr("Orvane review - %1").arg(folder));
    setFocusPolicy(Qt::StrongFocus);
    m_video->setMinimumSize(480, 270);
    m_calendar->setGridVisible(false);
    m_calendar->setFocusPolicy(Qt::NoFocus);
    m_goTo->setPlaceholderText(QStringLiteral("YYYY-MM-DD HH:MM:SS"));
    m_progress->setFormat(tr("indexing %v/%m"));

    auto* side = new QVBoxLayout;
    side->addWidget(m_calendar);
    side->addWidget(m_motion, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_video, 1);
    top->addLayout(side);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(tr("Go to"), this));
    bar->addWidget(m_goTo);
    bar->addWidget(m_progress, 1);
    bar->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bar);
    layout->addWidget(m_timeLine);
    layout->addWidget(m_export);
    reload();

    m_timeLine->onLaneClicked = [this](const QString& channel, std::int64_t ms) { playAt(channel, ms); };
    m_video->onVideoEnd = [this] { playNextFile(); };
    connect(m_goTo, &QLineEdit::returnPressed, this, [this] {
        std::int64_t ms = 0;
        if (cat::parseTime(m_goTo->text().trimmed().toStdString(), ms))
            goTo(ms);
    });
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate& date) {
        m_timeLine->setView(midnightOf(date), kDayMs);
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_cancel = true; });
    connect(&m_follow, &QTimer::timeout, this, [this] { followPlayback(); });
    m_follow.start(kFollowMs);
    resize(1000, 700);
    startIndexing(folder, QString::fromStdString(db));
}

ReviewWindow::~ReviewWindow()
{
    m_cancel = true;
    if (m_indexer.joinable())
        m_indexer.join();
    QN_PLAY_Stop(kPort);
    QN_PLAY_CloseFile(kPort);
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
            options.progress = [this](int done, int total, const std::string&) {
                QMetaObject::invokeMethod(this, [this, done, total] {
                    m_progress->setRange(0, total);
                    m_progress->setValue(done);
                }, Qt::QueuedConnection);
            };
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
    if (!days.empty() && m_channel.isEmpty() && m_timeLine->cursor() == 0) {
        m_calendar->setSelectedDate(dateOf(days.front()));
        m_timeLine->setView(days.front(), kDayMs);
        m_timeLine->setCursor(days.front());
    }
}

bool ReviewWindow::open(const std::string& path, double seconds)
{
    QN_PLAY_Stop(kPort);
    QN_PLAY_CloseFile(kPort);
    if (QN_PLAY_OpenFile(kPort, path.c_str()) <= 0)
        return false;
    QN_PLAY_Play(kPort, qn::toWindow(m_video));
    if (seconds > 0)
        qn::seekTo(kPort, seconds);
    m_paused = false;
    return true;
}

bool ReviewWindow::playAt(const QString& channel, std::int64_t ms)
{
    const auto hit = m_catalogue->at(channel.toStdString(), ms);
    if (!hit || !open(hit->path, hit->seconds))
        return false;
    m_channel = channel;
    m_path = hit->path;
    m_fileEndMs = hit->endMs;
    m_timeLine->setCursor(ms);
    return true;
}

bool ReviewWindow::playFirstAt(std::int64_t ms)
{
    for (const QString& channel : m_timeLine->channels())
        if (playAt(channel, ms))
            return true;
    return false;
}

void ReviewWindow::goTo(std::int64_t ms)
{
    m_timeLine->setView(ms - std::min(m_timeLine->viewSpan(), kAtSpanMs) / 2, std::min(m_timeLine->viewSpan(), kAtSpanMs));
    m_timeLine->setCursor(ms);
    m_calendar->setSelectedDate(dateOf(ms));
    if (!m_channel.isEmpty())
        playAt(m_channel, ms);
}

// The recorder's time of the picture on screen, plus the channel's offset, is the cursor's.
void ReviewWindow::followPlayback()
{
    std::int64_t ms = 0;
    if (m_channel.isEmpty() || !qn::recordedTime(kPort, QN_PLAY_GetPlayPos(kPort), ms))
        return;
    const std::int64_t at = ms + m_catalogue->offset(m_channel.toStdString());
    m_timeLine->setCursor(at);
    const std::int64_t from = m_timeLine->viewFrom(), span = m_timeLine->viewSpan();
    if (at < from || at >= from + span)
        m_timeLine->setView(at - span / 10, span);
}

// The file ended: the channel goes on where the recorder went on, in the file that holds the
// moment the last one ended, or after a gap in the next one.
void ReviewWindow::playNextFile()
{
    if (m_channel.isEmpty())
        return;
    const std::string channel = m_channel.toStdString();
    if (const auto hit = m_catalogue->at(channel, m_fileEndMs); hit && hit->path != m_path) {
        playAt(m_channel, m_fileEndMs);
        return;
    }
    if (const auto next = m_catalogue->next(channel, m_fileEndMs - 1); next && next->path != m_path)
        playAt(m_channel, *next->startMs);
}

void ReviewWindow::keyPressEvent(QKeyEvent* e)
{
    if (m_channel.isEmpty())
        return QWidget::keyPressEvent(e);
    switch (e->key()) {
    case Qt::Key_Space:
        if (m_paused)
            QN_PLAY_Play(kPort, qn::toWindow(m_video));
        else
            QN_PLAY_Pause(kPort);
        m_paused = !m_paused;
        break;
    case Qt::Key_BracketLeft:
        QN_PLAY_Slow(kPort);
        break;
    case Qt::Key_BracketRight:
        QN_PLAY_Fast(kPort);
        break;
    case Qt::Key_Comma:
        if (m_paused)
            qn::stepBack(kPort);
        break;
    case Qt::Key_Period:
        if (m_paused)
            qn::stepForward(kPort);
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

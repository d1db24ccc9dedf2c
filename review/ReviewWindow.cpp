// The review window's layout, indexing thread, keys and what it remembers; the grid plays.
#include "review/ReviewWindow.h"

#include "catalogue/Catalogue.h"
#include "platform/System.h"
#include "playback/EngineApi.h"
#include "review/ChannelGrid.h"
#include "review/ChannelView.h"
#include "review/EventGallery.h"
#include "review/HoverPreview.h"
#include "review/IndexProgress.h"
#include "review/RangeExport.h"
#include "review/ReviewLists.h"
#include "review/ReviewMotion.h"
#include "review/TimeLine.h"
#include "review/TransportBar.h"

#include "qnmotion.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace cat = orvane::catalogue;

namespace {

constexpr int kFollowMs = 100;
constexpr int kRetryMs = 1000;
constexpr int kFrame = 8;      // left for a window manager's frame
constexpr int kTitleBar = 40;  // and its title bar  // a catalogue that cannot be reached is tried again this often
constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kAtSpanMs = 600000;  // the view a moment opens with: ten minutes
constexpr std::int64_t kArrowMs = 5000;     // Left and Right
constexpr int kRecent = 8;                  // folders in the recent list
constexpr int kLanesShown = 9;              // lanes shown whole; beyond, they scroll
constexpr int kFirstLanes = 4;              // lanes a first window has room for
// Skipping still footage looks this far ahead of the play head, the way it plays (and a little
// the other way), again when the play head nears that end.
constexpr std::int64_t kSkipAheadMs = kDayMs;
constexpr std::int64_t kSkipMarginMs = 3600000;
constexpr int kSiblingLook = 64;            // recordings of a sibling folder that V looks at: days of hourly files

// Rounds down on both sides of 1970, where plain division would round a negative time up to the
// next day: -1 gives -((1 + 86399999) / 86400000) = -1 day, 1969-12-31.
QDate dateOf(std::int64_t ms)
{
    return QDate(1970, 1, 1).addDays(ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs));
}

// The inverse of dateOf() for a day's first moment. Every day counts as 24 hours, with no time
// zone or clock change, as the times are the recorder's wall clock.
std::int64_t midnightOf(const QDate& date) { return QDate(1970, 1, 1).daysTo(date) * kDayMs; }

// The constructor calls this for its own connection and again for the indexer's, so that both open
// the same file.
std::string catalogueFile(const QString& dbPath) { return dbPath.isEmpty() ? cat::defaultPath() : dbPath.toStdString(); }

// A folder's own key under "review/places": slashes would make groups of it.
QString placeKey(const QString& folder)
{
    return QStringLiteral("review/places/") + QString::fromLatin1(folder.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

} // namespace

QString reviewCatalogue(const QString& given)
{
    QSettings settings;
    if (given.isEmpty())
        return settings.value(QStringLiteral("review/catalogue")).toString();
    settings.setValue(QStringLiteral("review/catalogue"), given);
    return given;
}

QStringList recentFolders() { return QSettings().value(QStringLiteral("review/recent")).toStringList(); }

QString exportFolderOf(const QString& file)
{
    const QDir own = QFileInfo(file).absoluteDir();
    QDir above = own;
    if (!above.cdUp() || above == own)
        return own.absolutePath();
    const qn::FileClock mine = qn::fileClock(QFile::encodeName(file).constData());
    if (mine.clock == qn::ClockKind::None)
        return own.absolutePath();
    // Channels as sibling folders: another folder beside the file's holds a recording of
    // another channel whose clock is of the same kind and ran at the same time, as the
    // channels of one recorder's export do. A few files of each are enough to tell.
    const std::string ownChannel = cat::channelOf(QFileInfo(file).absoluteFilePath().toStdString());
    for (const QFileInfo& sibling : above.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (sibling.absoluteFilePath() == own.absolutePath())
            continue;
        int looked = 0;
        for (const QFileInfo& f : QDir(sibling.absoluteFilePath()).entryInfoList(QDir::Files, QDir::Name)) {
            if (!qn::hasRecordingExtension(QFile::encodeName(f.fileName()).toStdString()) || cat::channelOf(f.absoluteFilePath().toStdString()) == ownChannel)
                continue;
            if (++looked > kSiblingLook)
                break;
            const qn::FileClock other = qn::fileClock(QFile::encodeName(f.absoluteFilePath()).constData());
            if (other.clock == mine.clock && other.startMs <= mine.endMs && mine.startMs <= other.endMs)
                return above.absolutePath();
        }
    }
    return own.absolutePath();
}

ReviewWindow::ReviewWindow(const QString& folder, const QString& dbPath, QWidget* parent)
    : QWidget(parent, parent ? Qt::Window : Qt::WindowFlags()), m_folder(folder),
      m_dbPath(QString::fromStdString(catalogueFile(dbPath))),
      m_catalogue(std::make_unique<cat::Catalogue>(catalogueFile(dbPath))), m_indexer(this),
      m_grid(new ChannelGrid(m_catalogue.get(), g_Engine, this)), m_calendar(new QCalendarWidget(this)),
      m_transport(new TransportBar(this)), m_openButton(new QToolButton(this)),
      m_siteButton(new QToolButton(this)), m_volume(new QSlider(Qt::Horizontal, this)),
      m_tabs(new QTabWidget(this)), m_bookmarks(new BookmarkPanel(m_catalogue.get(), this)),
      m_gallery(new EventGallery(m_catalogue.get(), this)),
      m_unplaced(new UnplacedPanel(m_catalogue.get(), this)), m_preview(std::make_unique<HoverPreview>(m_catalogue.get())),
      m_lanes(new QScrollArea(this)), m_progress(new QProgressBar(this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this)), m_layoutButton(new QPushButton(this)),
      m_status(new QLabel(this)), m_timeLine(new TimeLine(this)), m_skipJob(this)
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
    setAttribute(Qt::WA_DeleteOnClose, parent != nullptr);
    setFocusPolicy(Qt::StrongFocus);
    m_grid->setMinimumSize(320, 180);
    m_layoutButton->setFocusPolicy(Qt::NoFocus);
    m_layoutButton->setToolTip(tr("1, 4 or 9 views (keys 1, 4, 9)"));
    m_calendar->setGridVisible(false);
    m_calendar->setFocusPolicy(Qt::NoFocus);
    m_openButton->setText(tr("Open folder"));
    m_openButton->setToolTip(tr("Review another folder; the recent ones in the menu"));
    m_openButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_openButton->setMenu(new QMenu(m_openButton));
    m_openButton->setFocusPolicy(Qt::NoFocus);
    m_siteButton->setFocusPolicy(Qt::NoFocus);
    m_volume->setRange(0, 0xFFFF);
    m_volume->setFixedWidth(90);
    m_volume->setFocusPolicy(Qt::NoFocus);
    m_volume->setToolTip(tr("Volume of the chosen view"));
    m_progress->setFormat(tr("indexing %v/%m"));
    m_tabs->addTab(m_bookmarks, tr("Bookmarks"));
    m_tabs->addTab(m_unplaced, tr("Not on the time line"));
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_lanes->setWidget(m_timeLine);
    m_lanes->setWidgetResizable(true);
    m_lanes->setFrameShape(QFrame::NoFrame);
    m_lanes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lanes->setFocusPolicy(Qt::NoFocus);
    m_lanes->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // The panels beside the grid and the lanes below it sit on splitters: on a small screen
    // they fold away (the side panel first) and give the grid room, never lying over it.
    m_side = new QWidget(this);
    m_panelsButton = new QToolButton(this);
    m_panelsButton->setText(tr("Panels"));
    m_panelsButton->setToolTip(tr("Show or fold away the calendar, the motion search and the lists beside the grid"));
    m_panelsButton->setCheckable(true);
    m_panelsButton->setChecked(true);
    m_panelsButton->setFocusPolicy(Qt::NoFocus);
    connect(m_panelsButton, &QToolButton::toggled, m_side, &QWidget::setVisible);
    auto* side = new QVBoxLayout(m_side);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(m_calendar);
    side->addWidget(m_motion, 1);
    side->addWidget(m_tabs, 1);
    m_top = new QSplitter(Qt::Horizontal, this);
    m_top->addWidget(m_grid);
    m_top->addWidget(m_side);
    m_top->setStretchFactor(0, 1);
    m_top->setCollapsible(0, false);
    auto* lower = new QWidget(this);
    auto* below = new QVBoxLayout(lower);
    below->setContentsMargins(0, 0, 0, 0);
    // One row, or two where the screen is narrow.
    m_bar = new QBoxLayout(QBoxLayout::LeftToRight);
    auto* moving = new QHBoxLayout;
    moving->addWidget(m_openButton);
    moving->addWidget(m_siteButton);
    moving->addWidget(m_layoutButton);
    moving->addWidget(m_transport);
    moving->addStretch(1);
    auto* rest = new QHBoxLayout;
    rest->addWidget(m_panelsButton);
    rest->addWidget(m_volume);
    rest->addWidget(m_status, 1);
    rest->addWidget(m_progress, 1);
    rest->addWidget(m_cancelButton);
    m_bar->addLayout(moving);
    m_bar->addLayout(rest, 1);
    below->addLayout(m_bar);
    below->addWidget(m_lanes, 1);
    below->addWidget(m_export);
    // The gallery below the lanes, on a pane of its own: where room is short it gives way to them.
    m_split = new QSplitter(Qt::Vertical, this);
    m_split->addWidget(m_top);
    m_split->addWidget(lower);
    m_split->addWidget(m_gallery);
    m_split->setStretchFactor(0, 1);
    m_split->setCollapsible(0, false);
    m_split->setCollapsible(1, false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_split);
    // A long status gives way rather than widen the window.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_timeLine->onLaneClicked = [this](const QString& channel, std::int64_t ms) { playAt(channel, ms); };
    m_timeLine->onScrub = [this](std::int64_t ms, bool settled) { scrub(ms, settled); };
    // The preview stands above the transport, over the mouse, covering neither the lanes nor
    // the transport's time.
    m_timeLine->onHover = [this](const QString& channel, std::int64_t ms, const QPoint& global) {
        guard([&] { m_preview->showAt(channel, ms, QPoint(global.x(), m_transport->mapToGlobal(QPoint(0, 0)).y())); });
    };
    m_timeLine->onMenu = [this](const QString& channel, std::int64_t ms, std::int64_t bookmark, const QPoint& global) {
        laneMenu(channel, ms, bookmark, global);
    };
    m_grid->onDropping = [this](const QStringList&) { showStatus(); };
    m_grid->onOffsetChanged = [this] { reloadBookmarks(); };
    m_grid->onArranged = [this] {
        showStatus();
        refreshSkipStill();
        refreshGallery();
    };
    m_grid->onMovementsEnded = [this] { showStatus(); };
    m_transport->onSkipStill = [this](bool) { refreshSkipStill(); };
    m_motion->onHitsChanged = [this] {
        refreshSkipStill();
        refreshGallery();
    };
    m_motion->onIndexGrown = [this] {
        refreshSkipStill();
        m_gallery->askAgain();
    };
    connect(m_motion->sensitivity(), &QDoubleSpinBox::valueChanged, this, [this] {
        refreshSkipStill();
        refreshGallery();
    });
    // As a Ctrl+G would: every view at the moment, the hit's channel chosen.
    m_gallery->onGoTo = [this](const QString& channel, std::int64_t ms) {
        if (const int view = m_grid->viewOf(channel); view >= 0)
            m_grid->choose(view);
        goTo(ms);
        showStatus();
    };

    m_transport->onStart = [this] {
        if (const auto f = m_catalogue->footage().extent())
            place(f->fromMs);
    };
    m_transport->onEnd = [this] {
        if (const auto f = m_catalogue->footage().extent())
            place(f->lastPictureMs);
    };
    m_transport->onStepBack = [this] { stepPicture(false); };
    m_transport->onPlayBackward = [this] { playBackward(); };
    m_transport->onStepForward = [this] { stepPicture(true); };
    m_transport->onPlayPause = [this] {
        if (m_grid->paused()) {
            m_grid->play();
        } else {
            m_grid->pause();
            followPlayback();  // the moment it stopped at, not the last one followed
        }
        showStatus();
    };
    m_transport->onSlower = [this] {
        m_grid->slower();
        showStatus();
    };
    m_transport->onFaster = [this] {
        m_grid->faster();
        showStatus();
    };
    m_transport->onGoTo = [this](std::int64_t ms) { goTo(ms); };
    m_transport->onDone = [this] { setFocus(); };
    // A bookmark is looked at paused, its channel's view chosen.
    m_bookmarks->onGoTo = [this](const cat::Bookmark& b) {
        m_grid->choose(m_grid->viewOf(QString::fromStdString(b.channel)));
        m_grid->pause();
        goTo(b.atMs);
        showStatus();
    };
    m_bookmarks->onChanged = [this] { reloadBookmarks(); };
    m_unplaced->onPlaced = [this](std::int64_t ms) {
        reload();
        goTo(ms);
    };
    connect(m_layoutButton, &QPushButton::clicked, this, [this] { m_grid->nextLayoutSize(); });
    connect(m_openButton, &QToolButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, tr("Review a folder"), m_folder);
        if (!chosen.isEmpty())
            openFolder(chosen);
    });
    connect(m_openButton->menu(), &QMenu::aboutToShow, this, [this] { fillRecent(); });
    connect(m_siteButton, &QToolButton::clicked, this, [this] { siteClicked(); });
    connect(m_volume, &QSlider::valueChanged, this, [this](int v) { m_grid->setVolume(v); });
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate& date) {
        m_timeLine->setView(midnightOf(date), kDayMs);
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_indexer.cancel(); });
    connect(&m_follow, &QTimer::timeout, this, [this] { followPlayback(); });

    // What the window was left with.
    QSettings settings;
    m_grid->setLayoutSize(settings.value(QStringLiteral("review/layout"), 4).toInt());
    m_grid->choose(settings.value(QStringLiteral("review/chosen"), 0).toInt());
    m_volume->setValue(settings.value(QStringLiteral("review/volume"), 0xFFFF).toInt());
    m_motion->sensitivity()->setValue(settings.value(QStringLiteral("review/sensitivity"), m_motion->sensitivity()->value()).toDouble());
    reload();
    m_follow.start(kFollowMs);
    // What other reviewers write into a shared catalogue shows here within a second.
    m_catalogue->watch();
    connect(&m_others, &QTimer::timeout, this, [this] {
        if (m_indexed && m_unreachable.isEmpty())
            guard([&] { takeChanges(m_catalogue->changes(std::chrono::milliseconds(0))); });
    });
    m_others.start(1000);
    m_timeLine->onUnreadable = [this](const QString& why) { unreachable(why); };
    m_grid->onUnreadable = [this](const QString& why) { unreachable(why); };
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] { retryCatalogue(); });
    showStatus();
    QSize wanted = size();
    if (!restoreGeometry(settings.value(QStringLiteral("review/geometry")).toByteArray())) {
        // Room for four lanes at least, so that the channels a first index finds show whole.
        const int lanes = std::clamp(static_cast<int>(m_timeLine->channels().size()), 1, kLanesShown);
        wanted = QSize(1100, sizeHint().height() + TimeLine::kLaneHeight * std::max(0, kFirstLanes - lanes));
    } else {
        wanted = size();
    }
    fitScreen(wanted);
    // The window's keys reach it from the start, not a control that takes the first focus.
    setFocus();
    startIndexing();
}

ReviewWindow::~ReviewWindow()
{
    m_skipJob.stop();
    stopIndexing();
    // The widgets go before the catalogue they read: the grid's last tick may open a file.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// The window within the screen's available area (a frame's width and a title bar's height
// left for the desktop); where the panels beside the grid do not fit, they fold away.
void ReviewWindow::fitScreen(const QSize& wanted)
{
    const QScreen* screen = this->screen();
    if (!screen) {
        resize(wanted);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize room = area.size() - QSize(kFrame, kTitleBar);
    const auto fits = [&] {
        // The hints as they are now, not as they were cached before the change.
        for (QLayout* l : findChildren<QLayout*>())
            l->invalidate();
        for (QWidget* w : std::initializer_list<QWidget*>{m_top, m_split->widget(1), m_split})
            w->updateGeometry();
        layout()->activate();
        const QSize least = minimumSizeHint();
        return least.width() <= room.width() && least.height() <= room.height();
    };
    if (!fits() || wanted.width() > room.width())
        m_panelsButton->setChecked(false);
    if (!fits())
        m_bar->setDirection(QBoxLayout::TopToBottom);
    fits();  // the layout as it is now, so that the size is not held to an older minimum
    resize(wanted.boundedTo(room));
    // Every lane whole below the grid where half the window holds them, else what half holds.
    const int lanes = m_split->widget(1)->minimumSizeHint().height() - m_lanes->minimumHeight() + m_lanes->maximumHeight();
    const QMargins margins = layout()->contentsMargins();
    const int total = height() - margins.top() - margins.bottom() - (m_split->count() - 1) * m_split->handleWidth();
    const int below = std::min(lanes, total / 2);
    // The gallery where the grid still keeps half the window, else folded (its handle brings it).
    const int strip = m_gallery->sizeHint().height();
    const int gallery = total - below - strip >= total / 2 ? strip : 0;
    m_split->setSizes({total - below - gallery, below, gallery});
    if (!area.contains(frameGeometry()))
        move(area.topLeft());
}

void ReviewWindow::startIndexing()
{
    m_indexed = false;
    m_progress->setRange(0, 0);
    m_progress->show();
    m_cancelButton->show();
    // A connection of its own: the UI keeps reading while this one writes.
    m_indexer.start([this, folder = m_folder.toStdString(), db = m_dbPath.toStdString()](BackgroundJob::Run& run) {
        int passedOver = 0;
        try {
            cat::Catalogue writer(db);
            cat::IndexOptions options;
            options.cancel = run.cancelFlag();
            options.progress = progressTo(m_progress);
            passedOver = writer.indexer().index(folder, options).passedOver;
        } catch (const std::exception&) {
            // A folder that cannot be indexed shows what the catalogue already holds.
        }
        return BackgroundJob::Then([this, passedOver] {
            m_passedOver = passedOver;
            finishIndexing();
        });
    });
}

void ReviewWindow::stopIndexing() { m_indexer.stop(); }

void ReviewWindow::finishIndexing()
{
    m_indexed = true;
    m_progress->hide();
    m_cancelButton->hide();
    reload();
    // Files that could not be placed come forward, so that nobody wonders where they went.
    if (m_unplaced->count() > 0 && m_bookmarks->bookmarks().empty())
        m_tabs->setCurrentWidget(m_unplaced);
    m_motion->buildIndex();
    if (onIndexed)
        onIndexed();
}

void ReviewWindow::reload()
{
    m_timeLine->setCatalogue(m_catalogue.get());
    const int lanes = std::clamp(static_cast<int>(m_timeLine->channels().size()), 1, kLanesShown);
    // Every lane whole where there is room; else a lane at least, the others scrolled to.
    m_lanes->setMaximumHeight(TimeLine::kAxisHeight + TimeLine::kLaneHeight * lanes + 4);
    m_lanes->setMinimumHeight(TimeLine::kAxisHeight + TimeLine::kLaneHeight + 4);
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    const std::vector<std::int64_t> days = m_catalogue->footage().days();
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(30, 90, 200));
    for (std::int64_t day : days)
        m_calendar->setDateTextFormat(dateOf(day), bold);
    // New channels' views start at the grid's clock; the others take offsets set meanwhile.
    m_grid->setChannels(m_timeLine->channels());
    m_grid->readOffsets();
    if (!m_started)
        openWhereTheFootageIs();
    m_unplaced->reload();
    m_tabs->setTabText(m_tabs->indexOf(m_unplaced), m_unplaced->count() > 0 ? tr("Not on the time line (%1)").arg(m_unplaced->count())
                                                                            : tr("Not on the time line"));
    m_unplaced->setPassedOver(m_passedOver);
    reloadBookmarks();
    showSite();
}

void ReviewWindow::showSite()
{
    std::optional<cat::Site> site;
    std::vector<cat::Site> inFolder;
    guard([&] {
        site = m_catalogue->annotations().site();
        if (!site)
            inFolder = m_catalogue->annotations().sitesInScope();
    });
    m_siteName = site ? QString::fromStdString(site->name) : QString();
    m_sites.clear();
    if (inFolder.size() > 1)
        for (const cat::Site& s : inFolder)
            m_sites.emplace_back(QString::fromStdString(s.name), QString::fromStdString(s.folder));
    if (site) {
        m_siteButton->setText(tr("Site: %1").arg(m_siteName));
        m_siteButton->setToolTip(tr("The site reviewed: the recorder's export at %1; a click renames it")
                                     .arg(QString::fromStdString(site->folder)));
        setWindowTitle(tr("Orvane review - %1 - %2").arg(m_siteName, m_folder));
    } else {
        m_siteButton->setText(tr("Several sites"));
        m_siteButton->setToolTip(tr("The recordings here belong to several sites: a click opens one of them"));
        setWindowTitle(tr("Orvane review - %1").arg(m_folder));
    }
    m_siteButton->setVisible(site || !m_sites.empty());
    m_timeLine->setEmptyText(m_sites.empty() ? QString() : severalSites());
    showStatus();
}

QString ReviewWindow::severalSites() const
{
    QStringList names;
    for (const auto& site : m_sites)
        names << site.first;
    return tr("The recordings here belong to several sites (%1), and a channel is one site's: open one of them with "
              "\"Several sites\"").arg(names.join(QStringLiteral(", ")));
}

void ReviewWindow::siteClicked()
{
    if (!m_sites.empty()) {
        QMenu menu(this);
        for (const auto& [name, folder] : m_sites) {
            QAction* open = menu.addAction(tr("%1 (%2)").arg(name, folder));
            // A share's folder is a kept path, not one to open here.
            open->setEnabled(QDir::isAbsolutePath(folder));
            connect(open, &QAction::triggered, this, [this, folder = folder] { openFolder(folder); });
        }
        menu.exec(m_siteButton->mapToGlobal(QPoint(0, m_siteButton->height())));
        return;
    }
    if (m_siteName.isEmpty())
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("Rename site"), tr("The site's new name:"), QLineEdit::Normal,
                                               m_siteName, &ok).trimmed();
    if (!ok || name.isEmpty() || name == m_siteName)
        return;
    try {
        m_catalogue->annotations().renameSite(m_siteName.toStdString(), name.toStdString());
    } catch (const std::exception& e) {
        // A name another site has is refused: said, and nothing changed.
        QMessageBox::warning(this, tr("Rename site"), QString::fromUtf8(e.what()));
    }
    showSite();
}

// Only what a notice names is read again; a notice that names nothing (or something this
// window does not show apart) stands for anything.
void ReviewWindow::takeChanges(const std::vector<std::string>& what)
{
    const std::set<std::string> names(what.begin(), what.end());
    if (names.empty())
        return;
    const std::set<std::string> known = {"bookmarks", "channels", "files", "motion", "zones"};
    const bool anything = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return !known.count(n); });
    if (anything || names.count("files")) {
        reload();
        m_timeLine->forgetActivity();
        return;
    }
    if (names.count("channels")) {
        m_grid->readOffsets();
        m_timeLine->setCatalogue(m_catalogue.get());  // the lanes' files where the offsets put them
    }
    if (names.count("motion")) {
        m_timeLine->forgetActivity();
        m_gallery->askAgain();
    }
    if (names.count("bookmarks") || names.count("channels"))
        reloadBookmarks();
    // Zones are read by the range export, when it exports.
}

void ReviewWindow::reloadBookmarks()
{
    m_bookmarks->reload(m_timeLine->channels());
    m_timeLine->setBookmarks(m_bookmarks->bookmarks());
    m_tabs->setTabText(m_tabs->indexOf(m_bookmarks), m_bookmarks->bookmarks().empty()
                                                         ? tr("Bookmarks")
                                                         : tr("Bookmarks (%1)").arg(m_bookmarks->bookmarks().size()));
}

void ReviewWindow::openWhereTheFootageIs()
{
    const std::optional<cat::Footage> f = m_catalogue->footage().extent();
    if (!f)
        return;
    QSettings settings;
    const QVariant last = settings.value(placeKey(m_folder));
    const std::int64_t at = last.isValid() && last.toLongLong() >= f->fromMs && last.toLongLong() < f->toMs
                                ? last.toLongLong()
                                : f->newestMs;
    const std::int64_t span = std::min(f->toMs - f->fromMs, kDayMs);
    const QVariant zoom = settings.value(QStringLiteral("review/span"));
    if (last.isValid() && zoom.isValid() && at == last.toLongLong()) {
        const std::int64_t remembered = zoom.toLongLong();
        m_timeLine->setView(at - remembered / 2, remembered);
    } else if (f->toMs - f->fromMs <= kDayMs) {
        // The whole footage, with a little room at either end.
        m_timeLine->setView(f->fromMs - span / 40, span + span / 20);
    } else {
        m_timeLine->setView(at - kDayMs / 10, kDayMs);
    }
    place(at);
}

void ReviewWindow::openFolder(const QString& folder)
{
    const QString path = QFileInfo(folder).absoluteFilePath();
    remember();
    stopIndexing();
    m_folder = path;
    m_started = false;
    m_grid->pause();
    m_timeLine->clearSelection();
    m_motion->clearRegions();  // the last folder's regions and hits
    m_catalogue->setScope(path.toStdString());
    reload();
    startIndexing();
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
    showStatus();
    return !m_grid->path(view).empty() && m_catalogue->footage().at(channel.toStdString(), ms).has_value();
}

bool ReviewWindow::playFirstAt(std::int64_t ms)
{
    for (const QString& channel : m_timeLine->channels())
        if (m_catalogue->footage().at(channel.toStdString(), ms)) {
            goTo(ms);
            return playAt(channel, ms);
        }
    goTo(ms);
    m_grid->play();
    showStatus();
    return false;
}

void ReviewWindow::goTo(std::int64_t ms)
{
    // Centres the moment and never widens the view: from a whole day it goes to ten minutes,
    // starting 300000 ms before the moment; a two-minute view keeps its zoom and starts 60000 ms
    // before.
    m_timeLine->setView(ms - std::min(m_timeLine->viewSpan(), kAtSpanMs) / 2, std::min(m_timeLine->viewSpan(), kAtSpanMs));
    place(ms);
}

void ReviewWindow::place(std::int64_t ms)
{
    m_timeLine->setCursor(ms);
    m_calendar->setSelectedDate(dateOf(ms));
    m_grid->seek(ms);
    m_transport->showTime(ms);
    m_started = true;
    refreshGallery();
}

void ReviewWindow::moveBy(std::int64_t ms)
{
    place(m_grid->now() + ms);
    followPlayback();
}

// Shift with an arrow, and the transport's steps: one picture, pausing first.
void ReviewWindow::stepPicture(bool forward)
{
    if (!m_grid->paused())
        m_grid->pause();
    m_grid->step(forward);
    followPlayback();
    showStatus();
}

// J, and the transport's button: backwards at 1x, or playing backwards already, faster.
void ReviewWindow::playBackward()
{
    if (!m_grid->paused() && m_grid->backward())
        m_grid->faster();
    else
        m_grid->playBackward();
    showStatus();
}

// `,` `.` and Shift with an arrow: a picture each press; a step back held down plays backwards
// at 1x, the display's rate, with no wait at each keyframe, until it is let go.
void ReviewWindow::stepKey(bool forward, bool repeated)
{
    if (!repeated || forward) {
        stepPicture(forward);
        return;
    }
    if (!m_backHeld) {
        m_backHeld = true;
        m_grid->playBackward();
        m_grid->setSpeed(0);
        showStatus();
    }
}

void ReviewWindow::keyReleaseEvent(QKeyEvent* e)
{
    const bool back = e->key() == Qt::Key_Comma || e->key() == Qt::Key_Left;
    if (back && !e->isAutoRepeat() && m_backHeld) {
        m_backHeld = false;
        m_grid->pause();
        followPlayback();
        showStatus();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

// While the mouse moves every view shows a keyframe; where it stops, the exact picture.
void ReviewWindow::scrub(std::int64_t ms, bool settled)
{
    if (!settled && !m_grid->paused()) {
        m_resumeAfterScrub = true;
        m_grid->pause();
    }
    m_calendar->setSelectedDate(dateOf(ms));
    m_transport->showTime(ms);
    m_started = true;
    if (!settled) {
        m_grid->scrub(ms);
        return;
    }
    m_grid->seek(ms);
    if (!m_timeLine->scrubbing() && m_resumeAfterScrub) {
        m_resumeAfterScrub = false;
        m_grid->play();
    }
    showStatus();
}

void ReviewWindow::addBookmark(const QString& channel, std::int64_t ms)
{
    cat::Bookmark b;
    b.atMs = ms;
    b.channel = channel.toStdString();
    if (!askBookmark(this, tr("Add bookmark"), m_timeLine->channels(), b))
        return;
    m_pending.push_back(b);
    if (m_unreachable.isEmpty())
        storePending();
    m_tabs->setCurrentWidget(m_bookmarks);
}

// Bookmarks typed are kept here until the catalogue has them: one that could not be stored
// is stored once the catalogue can be reached again.
void ReviewWindow::storePending()
{
    while (!m_pending.empty()) {
        if (!guard([&] { m_catalogue->annotations().addBookmark(m_pending.front()); }))
            return;
        m_pending.erase(m_pending.begin());
    }
    guard([&] { reloadBookmarks(); });
}

bool ReviewWindow::guard(const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        // Nothing thrown may leave an event handler: the window says so and tries again.
        unreachable(QString::fromUtf8(e.what()));
        return false;
    }
}

void ReviewWindow::unreachable(const QString& why)
{
    m_unreachable = why;
    if (!m_retry.isActive())
        m_retry.start();
    showStatus();
}

// A new connection once the server is back (listening again), then what was kept, and
// everything read again, as anything may have changed meanwhile.
void ReviewWindow::retryCatalogue()
{
    try {
        m_catalogue->reconnect();
    } catch (const std::exception& e) {
        m_unreachable = QString::fromUtf8(e.what());
        showStatus();
        return;
    }
    m_retry.stop();
    m_unreachable.clear();
    storePending();
    if (m_unreachable.isEmpty() && guard([&] { reload(); }))
        m_grid->seek(m_grid->now());  // views left dark meanwhile take their files again
    showStatus();
}

void ReviewWindow::laneMenu(const QString& channel, std::int64_t ms, std::int64_t bookmark, const QPoint& global)
{
    QMenu menu(this);
    QAction* add = menu.addAction(tr("Add bookmark here..."));
    QAction* edit = bookmark ? menu.addAction(tr("Edit bookmark...")) : nullptr;
    QAction* remove = bookmark ? menu.addAction(tr("Remove bookmark")) : nullptr;
    QAction* chosen = menu.exec(global);
    if (!chosen)
        return;
    if (chosen == add)
        addBookmark(channel, ms);
    else if (chosen == edit)
        m_bookmarks->edit(bookmark);
    else if (chosen == remove)
        m_bookmarks->remove(bookmark);
}

// The cursor stands at the grid's clock; the time line's view follows it.
void ReviewWindow::followPlayback()
{
    if (!m_started || m_timeLine->scrubbing())
        return;
    const std::int64_t at = m_grid->now();
    m_timeLine->setCursor(at);
    m_transport->showTime(at);
    const std::int64_t from = m_timeLine->viewFrom(), span = m_timeLine->viewSpan();
    if (at < from || at >= from + span)
        m_timeLine->setView(at - span / 10, span);
    const bool runsOut = m_grid->backward() ? at <= m_skipFromMs + kSkipMarginMs : at >= m_skipToMs - kSkipMarginMs;
    if (m_grid->skipStill() && !m_motion->hasRegions() && runsOut)
        refreshSkipStill();
    refreshGallery();
}

void ReviewWindow::refreshGallery()
{
    EventGallery::Question q;
    if (m_motion->hasRegions()) {
        q.search = true;
        for (const ReviewMotion::Hit& h : m_motion->hits())
            q.hits.push_back({h.channel, h.fromMs, h.toMs});
    } else {
        q.channels = shownChannels();
        q.share = motionShare();
        q.fromMs = midnightOf(dateOf(m_grid->now()));
        q.toMs = q.fromMs + kDayMs;
    }
    m_gallery->ask(q);
}

QStringList ReviewWindow::shownChannels() const
{
    QStringList shown;
    for (int i = 0; i < ChannelGrid::kViews; ++i)
        if (m_grid->visible(i) && !m_grid->view(i)->channel().isEmpty())
            shown << m_grid->view(i)->channel();
    return shown;
}

// The share of a whole picture that counts as motion, at the sensitivity set.
double ReviewWindow::motionShare() const
{
    const double percent = m_motion->sensitivity()->value();
    return percent > 0 ? percent / 100 : qn::defaultMotionShare(0, 0, 1, 1, 1, 1);
}

void ReviewWindow::refreshSkipStill()
{
    if (!m_transport->skipStillShown()) {
        m_skipJob.cancel();
        m_skipAgain = false;
        m_grid->setSkipStill(nullptr);
        m_timeLine->setPlayed({});
        return;
    }
    if (m_motion->hasRegions()) {
        m_skipJob.cancel();
        m_skipAgain = false;
        std::vector<SkipStill::Stretch> hits;
        for (const ReviewMotion::Hit& h : m_motion->hits())
            hits.push_back({h.fromMs, h.toMs});
        applySkipStill(std::move(hits));
        return;
    }
    if (m_skipJob.running()) {
        m_skipJob.cancel();
        m_skipAgain = true;
        return;
    }
    const QStringList shown = shownChannels();
    const double share = motionShare();
    const std::int64_t at = m_grid->now();
    const bool backward = m_grid->backward();
    m_skipFromMs = at - (backward ? kSkipAheadMs : kSkipMarginMs);
    m_skipToMs = at + (backward ? kSkipMarginMs : kSkipAheadMs);
    // Until the answer comes the grid plays as it did.
    m_skipJob.start([this, shown, share, from = m_skipFromMs, to = m_skipToMs, db = m_dbPath.toStdString(),
                     scope = m_catalogue->scope()](BackgroundJob::Run& run) {
        std::vector<SkipStill::Stretch> moved;
        QString failed;
        try {
            cat::Catalogue reader(db);
            reader.setScope(scope);
            moved = SkipStill::stretchesOf(SkipStill::movements(reader, shown, from, to, share, run.cancelFlag()));
        } catch (const std::exception& e) {
            failed = QString::fromUtf8(e.what());
        }
        return BackgroundJob::Then([this, moved = std::move(moved), failed, stopped = run.cancelled()]() mutable {
            if (m_skipAgain) {
                m_skipAgain = false;
                refreshSkipStill();
            } else if (!failed.isEmpty()) {
                // A catalogue out of reach leaves nothing to skip, and the window says so.
                unreachable(failed);
            } else if (!stopped) {
                applySkipStill(std::move(moved));
            }
        });
    });
}

void ReviewWindow::applySkipStill(std::vector<SkipStill::Stretch> moved)
{
    m_skip.setStretches(std::move(moved));
    std::vector<std::pair<std::int64_t, std::int64_t>> played;
    for (const SkipStill::Stretch& s : m_skip.stretches())
        played.emplace_back(s.fromMs, s.toMs);
    m_timeLine->setPlayed(std::move(played));
    m_grid->setSkipStill(&m_skip);
    showStatus();
    if (onSkipStillReady)
        onSkipStillReady();
}

QString ReviewWindow::status() const { return m_status->text(); }

void ReviewWindow::showStatus()
{
    const int views = m_grid->enlarged() ? 1 : m_grid->layoutSize();
    m_layoutButton->setText(views == 1 ? tr("1 view") : tr("%1 views").arg(views));
    const int speed = m_grid->speed();
    const QString magnitude = speed >= 0 ? tr("%1x").arg(1 << speed) : tr("1/%1x").arg(1 << -speed);
    const bool backward = m_grid->backward();
    m_transport->showSpeed(backward ? QStringLiteral("-") + magnitude : magnitude);
    m_transport->showPlaying(!m_grid->paused(), backward);
    m_motion->setPlaying(!m_grid->paused(), views);
    QStringList text;
    if (!m_sites.empty())
        text << severalSites();
    if (!m_unreachable.isEmpty())
        text << tr("The catalogue cannot be reached (%1); trying again. %n bookmark(s) kept until it can.", nullptr,
                   static_cast<int>(m_pending.size()))
                    .arg(m_unreachable);
    if (backward && !m_grid->paused())
        text << tr("playing backwards at %1").arg(magnitude);
    const QStringList dropping = m_grid->dropping();
    if (!dropping.isEmpty())
        text << tr("dropping pictures to keep up: %1").arg(dropping.join(QStringLiteral(", ")));
    m_status->setText(text.join(QStringLiteral("; ")));
}

// Full screen shows the grid alone.
void ReviewWindow::toggleFullScreen()
{
    const bool full = !isFullScreen();
    for (QWidget* w : std::initializer_list<QWidget*>{m_calendar, m_lanes, m_transport, m_layoutButton, m_status,
                                                      m_openButton, m_siteButton, m_volume, m_tabs, m_motion, m_panelsButton,
                                                      m_gallery})
        w->setVisible(!full);
    if (full) {
        showFullScreen();
    } else {
        showNormal();
        m_siteButton->setVisible(!m_siteName.isEmpty() || !m_sites.empty());
    }
}

void ReviewWindow::remember()
{
    QSettings settings;
    if (!m_folder.isEmpty()) {
        QStringList recent = recentFolders();
        recent.removeAll(m_folder);
        recent.prepend(m_folder);
        settings.setValue(QStringLiteral("review/recent"), QStringList(recent.mid(0, kRecent)));
        if (m_started)
            settings.setValue(placeKey(m_folder), static_cast<qlonglong>(m_grid->now()));
    }
    if (!isFullScreen())
        settings.setValue(QStringLiteral("review/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("review/layout"), m_grid->layoutSize());
    settings.setValue(QStringLiteral("review/chosen"), m_grid->chosen());
    settings.setValue(QStringLiteral("review/span"), static_cast<qlonglong>(m_timeLine->viewSpan()));
    settings.setValue(QStringLiteral("review/volume"), m_volume->value());
    settings.setValue(QStringLiteral("review/sensitivity"), m_motion->sensitivity()->value());
}

void ReviewWindow::fillRecent()
{
    QMenu* menu = m_openButton->menu();
    menu->clear();
    const QStringList recent = recentFolders();
    for (const QString& f : recent)
        if (f != m_folder)
            menu->addAction(f, this, [this, f] { openFolder(f); });
    if (menu->isEmpty())
        menu->addAction(tr("No other folder reviewed yet"))->setEnabled(false);
}

void ReviewWindow::closeEvent(QCloseEvent* e)
{
    remember();
    m_preview->hide();
    QWidget::closeEvent(e);
}

void ReviewWindow::keyPressEvent(QKeyEvent* e)
{
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Space:
        m_transport->onPlayPause();
        return;
    case Qt::Key_BracketLeft:
        m_grid->slower();
        break;
    case Qt::Key_BracketRight:
        m_grid->faster();
        break;
    case Qt::Key_J:
        playBackward();
        break;
    case Qt::Key_L:
        if (!m_grid->paused() && !m_grid->backward())
            m_grid->faster();
        else
            m_grid->play();
        break;
    case Qt::Key_K:
        m_grid->pause();
        break;
    case Qt::Key_Comma:
    case Qt::Key_Period:
        stepKey(e->key() == Qt::Key_Period, e->isAutoRepeat());
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (shift)
            stepKey(e->key() == Qt::Key_Right, e->isAutoRepeat());
        else
            moveBy(e->key() == Qt::Key_Right ? kArrowMs : -kArrowMs);
        break;
    case Qt::Key_Home:
        m_transport->onStart();
        break;
    case Qt::Key_End:
        m_transport->onEnd();
        break;
    case Qt::Key_G:
        if (!ctrl)
            return QWidget::keyPressEvent(e);
        m_transport->focusTime();
        break;
    case Qt::Key_B:
        addBookmark(playingChannel(), m_grid->now());
        break;
    case Qt::Key_1:
    case Qt::Key_4:
    case Qt::Key_9:
        m_grid->setLayoutSize(e->key() - Qt::Key_0);
        break;
    case Qt::Key_M:
        m_transport->showSkipStill(!m_transport->skipStillShown());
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

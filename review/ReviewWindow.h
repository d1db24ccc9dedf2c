// The review window: a folder of recordings as one wall-clock time line over a grid of its
// channels in step. The folder is indexed into the catalogue on a thread of its own (a
// progress bar that can be cancelled); a click on a channel's lane plays every view from that
// moment with that channel's view chosen, and each view goes on into its channel's next file
// in the recorder's time. It opens where the footage is (the last place reviewed in the
// folder, else the newest recording's start), with a transport bar, bookmarks, the files not
// on the time line, and what it was left with (folder, size, layout, zoom, volume) remembered.
#pragma once

#include "playback/BackgroundJob.h"
#include "review/SkipStill.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class BookmarkPanel;
class EventGallery;
class QBoxLayout;
class ChannelGrid;
class HoverPreview;
class QCalendarWidget;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QSplitter;
class QTabWidget;
class QToolButton;
class RangeExport;
class ReviewMotion;
class TimeLine;
class TransportBar;
class UnplacedPanel;

namespace orvane::catalogue {
class Catalogue;
struct Bookmark;
}

// What a review opens on, as the program's command line asks for it: a folder (empty: the
// caller takes the one reviewed last), a moment to play from, and its catalogue.
struct ReviewRequest {
    QString folder;
    std::optional<std::int64_t> at;
    QString db;  // the catalogue: a file or a server's URI; empty: the default
};

// The catalogue a review opens: `given`, remembered for the next review, else the one given last
// (empty: the default).
QString reviewCatalogue(const QString& given);

// The folder reviewed last and the ones before it, newest first.
QStringList recentFolders();

// The folder of a recorder's export that holds `file`: the one above its channel's folder when
// the channels are sibling folders of one (a folder beside it holds another channel's
// recording of the same kind of clock and of an overlapping time), else the file's own.
QString exportFolderOf(const QString& file);

class ReviewWindow : public QWidget {
    Q_OBJECT

public:
    // Opens the catalogue at `dbPath` (the default catalogue when empty) and indexes `folder`.
    explicit ReviewWindow(const QString& folder, const QString& dbPath = {}, QWidget* parent = nullptr);
    ~ReviewWindow() override;

    // Plays every view from the moment (the reviewer's time), the channel's view chosen;
    // false when that channel recorded nothing then.
    bool playAt(const QString& channel, std::int64_t ms);
    // Puts the cursor, the time line's view and every view of the grid at the moment.
    void goTo(std::int64_t ms);
    // Plays from the moment, the first channel that recorded something then chosen; false
    // when none did (the views then wait for their channels' next recordings).
    bool playFirstAt(std::int64_t ms);

    // Reviews another folder in this window (remembered among the recent ones).
    void openFolder(const QString& folder);
    QString folder() const { return m_folder; }
    // The UI thread's connection to the window's catalogue.
    orvane::catalogue::Catalogue& catalogue() { return *m_catalogue; }

    bool indexing() const { return m_indexer.running(); }
    // The chosen view's channel and file.
    QString playingChannel() const;
    QString playingPath() const;
    TimeLine* timeLine() const { return m_timeLine; }
    ChannelGrid* grid() const { return m_grid; }
    RangeExport* rangeExport() const { return m_export; }
    ReviewMotion* motion() const { return m_motion; }
    TransportBar* transport() const { return m_transport; }
    BookmarkPanel* bookmarks() const { return m_bookmarks; }
    EventGallery* gallery() const { return m_gallery; }
    UnplacedPanel* unplaced() const { return m_unplaced; }
    HoverPreview* preview() const { return m_preview.get(); }
    QScrollArea* lanes() const { return m_lanes; }
    // Names the site reviewed (a click renames it), or offers the sites where several lie here.
    QToolButton* siteButton() const { return m_siteButton; }
    // Adds a bookmark at the moment, asking for its note (and channel: `channel` first).
    void addBookmark(const QString& channel, std::int64_t ms);
    // What the window says under the grid: the speed, views that drop pictures.
    QString status() const;
    // Called once the folder is indexed (tests, --at).
    std::function<void()> onIndexed;
    // Called when what "Moved only" plays has been worked out and handed to the grid (tests).
    std::function<void()> onSkipStillReady;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void playBackward();
    void stepKey(bool forward, bool repeated);
    void startIndexing();
    void stopIndexing();
    void finishIndexing();
    void reload();
    void reloadBookmarks();
    void takeChanges(const std::vector<std::string>& what);
    // Runs catalogue work; false when it failed, which the window then says, trying again.
    bool guard(const std::function<void()>& work);
    void storePending();
    void unreachable(const QString& why);
    void retryCatalogue();
    // Where the window opens: the place last reviewed in the folder, else the newest file's start.
    void openWhereTheFootageIs();
    void moveBy(std::int64_t ms);
    void stepPicture(bool forward);
    void scrub(std::int64_t ms, bool settled);
    void laneMenu(const QString& channel, std::int64_t ms, std::int64_t bookmark, const QPoint& global);
    void remember();
    void fillRecent();
    // The site the window reviews on its button and in its title; or, where the folder holds
    // several sites' recordings (no channel's time line then), those sites to open.
    void showSite();
    // Why no channel's time line shows where the folder holds several sites' recordings.
    QString severalSites() const;
    // Asks for the site's new name, or offers the sites to open where there are several.
    void siteClicked();
    // The cursor, the calendar and every view of the grid at the moment.
    void place(std::int64_t ms);
    void followPlayback();
    void showStatus();
    void toggleFullScreen();
    // What skipping still footage plays, from what moved (in the regions, when there are some;
    // else in the views shown) around the play head; off: everything.
    void refreshSkipStill();
    void applySkipStill(std::vector<SkipStill::Stretch> moved);
    // What the gallery lists: the hits of the search in force, else what moved in the views
    // shown on the play head's day.
    void refreshGallery();
    QStringList shownChannels() const;
    double motionShare() const;
    void fitScreen(const QSize& wanted);

    QString m_folder;
    QString m_dbPath;
    std::unique_ptr<orvane::catalogue::Catalogue> m_catalogue;  // the UI thread's connection
    BackgroundJob m_indexer;  // with a connection of its own
    bool m_indexed = false;
    int m_passedOver = 0;  // files of the folder the last indexing took for no recordings

    ChannelGrid* m_grid;
    QCalendarWidget* m_calendar;
    TransportBar* m_transport;
    QToolButton* m_openButton;
    QToolButton* m_siteButton;
    QString m_siteName;  // of the site reviewed; empty: none is (yet)
    std::vector<std::pair<QString, QString>> m_sites;  // name and folder, where several lie in the folder
    QSlider* m_volume;
    QTabWidget* m_tabs;
    BookmarkPanel* m_bookmarks;
    EventGallery* m_gallery;
    UnplacedPanel* m_unplaced;
    std::unique_ptr<HoverPreview> m_preview;  // a window of its own
    QScrollArea* m_lanes;
    QWidget* m_side;      // the calendar, the motion search and the lists beside the grid
    QSplitter* m_top;     // the grid beside the panels
    QSplitter* m_split;   // those above the transport and the lanes
    QToolButton* m_panelsButton;  // shows or folds away m_side
    QBoxLayout* m_bar;    // the transport's row, in two on a narrow screen
    QProgressBar* m_progress;
    QPushButton* m_cancelButton;
    QPushButton* m_layoutButton;
    QLabel* m_status;
    TimeLine* m_timeLine;
    RangeExport* m_export;
    ReviewMotion* m_motion;
    QTimer m_follow;  // the cursor follows the grid's clock
    QTimer m_others;  // looks for what other connections changed
    QTimer m_retry;   // runs while the catalogue cannot be reached
    QString m_unreachable;  // why it cannot; empty when it can
    std::vector<orvane::catalogue::Bookmark> m_pending;  // typed, not stored yet
    bool m_started = false;  // the grid has been sent somewhere
    bool m_resumeAfterScrub = false;  // it played when the scrub began
    SkipStill m_skip;
    std::int64_t m_skipFromMs = 0, m_skipToMs = 0;  // the stretch of time it was worked out over
    bool m_backHeld = false;          // a step back held down plays backwards at 1x until let go
    // Works out what moved in the views, with a connection of its own; asked again while it
    // runs, it is cancelled (its answer dropped) and starts again once it has stopped.
    BackgroundJob m_skipJob;
    bool m_skipAgain = false;
};

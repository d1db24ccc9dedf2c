// The review window: a folder of recordings as one wall-clock time line over a grid of its
// channels in step. The folder is indexed into the catalogue on a thread of its own (a
// progress bar that can be cancelled); a click on a channel's lane plays every view from that
// moment with that channel's view chosen, and each view goes on into its channel's next file
// in the recorder's time.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class ChannelGrid;
class QCalendarWidget;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class RangeExport;
class ReviewMotion;
class TimeLine;

namespace orvane::catalogue {
class Catalogue;
}

// `orvane DIR [--at "YYYY-MM-DD HH:MM:SS"]`: a folder on the command line opens the review.
struct ReviewRequest {
    QString folder;
    std::optional<std::int64_t> at;
    QString db;  // the catalogue: given with --db, else the one given last; empty: the default
};
std::optional<ReviewRequest> reviewRequest(int argc, char** argv);

class ReviewWindow : public QWidget {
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

    bool indexing() const { return m_indexer.joinable() && !m_indexed; }
    // The chosen view's channel and file.
    QString playingChannel() const;
    QString playingPath() const;
    TimeLine* timeLine() const { return m_timeLine; }
    ChannelGrid* grid() const { return m_grid; }
    RangeExport* rangeExport() const { return m_export; }
    ReviewMotion* motion() const { return m_motion; }
    // What the window says under the grid: the speed, views that drop pictures.
    QString status() const;
    // Called once the folder is indexed (tests, --at).
    std::function<void()> onIndexed;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void startIndexing(const QString& folder, const QString& dbPath);
    void finishIndexing();
    void reload();
    // The cursor, the calendar and every view of the grid at the moment.
    void place(std::int64_t ms);
    void followPlayback();
    void showStatus();
    void toggleFullScreen();

    std::unique_ptr<orvane::catalogue::Catalogue> m_catalogue;  // the UI thread's connection
    std::thread m_indexer;
    std::atomic<bool> m_cancel{false};
    bool m_indexed = false;

    ChannelGrid* m_grid;
    QCalendarWidget* m_calendar;
    QLineEdit* m_goTo;
    QProgressBar* m_progress;
    QPushButton* m_cancelButton;
    QPushButton* m_layoutButton;
    QLabel* m_status;
    TimeLine* m_timeLine;
    RangeExport* m_export;
    ReviewMotion* m_motion;
    QTimer m_follow;  // the cursor follows the grid's clock
    QTimer m_others;  // looks for what other connections changed
    bool m_started = false;  // the grid has been sent somewhere
};

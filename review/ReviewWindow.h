// The review window: a folder of recordings as one wall-clock time line. The folder is
// indexed into the catalogue on a thread of its own (a progress bar that can be cancelled);
// a click on a channel's lane plays that channel from that moment through the engine, and
// playback goes on into the channel's next file in the recorder's time.
#pragma once

#include "playback/VideoSurface.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class QCalendarWidget;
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
};
std::optional<ReviewRequest> reviewRequest(int argc, char** argv);

// The engine's surface in the review window; the end of a file comes to it as a message.
class ReviewVideo : public VideoSurface {
public:
    using VideoSurface::VideoSurface;
    std::function<void()> onVideoEnd;

protected:
    bool event(QEvent* e) override;
};

class ReviewWindow : public QWidget {
public:
    static constexpr int kPort = 200;  // the review's own engine port, beside the player's

    // Opens the catalogue at `dbPath` (the default catalogue when empty) and indexes `folder`.
    explicit ReviewWindow(const QString& folder, const QString& dbPath = {}, QWidget* parent = nullptr);
    ~ReviewWindow() override;

    // Plays the channel from the moment (the reviewer's time); false when it recorded
    // nothing then.
    bool playAt(const QString& channel, std::int64_t ms);
    // Puts the cursor and the view at the moment; a channel that plays goes there too.
    void goTo(std::int64_t ms);
    // Plays the first channel that recorded something at the moment.
    bool playFirstAt(std::int64_t ms);

    bool indexing() const { return m_indexer.joinable() && !m_indexed; }
    QString playingChannel() const { return m_channel; }
    QString playingPath() const { return QString::fromStdString(m_path); }
    TimeLine* timeLine() const { return m_timeLine; }
    ReviewVideo* video() const { return m_video; }
    RangeExport* rangeExport() const { return m_export; }
    ReviewMotion* motion() const { return m_motion; }
    // Called once the folder is indexed (tests, --at).
    std::function<void()> onIndexed;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void startIndexing(const QString& folder, const QString& dbPath);
    void finishIndexing();
    void reload();
    void followPlayback();
    void playNextFile();
    bool open(const std::string& path, double seconds);

    std::unique_ptr<orvane::catalogue::Catalogue> m_catalogue;  // the UI thread's connection
    std::thread m_indexer;
    std::atomic<bool> m_cancel{false};
    bool m_indexed = false;

    ReviewVideo* m_video;
    QCalendarWidget* m_calendar;
    QLineEdit* m_goTo;
    QProgressBar* m_progress;
    QPushButton* m_cancelButton;
    TimeLine* m_timeLine;
    RangeExport* m_export;
    ReviewMotion* m_motion;
    QTimer m_follow;  // the cursor follows the picture on screen

    QString m_channel;        // what plays: the channel, its file and the file's recorded span
    std::string m_path;
    std::int64_t m_fileEndMs = 0;
    bool m_paused = false;
};

// Motion search in the review window, answered from the catalogue's motion index: Shift with
// the left button drags a region on a video, which becomes the region of the channel playing
// there (each channel keeps its own), and every channel with a region is searched over a range
// (the range selected on the time line, the visible time line, or all that was recorded). The
// index is built in the background for the files that have none, those the question needs
// first, with progress and Cancel, and goes on where it stopped the next time. Hits are marks in each channel's lane and rows of a
// list with the channel's name; N and P play the next and the previous hit of any channel, in
// time order; a double click on a row plays that one.
#pragma once

#include "catalogue/Motion.h"
#include "playback/BackgroundJob.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class RegionPicker;
class TimeLine;

namespace orvane::catalogue {
class Catalogue;
}

class ReviewMotion : public QWidget {
    Q_OBJECT

public:
    enum class Scope { Selection, Visible, Channel };

    // Watches `window`'s keys; `play` plays a channel from a moment of the catalogue's time.
    ReviewMotion(QWidget* window, TimeLine* timeLine, orvane::catalogue::Catalogue* catalogue,
                 std::function<bool(const QString& channel, std::int64_t ms)> play);
    ~ReviewMotion() override;

    // Puts a region picker on a video widget: `channel` names the channel that plays there
    // (empty: none), on the engine port `port` gives (a view may move to another port). One
    // call for each video widget.
    void watch(QWidget* video, std::function<int()> port, std::function<QString()> channel);
    // Makes `area` of `video`'s pixels the region of the channel playing there, and searches.
    void searchArea(QWidget* video, const QRect& area);
    // Makes `region` (source pixels) the region of `channel`, and searches every channel that
    // has one over the scope's range.
    void search(const QString& channel, const QRect& region);
    void clearRegions();
    void setScope(Scope scope);
    // Builds the motion index of the files in the catalogue's scope that have none yet.
    void buildIndex();
    bool running() const { return m_worker.running(); }
    // Playback has the first claim on the cores: while `views` play, the index is built by
    // that many workers fewer (none where they take every core); paused, by one per core.
    void setPlaying(bool playing, int views);
    int indexWorkers() const { return m_limit->allowed(); }
    // The sensitivity control (the smallest changed share of the region, in %).
    QDoubleSpinBox* sensitivity() const { return m_share; }

    struct Hit {
        QString channel;
        std::int64_t fromMs, toMs;  // the catalogue's time
    };
    const std::vector<Hit>& hits() const { return m_hits; }
    bool hasRegions() const { return !m_regions.empty(); }
    QString status() const;
    // Plays the hit after / before the time line's cursor, of any channel; false when none.
    bool jumpNext();
    bool jumpPrevious();

    // Called when the hits or the motion index changed (a search or a build ended, the regions
    // were cleared).
    std::function<void()> onHitsChanged;
    // Called when a build of the motion index ended, or stopped.
    std::function<void()> onIndexGrown;
    // Called when a search ends (tests).
    std::function<void()> onFinished;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Result {
        std::vector<orvane::catalogue::MotionMoment> moments;
        int withoutGrid = 0;
        std::vector<std::string> outside;
        std::vector<orvane::catalogue::MotionSize> sizes;  // the change each channel's search counts
    };

    void restart();
    void start();
    void show(const Result& result);
    void finish(bool stopped);
    bool jump(bool forward);
    void jumpTo(int index);

    struct Watched {
        RegionPicker* picker;
        std::function<int()> port;
        std::function<QString()> channel;
    };

    TimeLine* m_timeLine;
    orvane::catalogue::Catalogue* m_catalogue;
    std::function<bool(const QString&, std::int64_t)> m_play;
    std::map<QWidget*, Watched> m_watched;  // by video widget
    std::map<QString, QRect> m_regions;     // by channel, in its source pixels

    // Builds what the question needs of the index, answers, then builds the rest.
    BackgroundJob m_worker;
    std::shared_ptr<orvane::catalogue::WorkerLimit> m_limit;  // of the index's workers, shared with m_worker
    bool m_again = false;                   // the question changed while the worker ran
    QString m_range;                        // of the question, in words
    std::vector<Hit> m_hits;                // by time
    int m_lastJump = -1;

    QLabel* m_status;
    QComboBox* m_scope;
    QDoubleSpinBox* m_share;
    QProgressBar* m_progress;
    QPushButton* m_cancelButton;
    QPushButton* m_clear;
    QListWidget* m_list;
};

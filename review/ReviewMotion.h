// Motion search in the review window: Shift with the left button drags a region on a video
// where a channel plays; that channel's files are searched over a range (the range
// selected on the time line, the visible time line, or all the channel recorded) in the
// background, with progress, Cancel and the sensitivity. Hits show as they come: marks in the
// channel's lane and a list (recorder time, length, share, the region's picture). N and P
// play the channel from the next and the previous hit; a double click on a row, from that one.
#pragma once

#include "playback/MotionSearch.h"
#include "qnevidence.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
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

    // Puts a region picker on a video widget: `channel` names the channel that plays there
    // (empty: none), on the engine port `port` gives (a view may move to another port). One
    // call for each video widget.
    void watch(QWidget* video, std::function<int()> port, std::function<QString()> channel);
    // Searches the channel playing in `video` for motion in `area` of its pixels.
    void searchArea(QWidget* video, const QRect& area);
    // Searches `channel` for motion in `region` (source pixels) over the scope's range.
    void search(const QString& channel, const QRect& region);
    void setScope(Scope scope);
    void setWorkers(int workers) { m_workers = workers; }
    bool running() const { return m_search.Running(); }
    // The sensitivity control (the smallest changed share of the region, in %).
    QDoubleSpinBox* sensitivity() const { return m_share; }

    struct Hit {
        std::int64_t fromMs, toMs;  // the catalogue's time
        double peak;
    };
    const std::vector<Hit>& hits() const { return m_hits; }
    QString status() const;
    // Plays the channel from the hit after / before the time line's cursor; false when none.
    bool jumpNext();
    bool jumpPrevious();

    // Called when a search ends (tests).
    std::function<void()> onFinished;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void restart();
    void addHit(double from, double to, double peak, const QImage& picture, int piece);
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
    MotionSearch m_search;
    int m_workers = 1;

    QString m_channel;                   // of the search: the channel, the region, its stretches
    QRect m_region;
    std::vector<qn::ExportSpan> m_spans;
    std::vector<Hit> m_hits;             // by time
    int m_lastJump = -1;

    QLabel* m_status;
    QComboBox* m_scope;
    QDoubleSpinBox* m_share;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QListWidget* m_list;
};

// Motion search in the player: Shift with the left button drags a region on the video panel
// (the plain left button keeps its own use), the whole open file is searched in the
// background, and the hits show as they come: marks on the seek bar and a list (time,
// recorder time, duration, the region's picture) in a small window below the player, with
// the search's progress, a cancel button and the sensitivity (the smallest changed share of
// the region). N and P jump to the next and the previous hit; a double click on a row jumps
// to it. The region is taken at 1x: drawn on a zoomed picture it stands for the whole one.
#pragma once

#include "playback/MotionSearch.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class CSliderCtrlEx;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class RegionPicker;

// Makes `share` the sensitivity control of a motion search: the smallest changed part of the
// region, in percent, the engine's default first.
void setUpSensitivity(QDoubleSpinBox* share);

class MotionPanel : public QWidget {
    Q_OBJECT

public:
    // `port`: the engine port playing now (0: none); `openFile`: the path of the file open
    // there; `seeked`: called after each jump to a hit, a seek of the port. The panel watches
    // `video` and `seekBar` and the player window's keys.
    MotionPanel(QWidget* player, QWidget* video, CSliderCtrlEx* seekBar, std::function<int()> port,
                std::function<QByteArray()> openFile, std::function<void()> seeked);
    ~MotionPanel() override;

    struct Hit {
        double from, to, peak;
    };
    const std::vector<Hit>& Hits() const { return m_hits; }
    // The hit after / before the picture shown now; false when there is none.
    bool JumpNext();
    bool JumpPrevious();
    // Searches the open file for motion in the panel's rectangle `area` (video panel pixels).
    void SearchArea(const QRect& area);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    class Marks;
    QRect SourceRegion(const QRect& area) const;
    void Restart();
    void AddHit(double from, double to, double peak, const QImage& picture);
    bool Jump(bool forward);
    void JumpTo(int index);
    double Now() const;
    // Of the file searched while it is open, seconds; 0 otherwise. Asked each time: a raw
    // stream's duration is an estimate until its pictures are counted.
    double Duration() const;
    // The hits are of the file open now.
    bool Current() const { return !m_file.isEmpty() && m_openFile() == m_file; }

    QWidget* m_player;
    QWidget* m_video;
    std::function<int()> m_port;
    std::function<QByteArray()> m_openFile;
    std::function<void()> m_seeked;
    MotionSearch m_search;
    RegionPicker* m_picker;       // draws the region over the video panel
    QRect m_region;               // in source pixels; empty before the first drag
    QByteArray m_file;            // the file searched
    std::vector<Hit> m_hits;      // in time order, as found
    int m_nLastJump = -1;
    Marks* m_marks;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QDoubleSpinBox* m_share;
    QListWidget* m_list;
};

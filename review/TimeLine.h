// The review window's time line: one lane per channel over wall-clock time, the recorded
// spans, the gaps between them, each second's activity as a strip in its lane, the time axis
// and a cursor. The wheel zooms around the cursor from a whole day to a few seconds, a drag
// pans, a click on a lane asks for that channel at that moment. A drag with the right button
// (or Shift and the left) selects a range over the lanes it covers, Ctrl with a click adds or
// takes away a lane; a plain click outside it clears it. Marks (motion hits) stand in their
// channel's lane, bookmarks as flags, file boundaries as thin lines. Dragging the play head
// (or along the axis, or with Ctrl on a lane) scrubs; hovering a lane says where it is. It
// paints only what is visible, from the catalogue's queries.
#pragma once

#include "catalogue/Catalogue.h"

#include <QHash>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class TimeLine : public QWidget {
    Q_OBJECT

public:
    static constexpr std::int64_t kMinSpanMs = 10000;     // a few seconds around the cursor
    static constexpr std::int64_t kMaxSpanMs = 86400000;  // a whole day
    static constexpr int kAxisHeight = 22;
    static constexpr int kLaneHeight = 44;
    static constexpr int kLabelWidth = 70;

    explicit TimeLine(QWidget* parent = nullptr);

    // The catalogue it shows (not owned); reloads the channels.
    void setCatalogue(orvane::catalogue::Catalogue* catalogue);
    // The lanes' motion is read again from the catalogue when next drawn.
    void forgetActivity();
    QStringList channels() const { return m_channels; }

    // The visible stretch of time and the cursor, in ms of the reviewers' clock.
    void setView(std::int64_t fromMs, std::int64_t spanMs);
    std::int64_t viewFrom() const { return m_from; }
    std::int64_t viewSpan() const { return m_span; }
    void setCursor(std::int64_t ms);
    std::int64_t cursor() const { return m_cursor; }

    // Where a moment and a channel's lane stand, and back.
    int xOf(std::int64_t ms) const;
    std::int64_t timeAt(int x) const;
    int laneTop(int lane) const { return kAxisHeight + lane * kLaneHeight; }
    int laneAt(int y) const;

    // A click on a lane: that channel, at that moment.
    std::function<void(const QString& channel, std::int64_t ms)> onLaneClicked;
    // Scrubbing: the play head dragged to a moment; `settled` once the mouse stops or lets go.
    std::function<void(std::int64_t ms, bool settled)> onScrub;
    // The mouse over a lane (an empty channel: it left the lanes), at its global position.
    std::function<void(const QString& channel, std::int64_t ms, const QPoint& global)> onHover;
    // The right button clicked (not dragged) on a lane: that channel and moment, and the
    // bookmark under the mouse (0: none).
    std::function<void(const QString& channel, std::int64_t ms, std::int64_t bookmark, const QPoint& global)> onMenu;
    bool scrubbing() const { return m_scrubbing; }
    // How long the mouse stands still while scrubbing before the exact picture is asked for.
    void setSettleMs(int ms) { m_settle.setInterval(ms); }

    // What the lanes say while there are none (why there are none); empty: nothing.
    void setEmptyText(const QString& text)
    {
        m_emptyText = text;
        update();
    }

    // Bookmarks drawn as flags: in their channel's lane, or across every lane.
    void setBookmarks(std::vector<orvane::catalogue::Bookmark> bookmarks);
    // The bookmark whose flag is at the point, 0 when none.
    std::int64_t bookmarkAt(const QPoint& point) const;

    // The range selected: a stretch of time over some channels, in lane order.
    struct Selection {
        std::int64_t fromMs = 0;
        std::int64_t toMs = 0;
        QStringList channels;
        bool empty() const { return channels.isEmpty() || toMs <= fromMs; }
        bool operator==(const Selection&) const = default;
    };
    const Selection& selection() const { return m_selection; }
    void setSelection(const Selection& selection);
    void clearSelection() { setSelection({}); }
    std::function<void()> onSelectionChanged;
    // Called when the lanes could not be drawn because the catalogue could not be read.
    std::function<void(const QString& why)> onUnreadable;

    // Marks: stretches of time in a channel's lane (motion hits).
    struct Mark {
        QString channel;
        std::int64_t fromMs = 0;
        std::int64_t toMs = 0;
    };
    void addMark(const Mark& mark);
    void clearMarks();
    const std::vector<Mark>& marks() const { return m_marks; }

    // The stretches playback plays while it skips still footage, drawn under the axis (empty:
    // it plays everything).
    void setPlayed(std::vector<std::pair<std::int64_t, std::int64_t>> stretches);
    const std::vector<std::pair<std::int64_t, std::int64_t>>& played() const { return m_played; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void paintBookmarks(QPainter& p);
    void scrubTo(int x);
    void paintAxis(QPainter& p);
    void paintLane(QPainter& p, int lane);
    void paintSelection(QPainter& p);
    void paintMarks(QPainter& p);
    void paintPlayed(QPainter& p);
    void toggleLane(int lane);
    // A file's activity strip: a value for each second, and the value drawn at full height.
    struct Activity {
        std::vector<std::int64_t> seconds;
        std::int64_t full = 0;
    };
    const Activity& activity(const std::string& path);

    orvane::catalogue::Catalogue* m_catalogue = nullptr;
    QStringList m_channels;
    std::int64_t m_from = 0;
    std::int64_t m_span = kMaxSpanMs;
    std::int64_t m_cursor = 0;
    QHash<QString, Activity> m_activity;  // by file

    // A press becomes a drag once it has moved a few pixels; else its release is a click.
    bool m_pressed = false;
    bool m_dragging = false;
    int m_pressX = 0;
    std::int64_t m_pressFrom = 0;

    bool m_scrubbing = false;   // the play head is being dragged
    bool m_nearHead = false;    // the press was on the play head
    QTimer m_settle;            // the mouse stood still while scrubbing
    std::vector<orvane::catalogue::Bookmark> m_bookmarks;
    QString m_emptyText;

    Selection m_selection;
    bool m_selecting = false;   // a right-button or Shift drag is under way
    bool m_selectMoved = false; // it went far enough to select
    Qt::MouseButton m_selectButton = Qt::NoButton;
    int m_selectLane = 0;       // where it started
    std::int64_t m_selectMs = 0;
    std::vector<Mark> m_marks;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_played;
};

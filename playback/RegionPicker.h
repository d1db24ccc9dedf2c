// A region drawn on a video widget: Shift with the left button drags a rectangle (the plain
// left button keeps its own use), shown as a rubber band over the widget; the rectangle goes
// to onRegion when the button is let go. One on each video widget that searches for motion.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRubberBand>
#include <QWidget>

#include <functional>


class RegionPicker : public QObject {
public:
    // `owner` owns the picker (what onRegion calls into); `enabled`: whether a drag may start
    // now (something plays there).
    RegionPicker(QWidget* video, QObject* owner, std::function<bool()> enabled);

    // The area drawn, in the widget's pixels.
    std::function<void(const QRect& area)> onRegion;
    // Shows `area` as the region drawn; an empty one hides it.
    void show(const QRect& area);

    // The source picture's rectangle under `area` of a widget that shows a picture of size
    // `picture` whole, centred, with black bars on two sides; empty when nothing is known.
    static QRect sourceRegion(const QSize& widget, const QSize& picture, const QRect& area);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<QWidget> m_video;  // either may go first
    QPointer<QRubberBand> m_band;
    std::function<bool()> m_enabled;
    bool m_dragging = false;
    QPoint m_from;
};

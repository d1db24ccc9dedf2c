// The player's horizontal trackbars (seek bar and volume): Qt's slider behaviour with all of
// its drawing replaced by skin pictures. Each paint shows the parent's pixels under the slider
// (taken once), the channel picture stretched over the whole slider with magenta keyed out,
// and the thumb copied opaque from the thumb picture. No tick marks.
#pragma once

#include "controls/TransparentHelper.h"
#include "platform/Message.h"

#include <QImage>
#include <QSlider>

#include <optional>

class CSliderCtrlEx : public QSlider {
public:
    explicit CSliderCtrlEx(QWidget* parent = nullptr);

    void SetRange(int nMin, int nMax, int bRedraw = 0);
    void SetPos(int nPos) { setValue(nPos); }
    int GetPos() const { return value(); }

    // Called by the owner when it binds the object to its control, after m_bProgress is set:
    // tags the control and loads the picture set.
    void PreSubclassWindow();

    // The drawing of one paint, part by part.
    void OnCustomDraw(QPainter& dc);
    void DrawChannel(QPainter& dc, const QRect& rc);
    void DrawThumb(QPainter& dc, const QRect& rc);
    void DrawBackground(QPainter& dc);
    QRect ThumbRect() const;
    // WM_TRANSPARENT_REFRESH: redraws itself by switching its enabled state there and back.
    orvane::platform::LResult OnTransparentRefresh();

    int m_bProgress = 0; // nonzero: seek bar pictures 136/137; zero: volume pictures 134/135
    CTransparentHelper m_transparent;
    QImage m_bmpThumb;
    QImage m_bmpChannel;
    // The parent's pixels under the slider, taken at the first channel drawing and never
    // refreshed; empty until then.
    std::optional<QImage> m_bmpBk;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // A trackbar keeps all the mouse input it gets: none of it reaches the player's face,
    // where a move with the button held would drag the whole window.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

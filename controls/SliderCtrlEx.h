// The player's horizontal trackbars (seek bar and volume). m_bProgress picks the picture set
// the skinned drawing uses: nonzero for the seek bar, zero for the volume slider.
#pragma once

#include <QSlider>

class CSliderCtrlEx : public QSlider {
public:
    explicit CSliderCtrlEx(QWidget* parent = nullptr);

    void SetRange(int nMin, int nMax, int bRedraw = 0);
    void SetPos(int nPos) { setValue(nPos); }
    int GetPos() const { return value(); }

    int m_bProgress = 0;

protected:
    // A trackbar keeps all the mouse input it gets: none of it reaches the player's face,
    // where a move with the button held would drag the whole window.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// Trackbar behaviour on QSlider.
#include "SliderCtrlEx.h"

CSliderCtrlEx::CSliderCtrlEx(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void CSliderCtrlEx::SetRange(int nMin, int nMax, int bRedraw)
{
    setRange(nMin, nMax);
    if (bRedraw)
        update();
}

// Trackbar behaviour on QSlider.
#include "SliderCtrlEx.h"

#include <QMouseEvent>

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

void CSliderCtrlEx::mousePressEvent(QMouseEvent* e)
{
    QSlider::mousePressEvent(e);
    e->accept();
}

void CSliderCtrlEx::mouseMoveEvent(QMouseEvent* e)
{
    QSlider::mouseMoveEvent(e);
    e->accept();
}

void CSliderCtrlEx::mouseReleaseEvent(QMouseEvent* e)
{
    QSlider::mouseReleaseEvent(e);
    e->accept();
}

// The skinned trackbar.
#include "SliderCtrlEx.h"

#include "platform/WindowFace.h"
#include "res/Resources.h"
#include "res/resource.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

using orvane::platform::LResult;
using orvane::platform::MessageEvent;

CSliderCtrlEx::CSliderCtrlEx(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // A click gives it the keyboard, Tab does not: the window's own arrow keys seek until
    // the user picks a slider.
    setFocusPolicy(Qt::ClickFocus);
}

// A trackbar pages by a fifth of its range: a click on the channel, Page Up and Page Down.
void CSliderCtrlEx::SetRange(int nMin, int nMax, int bRedraw)
{
    setRange(nMin, nMax);
    setPageStep((nMax - nMin) / 5);
    if (bRedraw)
        update();
}

void CSliderCtrlEx::PreSubclassWindow()
{
    m_transparent.Install(this);
    m_bmpChannel = res::loadBitmap(m_bProgress ? IDB_PROGRESS_CHANNEL : IDB_VOLUME_CHANNEL);
    m_bmpThumb = res::loadBitmap(m_bProgress ? IDB_PROGRESS_THUMB : IDB_VOLUME_THUMB);
}

void CSliderCtrlEx::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    OnCustomDraw(dc);
}

// The channel covers the whole slider, so it goes first and the thumb on top.
void CSliderCtrlEx::OnCustomDraw(QPainter& dc)
{
    DrawChannel(dc, rect());
    DrawThumb(dc, ThumbRect());
}

QRect CSliderCtrlEx::ThumbRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void CSliderCtrlEx::DrawChannel(QPainter& dc, const QRect& rc)
{
    DrawBackground(dc);
    orvane::platform::drawColorKeyed(dc, rc, m_bmpChannel, m_bmpChannel.rect());
}

// The thumb looks the same whether it is dragged, hovered or idle. Where the thumb reaches
// beyond its picture, the channel stays visible.
void CSliderCtrlEx::DrawThumb(QPainter& dc, const QRect& rc)
{
    const QRect from = QRect(QPoint(0, 0), rc.size()).intersected(m_bmpThumb.rect());
    dc.drawImage(rc.topLeft(), m_bmpThumb, from);
}

void CSliderCtrlEx::DrawBackground(QPainter& dc)
{
    if (!m_bmpBk) {
        const auto* parent = dynamic_cast<const CClientPixelSource*>(parentWidget());
        m_bmpBk = parent ? parent->GetClientPixels(geometry()) : QImage();
    }
    if (!m_bmpBk->isNull())
        dc.drawImage(0, 0, *m_bmpBk);
}

LResult CSliderCtrlEx::OnTransparentRefresh()
{
    const bool enabled = isEnabled();
    setEnabled(!enabled);
    setEnabled(enabled);
    return 1;
}

bool CSliderCtrlEx::event(QEvent* e)
{
    if (static_cast<unsigned>(e->type()) == WM_TRANSPARENT_REFRESH) {
        static_cast<MessageEvent*>(e)->setResult(OnTransparentRefresh());
        return true;
    }
    return QSlider::event(e);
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

// The picture push button.
#include "ButtonEx.h"

#include "platform/WindowFace.h"
#include "res/Resources.h"
#include "res/resource.h"

#include <QMouseEvent>
#include <QPainter>

CButtonEx::CButtonEx(QWidget* parent) : QPushButton(parent)
{
    // Moves without a button held are what start the hover tracking.
    setMouseTracking(true);
}

void CButtonEx::PreSubclassWindow()
{
    m_transparent.Install(this);
    m_bmpNormal = res::loadBitmap(IDB_BUTTON_NORMAL);
    m_bmpDown = res::loadBitmap(IDB_BUTTON_DOWN);
}

void CButtonEx::DrawItem(QPainter& dc, bool bDown)
{
    m_transparent.PaintParentBackground(&dc, this);
    const QImage& face = bDown ? m_bmpDown : m_bmpNormal;
    orvane::platform::drawColorKeyed(dc, rect(), face, m_bmpNormal.rect());
    // The caption in the window's font and the one caption colour of every state (a disabled
    // button looks like any other): one line, centred, clipped by the button's edges.
    dc.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
    dc.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

bool CButtonEx::event(QEvent* e)
{
    const bool result = QPushButton::event(e);
    // Styles that light buttons up on hover repaint them on every enter and leave; this face
    // has no hover look, and its repaints are the tracking's own.
    if (e->type() == QEvent::Polish)
        setAttribute(Qt::WA_Hover, false);
    return result;
}

void CButtonEx::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    DrawItem(dc, isDown());
}

void CButtonEx::mouseMoveEvent(QMouseEvent* e)
{
    QPushButton::mouseMoveEvent(e);
    if (m_bTracking)
        return;
    m_bTracking = 1;
    update();
}

void CButtonEx::leaveEvent(QEvent* e)
{
    QPushButton::leaveEvent(e);
    if (!m_bTracking)
        return;
    m_bTracking = 0;
    update();
}

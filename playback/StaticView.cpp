// The video panel.
#include "StaticView.h"

#include "platform/Message.h"
#include "platform/Trace.h"
#include "platform/Window.h"
#include "res/resource.h"

#include <QPainter>

using namespace orvane::platform;

CStaticView::CStaticView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CStaticView::event(QEvent* e)
{
    if (e->type() == static_cast<QEvent::Type>(WM_VIDEOEND)) {
        OnVideoEnd();
        return true;
    }
    return QWidget::event(e);
}

void CStaticView::OnVideoEnd()
{
    postMessage(mainWindow(), WM_VIDEOEND, 0, 0);
    trace(">>>>>>>>>>>>>>WM_VIDEOEND!!!!!!!!!!!!!!!!!!!!\r\n");
}

void CStaticView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

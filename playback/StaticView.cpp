// The video panel's one message: WM_VIDEOEND, relayed to the main window.
#include "StaticView.h"

#include "platform/Message.h"
#include "platform/Trace.h"
#include "platform/Window.h"
#include "res/resource.h"

using namespace orvane::platform;

bool CStaticView::event(QEvent* e)
{
    if (e->type() == static_cast<QEvent::Type>(WM_VIDEOEND)) {
        OnVideoEnd();
        return true;
    }
    return VideoSurface::event(e);
}

void CStaticView::OnVideoEnd()
{
    orvane::platform::postMessage(mainWindow(), WM_VIDEOEND, 0, 0);
    trace(">>>>>>>>>>>>>>WM_VIDEOEND!!!!!!!!!!!!!!!!!!!!\r\n");
}

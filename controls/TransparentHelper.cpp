// The transparent-control protocol between skinned controls and their parent.
#include "TransparentHelper.h"

#include "platform/Message.h"
#include "res/resource.h"

#include <QVariant>
#include <QWidget>

using namespace orvane::platform;

// Marks controls as skinned and carries messages between them and their parent. Install() tags a
// control; when painting, the control asks its parent for the background, and when the parent's
// look changes, RefreshTransparentChildren() uses the tag to choose which children to notify.
BOOL CTransparentHelper::Install(QWidget* hWndCtrl)
{
    m_hWndCtrl = hWndCtrl;
    TagWindow(hWndCtrl);
    return 1;
}

void CTransparentHelper::PaintParentBackground(QPainter* dc, QWidget* hWnd)
{
    Q_ASSERT(dc && hWnd);
    QWidget* parent = hWnd->parentWidget();
    const auto wParam = reinterpret_cast<WParam>(dc);
    // A result of 0 counts as unanswered. The painter and control travel as integers, so both must
    // stay alive during the call.
    if (sendMessage(parent, WM_TRANSPARENT_PAINTBK, wParam, reinterpret_cast<LParam>(hWnd)) == 0)
        sendMessage(parent, eraseBackgroundMessage(), wParam, 0);
}

BOOL TagWindow(QWidget* hWnd)
{
    if (IsTagged(hWnd))
        return 0;
    hWnd->setProperty(kTransparentTag, QVariant::fromValue(reinterpret_cast<quintptr>(hWnd)));
    return 1;
}

BOOL IsTagged(const QWidget* hWnd)
{
    // An unset property converts to 0, while a tag holds a non-null pointer.
    return hWnd->property(kTransparentTag).value<quintptr>() != 0;
}

void RefreshTransparentChildren(QWidget* hWndParent)
{
    // children() runs from the bottom of the Z order to the top.
    const QObjectList children = hWndParent->children();
    // Walks a copy of the list, so a handler that restacks children does not upset the iterators.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        // Skips non-widget children, such as layouts, and separate windows like dialogs.
        if (!child || child->isWindow())
            continue;
        Q_ASSERT(child->parentWidget() == hWndParent);
        if (child->isVisible() && IsTagged(child) && sendMessage(child, WM_TRANSPARENT_REFRESH) != 1)
            child->update();
    }
}

// Lets skinned child controls show their parent's skin: a tag on the control's window, a
// background request to the parent, and the parent's refresh walk over its tagged children.
#pragma once

#include <QImage>
#include <QRect>

class QPainter;
class QWidget;

using BOOL = int;

// Name of the tag property; its value is the tagged window itself.
inline constexpr const char* kTransparentTag = "###tranparentctrl_tag###";

class CTransparentHelper {
public:
    virtual ~CTransparentHelper() = default;

    // Binds the helper to its control and tags the control's window; TRUE always.
    BOOL Install(QWidget* hWndCtrl);
    // Asks the control's parent to paint its background under the control into `dc`:
    // WM_TRANSPARENT_PAINTBK first, the parent's background erase when that is not answered.
    void PaintParentBackground(QPainter* dc, QWidget* hWnd);

    QWidget* m_hWndCtrl = nullptr;
};

// A parent that lets its skinned children copy what its client area shows, as a control would
// copy from its parent's client context. Answering must not repaint the parent: the pixels are
// those it shows at that moment.
class CClientPixelSource {
public:
    virtual ~CClientPixelSource() = default;
    // The pixels of `rc`, in the parent's client coordinates.
    virtual QImage GetClientPixels(const QRect& rc) const = 0;
};

// TRUE when it set the tag; FALSE when the window was already tagged (the tag stays).
BOOL TagWindow(QWidget* hWnd);
BOOL IsTagged(const QWidget* hWnd);
// Each visible, tagged direct child, from the top of the Z order down, that does not answer
// WM_TRANSPARENT_REFRESH with 1 is invalidated.
void RefreshTransparentChildren(QWidget* hWndParent);

// The main player window's face: painting, and the mouse on the skin areas with the commands
// they run.
#include "OrvaneDlg.h"

#include "platform/Message.h"
#include "platform/Trace.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

using namespace orvane::platform;

namespace {

// A press found no area, or one under a slider: no capture, no pressed look, no command.
bool TakesCapture(int nArea)
{
    return nArea != -1 && nArea != kAreaVolumeDown && nArea != kAreaVolumeUp &&
           nArea != kAreaProgressBar;
}

} // namespace

void COrvaneDlg::paintEvent(QPaintEvent* e)
{
    m_face.paintEvent(e, [this] { OnPaint(); });
}

void COrvaneDlg::OnPaint()
{
    if (isMinimized()) {
        m_face.validate();
        const QPoint at((width() - 80 + 1) / 2, (height() - 80 + 1) / 2);
        m_face.paintClient(QRect(at, QSize(80, 80)), [&](QPainter& p) {
            p.drawPixmap(at, m_hIcon.pixmap(skin::kIconSize));
        });
        return;
    }
    if (!m_face.hasUpdate())
        return;
    const QRect rcUpdate = m_face.updateRect();
    CBmpSize* base = m_bPause ? m_pBmpState : m_pBmpNormal;
    base->Draw(1, m_face, rcUpdate.x(), rcUpdate.y(), rcUpdate.width(), rcUpdate.height(), rcUpdate.x(), rcUpdate.y());
    if (!m_bSound)
        DrawMutedLook();
    DrawTitle();
}

// The area's own rectangle: after a press that found it, the same as m_rcArea.
void COrvaneDlg::DrawAreaLook(CBmpSize* pBmp, int nArea)
{
    const AreaInfo& a = g_AreaInfo[nArea];
    pBmp->Draw(0, m_face, a.x, a.y, a.w, a.h, a.x, a.y);
}

void COrvaneDlg::DrawMutedLook()
{
    const skin::Rect& rc = skin::kAreas[kAreaSound];
    m_pBmpState->Draw(0, m_face, rc.x, rc.y, rc.w, rc.h, rc.x, rc.y);
}

void COrvaneDlg::DrawTitle()
{
    const skin::Rect& box = skin::kAreas[kAreaFileInformation];
    const QRect rc(box.x, box.y, box.w, box.h);
    const QString text = QString::fromUtf8(TitleText(m_szFile));
    if (text.isEmpty())
        return;
    m_face.paintClient(rc, [&](QPainter& p) {
        // The stock system font: bold, not smoothed, so that drawing the title again on
        // every paint leaves it exactly as it was.
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(12);
        font.setBold(true);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(QColor(QRgb(kTitleTextColor)));
        p.setClipRect(rc);
        p.drawText(rc, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    });
}

// Presses on the video panel come here too: the panel passes its mouse input on.
void COrvaneDlg::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton)
        OnRButtonDown(e->position().toPoint());
    if (e->button() == Qt::MiddleButton)
        OnVideoMButtonDown(m_wndVideo.mapFrom(this, e->position().toPoint()));
    if (e->button() != Qt::LeftButton)
        return;
    // A move by hand keeps the point of the press under the cursor.
    m_ptMoveOffset = e->globalPosition().toPoint() - pos();
    m_bMoving = m_bManualMove = false;
    OnLButtonDown(e->position().toPoint());
}

void COrvaneDlg::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::MiddleButton)
        OnVideoMButtonUp();
    if (e->button() != Qt::LeftButton)
        return;
    if (m_bMoving) {
        // The release ends the move; it is no click on the face.
        m_bMoving = m_bManualMove = false;
        return;
    }
    OnLButtonUp(e->position().toPoint());
}

void COrvaneDlg::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::MiddleButton)
        OnVideoMButtonDrag(m_wndVideo.mapFrom(this, e->position().toPoint()));
    if (m_bManualMove)
        move(e->globalPosition().toPoint() - m_ptMoveOffset);
    if (m_bMoving)
        return;
    OnMouseMove(e->buttons() & Qt::LeftButton ? MK_LBUTTON : 0);
}

// The wheel over the video panel, which passes it on, zooms.
void COrvaneDlg::wheelEvent(QWheelEvent* e)
{
    const QPoint point = m_wndVideo.mapFrom(this, e->position().toPoint());
    if (m_wndVideo.rect().contains(point))
        OnVideoWheel(point, e->angleDelta().y());
}

void COrvaneDlg::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonDblClk();
}

void COrvaneDlg::OnLButtonDown(const QPoint& point)
{
    grabMouse();
    m_iCurAreaIdx = -1;
    for (int i = 0; i < kAreaCount; ++i) {
        const AreaInfo& a = g_AreaInfo[i];
        m_rcArea = QRect(a.x, a.y, a.w, a.h);
        if (m_rcArea.contains(point) && a.flag != 0) {
            m_iCurAreaIdx = i;
            break;
        }
    }
    if (!TakesCapture(m_iCurAreaIdx))
        releaseMouse();
    else
        DrawAreaLook(m_pBmpDown, m_iCurAreaIdx);
}

void COrvaneDlg::OnLButtonUp(const QPoint& point)
{
    releaseMouse();
    trace("m_iCurAreaIdx:%d\r\n", m_iCurAreaIdx);
    const int nArea = m_iCurAreaIdx;
    if (!TakesCapture(nArea))
        return;
    ReleaseArea(nArea, m_rcArea.contains(point) && g_AreaInfo[nArea].flag != 0);
}

// The release of a pressed area, which its key repeats: the look restored, the command run
// when bRun, and the look restored again with the state the command left.
void COrvaneDlg::ReleaseArea(int nArea, bool bRun)
{
    DrawAreaLook(m_bPause ? m_pBmpState : m_pBmpNormal, nArea);
    if (bRun)
        RunAreaCommand(nArea);
    if (!IsWindow())
        return;
    DrawAreaLook(m_bPause ? m_pBmpState : m_pBmpNormal, nArea);
    if (!m_bSound)
        DrawMutedLook();
}

void COrvaneDlg::RunAreaCommand(int nArea)
{
    switch (nArea) {
    case kAreaFull:
        OnFullScreen();
        break;
    case kAreaMinisize:
        showMinimized();
        break;
    case kAreaQuit:
        OnQuit();
        break;
    case kAreaSlow:
        OnSlow();
        break;
    case kAreaStop:
        OnStop();
        break;
    case kAreaPause:
        sendCommand(this, ID_PLAY_PAUSE);
        break;
    case kAreaFast:
        OnFast();
        break;
    case kAreaOpen:
        OnTogglePlayList();
        break;
    case kAreaSound:
        OnSound();
        break;
    case kAreaSnapshot:
        TakeSnapshot();
        break;
    default:
        break;
    }
}

void COrvaneDlg::OnMouseMove(int nFlags)
{
    if (nFlags & MK_LBUTTON)
        StartWindowMove();
}

void COrvaneDlg::StartWindowMove()
{
    // WM_SYSCOMMAND SC_MOVE: the platform's move takes the mouse until the button is released.
    releaseMouse();
    m_bMoving = true;
    QWindow* window = windowHandle();
    m_bManualMove = !window || !window->startSystemMove();
}

void COrvaneDlg::OnLButtonDblClk()
{
}

void COrvaneDlg::OnTogglePlayList()
{
    if (m_dlgPlayList.isVisible())
        m_dlgPlayList.hide();
    else
        m_dlgPlayList.show();
}

// The main player window's life: construction, start-up, shape, docking of the play list,
// keys, the message table of the program's own messages, and destruction.
#include "OrvaneDlg.h"

#include "controls/TransparentHelper.h"
#include "platform/Message.h"
#include "platform/System.h"
#include "platform/Window.h"
#include "playback/MotionPanel.h"
#include "res/Resources.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <cstring>

using namespace orvane::platform;

namespace {

// Template 102 is 386 x 346 dialog units: 579 x 519 pixels until the skin sizes the window.
constexpr int kTemplateHeight = 519;

} // namespace

COrvaneDlg::COrvaneDlg(QWidget* pParent) : QDialog(pParent)
{
    m_hIcon = res::appIcon();
    m_pBmpNormal = new CBmpSize(IDB_SKIN_NORMAL);
    m_pBmpDown = new CBmpSize(IDB_SKIN_DOWN);
    m_pBmpState = new CBmpSize(IDB_SKIN_STATE);
    std::memset(m_szFile, 0, sizeof m_szFile);
    m_bSound = 1;
    m_sliderVolume.m_bProgress = 0;
    m_sliderPos.m_bProgress = 1;
    m_bPause = 0;
    g_PlayGlobals.lPort = 0;
    m_nSpeed = 0;
    m_iCurAreaIdx = -1;
    // m_hEndEvent is created with the members, since the end-of-file workers hold it.
    m_hEndEvent->reset();
}

COrvaneDlg::~COrvaneDlg()
{
    if (m_bWindow)
        qApp->removeEventFilter(this);
    delete m_pBmpNormal;
    delete m_pBmpDown;
    delete m_pBmpState;
}

int COrvaneDlg::DoModal()
{
    if (!Create())
        return -1;
    return exec();
}

BOOL COrvaneDlg::Create()
{
    // Template 102: a popup with a thin border, accepting dropped files. The border is left
    // out here so that window, client area and skin coincide.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAcceptDrops(true);
    // A click on the face or the video takes the keyboard back from a slider.
    setFocusPolicy(Qt::ClickFocus);
    resize(skin::kPlayerWidth, kTemplateHeight);
    m_bWindow = 1;
    qApp->installEventFilter(this);
    return OnInitDialog();
}

void COrvaneDlg::DoDataExchange()
{
    const auto bind = [this](QWidget& control, int id, const skin::Rect& rc) {
        control.setParent(this);
        setControlId(&control, id);
        control.setGeometry(rc.x, rc.y, rc.w, rc.h);
        control.show();
    };
    bind(m_wndVideo, IDC_VIDEO, skin::kVideoPanel);
    bind(m_sliderPos, IDC_POSITION, skin::kPositionSlider);
    bind(m_sliderVolume, IDC_VOLUME, skin::kVolumeSlider);
    m_sliderPos.PreSubclassWindow();
    m_sliderVolume.PreSubclassWindow();
}

// What the face shows now; the sliders copy their background from it.
QImage COrvaneDlg::GetClientPixels(const QRect& rc) const
{
    return m_face.image().copy(rc);
}

BOOL COrvaneDlg::OnInitDialog()
{
    DoDataExchange();
    setWindowIcon(m_hIcon);

    SelectAreaLanguage(systemLanguageId());

    setMask(*m_pBmpNormal->CreateColorKeyRgn());

    setGeometry(0, 0, m_pBmpNormal->m_nWidth, m_pBmpNormal->m_nHeight);
    // SetWindowPos without SWP_NOACTIVATE: shown on top and active.
    show();
    raise();
    activateWindow();

    const QRect screenRect = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    move(screenRect.x() + (screenRect.width() - width()) / 2, screenRect.y() + (screenRect.height() - height()) / 2);

    m_pBmpNormal->Draw(0, m_face, 0, 0, m_pBmpNormal->m_nWidth, m_pBmpNormal->m_nHeight, 0, 0);

    setWindowTitle(QStringLiteral("Orvane"));

    m_ToolTip.Create(this);
    for (int i = 0; i < kAreaCount; ++i) {
        const AreaInfo& a = g_AreaInfo[i];
        if (a.flag == 1)
            m_ToolTip.AddTool(this, QString::fromUtf8(a.name), QRect(a.x, a.y, a.w, a.h),
                              AreaToolId(i));
    }

    RedrawWindow();

    m_sliderVolume.SetRange(0, 65535);
    m_sliderVolume.SetPos(32767);
    m_sliderPos.SetRange(0, 100);
    m_sliderPos.SetPos(0);
    // Moves without a button reach the seek bar, so that its time tip follows the mouse.
    m_sliderPos.setMouseTracking(true);
    ConnectPlaybackControls();

    m_dlgPlayList.Create(IDD_PLAYLIST, this);
    m_dlgPlayList.setGeometry(PlayListDockRect(QRect(mapToGlobal(QPoint(0, 0)), size())));
    m_dlgPlayList.show();
    // Shift with the left button on the video draws a region to search for motion.
    new MotionPanel(this, &m_wndVideo, &m_sliderPos, [] { return g_PlayGlobals.lPort; },
                    [this] { return g_PlayGlobals.lPort && !m_bFileCut ? QByteArray(m_szFile) : QByteArray(); },
                    [this] { OnSeekMade(); });
    return 1;
}

QRect COrvaneDlg::PlayListDockRect(const QRect& rcBeside)
{
    // Right beside, same height, half as wide (rounded toward zero).
    return QRect(rcBeside.x() + rcBeside.width(), rcBeside.y(), rcBeside.width() / 2, rcBeside.height());
}

void COrvaneDlg::RedrawWindow()
{
    m_face.invalidate();
    m_face.updateNow();
}

void COrvaneDlg::OnSize(int cx, int cy)
{
    m_face.resize(QSize(cx, cy));
    RefreshTransparentChildren(this);
    m_face.invalidate();
}

void COrvaneDlg::OnMoving(QRect& rcWindow)
{
    m_dlgPlayList.setGeometry(PlayListDockRect(rcWindow));
}

bool COrvaneDlg::PreTranslateMessage(QObject* receiver, QEvent* pMsg)
{
    if (RelaySeekTip(receiver, pMsg))
        return true;
    if (m_ToolTip.RelayEvent(receiver, pMsg))
        return true;
    if (pMsg->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(pMsg)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_F1:
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // A slider with the focus keeps its arrows; elsewhere they seek.
            if (receiver == &m_sliderPos || receiver == &m_sliderVolume)
                return false;
            return OnKey(*static_cast<QKeyEvent*>(pMsg));
        default:
            return OnKey(*static_cast<QKeyEvent*>(pMsg));
        }
    }
    return false;
}

bool COrvaneDlg::eventFilter(QObject* watched, QEvent* e)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && (widget == this || isAncestorOf(widget)) && PreTranslateMessage(watched, e))
        return true;
    return QDialog::eventFilter(watched, e);
}

bool COrvaneDlg::event(QEvent* e)
{
    const unsigned message = static_cast<unsigned>(e->type());
    if (message == WM_PLAYLIST_PLAY) {
        auto* msg = static_cast<MessageEvent*>(e);
        msg->setResult(OnPlaylistPlay(msg->wParam(), msg->lParam()));
        return true;
    }
    if (message == WM_VIDEOEND) {
        OnVideoEnd();
        return true;
    }
    if (message == commandMessage() && static_cast<MessageEvent*>(e)->wParam() == ID_PLAY_PAUSE) {
        OnPlayPause();
        return true;
    }
    return QDialog::event(e);
}

void COrvaneDlg::done(int r)
{
    QDialog::done(r);
    if (!m_bWindow)
        return;
    // The window is gone: nothing more is drawn, its timer and the end-of-file workers end,
    // and the play list it owns goes with it.
    m_bWindow = 0;
    qApp->removeEventFilter(this);
    m_face.detach();
    KillTimer(PLAY_TIMER);
    m_endWorkers.EndAll();
    m_dlgPlayList.hide();
}

BOOL COrvaneDlg::DestroyWindow()
{
    if (!m_bWindow)
        return 0;
    done(IDCANCEL);
    return 1;
}

void COrvaneDlg::resizeEvent(QResizeEvent*)
{
    OnSize(width(), height());
}

void COrvaneDlg::moveEvent(QMoveEvent*)
{
    // The play list follows every move of the window, by the system's move or by hand.
    if (m_dlgPlayList.parentWidget() == this) {
        QRect rcWindow = frameGeometry();
        OnMoving(rcWindow);
    }
}

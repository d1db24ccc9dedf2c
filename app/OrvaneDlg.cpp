// The main player window: start-up, shape, docking of the play list, keys, painting, tool
// tips, and the commands of the skin areas.
#include "OrvaneDlg.h"

#include "controls/TransparentHelper.h"
#include "platform/ByteString.h"
#include "platform/Message.h"
#include "platform/System.h"
#include "platform/Trace.h"
#include "platform/Window.h"
#include "res/Resources.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cstring>

using namespace orvane::platform;

PlayGlobals g_PlayGlobals;

namespace {

// Template 102 is 386 x 346 dialog units: 579 x 519 pixels until the skin sizes the window.
constexpr int kTemplateHeight = 519;

constexpr AreaInfo area(int flag, const char* name, int index)
{
    AreaInfo info{flag, {}, skin::kAreas[index].x, skin::kAreas[index].y, skin::kAreas[index].w,
                  skin::kAreas[index].h};
    for (int i = 0; name[i]; ++i)
        info.name[i] = name[i];
    return info;
}

// Flags and rectangles are the same in both languages; only the names differ.
#define ORVANE_AREAS(N0, N1, N2, N3, N4, N5, N6, N7, N8, N9, N10, N11, N12, N13, N14, N15, N16, \
                     N17, N18, N19, N20, N21, N22)                                             \
    {area(1, N0, 0),   area(1, N1, 1),   area(1, N2, 2),   area(1, N3, 3),   area(1, N4, 4),   \
     area(1, N5, 5),   area(1, N6, 6),   area(1, N7, 7),   area(1, N8, 8),   area(1, N9, 9),   \
     area(1, N10, 10), area(1, N11, 11), area(1, N12, 12), area(1, N13, 13), area(0, N14, 14), \
     area(0, N15, 15), area(0, N16, 16), area(0, N17, 17), area(0, N18, 18), area(0, N19, 19), \
     area(0, N20, 20), area(0, N21, 21), area(1, N22, 22)}

constexpr AreaInfo kEnglishAreas[kAreaCount] = ORVANE_AREAS(
    "Full", "Minisize", "Quit", "Slow", "Stop", "Pause", "Play", "Fast", "Open", "Volume Down",
    "Volume Up", "Sound", "Snapshot", "Repeat", "File Information", "Time display box",
    "Bit-rate display box", "Frequency display box", "Repeat Play Display Box",
    "Random Display Box", "Stereo display box", "Spectrum display box", "progress bar");

} // namespace

AreaInfo g_AreaInfo[kAreaCount] = ORVANE_AREAS(
    "全屏", "最小化", "退出", "慢放", "停止", "暂停", "播放", "快进", "打开播放列表", "减小音量",
    "增加音量", "静音", "抓图", "重复播放", "文件信息", "时间显示框", "比特率显示框", "频率显示框",
    "重复播放显示框", "随机显示框", "立体声显示框", "频谱显示框", "进度条");

#undef ORVANE_AREAS

void SelectAreaLanguage(int nLangId)
{
    g_PlayGlobals.bChinese = nLangId == kLangChinesePrc ? 1 : 0;
    if (g_PlayGlobals.bChinese)
        return;
    std::memset(g_AreaInfo, 0, sizeof g_AreaInfo);
    std::memcpy(g_AreaInfo, kEnglishAreas, sizeof g_AreaInfo);
}

std::string TitleText(const char* szFile)
{
    const std::string path(szFile);
    if (path.size() <= 50)
        return path;
    // The head ends before, the tail starts after, a character that straddles the cut.
    const std::size_t headEnd = orvane::platform::utf8CutLength(path.data(), path.size(), 15);
    std::size_t tailStart = path.size() - 35;
    while (tailStart < path.size() && orvane::platform::isUtf8Continuation(path[tailStart]))
        ++tailStart;
    return path.substr(0, headEnd) + "..." + path.substr(tailStart);
}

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
    m_hEndEvent = std::make_unique<AutoResetEvent>();
    m_hEndEvent->reset();
}

COrvaneDlg::~COrvaneDlg()
{
    if (m_bWindow)
        qApp->removeEventFilter(this);
    delete m_pBmpNormal;
    delete m_pBmpDown;
    delete m_pBmpState;
    m_hEndEvent.reset();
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
            m_ToolTip.AddTool(this, QString::fromUtf8(a.name), QRect(a.x, a.y, a.w, a.h), i + 1);
    }

    RedrawWindow();

    m_sliderVolume.SetRange(0, 65535);
    m_sliderVolume.SetPos(32767);
    m_sliderPos.SetRange(0, 100);
    m_sliderPos.SetPos(0);
    ConnectPlaybackControls();

    m_dlgPlayList.Create(IDD_PLAYLIST, this);
    m_dlgPlayList.setGeometry(PlayListDockRect(QRect(mapToGlobal(QPoint(0, 0)), size())));
    m_dlgPlayList.show();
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
    if (m_ToolTip.RelayEvent(receiver, pMsg))
        return true;
    if (pMsg->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(pMsg)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_F1:
            return true;
        default:
            break;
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
    // The window is gone: nothing more is drawn, and the play list it owns goes with it.
    m_bWindow = 0;
    qApp->removeEventFilter(this);
    m_face.detach();
    m_dlgPlayList.hide();
}

BOOL COrvaneDlg::DestroyWindow()
{
    if (!m_bWindow)
        return 0;
    done(IDCANCEL);
    return 1;
}

void COrvaneDlg::paintEvent(QPaintEvent* e)
{
    m_face.paintEvent(e, [this] { OnPaint(); });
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

void COrvaneDlg::DrawAreaLook(CBmpSize* pBmp, int nArea)
{
    const AreaInfo& a = g_AreaInfo[nArea];
    pBmp->Draw(0, m_face, m_rcArea.x(), m_rcArea.y(), a.w, a.h, m_rcArea.x(), m_rcArea.y());
}

void COrvaneDlg::DrawMutedLook()
{
    const skin::Rect& rc = skin::kAreas[11];
    m_pBmpState->Draw(0, m_face, rc.x, rc.y, rc.w, rc.h, rc.x, rc.y);
}

void COrvaneDlg::DrawTitle()
{
    const skin::Rect& box = skin::kAreas[14];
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

void COrvaneDlg::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A move by hand keeps the point of the press under the cursor.
    m_ptMoveOffset = e->globalPosition().toPoint() - pos();
    m_bMoving = m_bManualMove = false;
    OnLButtonDown(e->position().toPoint());
}

void COrvaneDlg::mouseReleaseEvent(QMouseEvent* e)
{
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
    if (m_bManualMove)
        move(e->globalPosition().toPoint() - m_ptMoveOffset);
    if (m_bMoving)
        return;
    OnMouseMove(e->buttons() & Qt::LeftButton ? MK_LBUTTON : 0);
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
    if (m_iCurAreaIdx == -1 || m_iCurAreaIdx == 9 || m_iCurAreaIdx == 10 || m_iCurAreaIdx == 22)
        releaseMouse();
    else
        DrawAreaLook(m_pBmpDown, m_iCurAreaIdx);
}

void COrvaneDlg::OnLButtonUp(const QPoint& point)
{
    releaseMouse();
    trace("m_iCurAreaIdx:%d\r\n", m_iCurAreaIdx);
    const int nArea = m_iCurAreaIdx;
    if (nArea == -1 || nArea == 9 || nArea == 10 || nArea == 22)
        return;
    DrawAreaLook(m_bPause ? m_pBmpState : m_pBmpNormal, nArea);
    if (m_rcArea.contains(point) && g_AreaInfo[nArea].flag != 0)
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
    case 1:
        showMinimized();
        break;
    case 2:
        OnQuit();
        break;
    case 4:
        OnStop();
        break;
    case 5:
        sendCommand(this, ID_PLAY_PAUSE);
        break;
    case 8:
        OnTogglePlayList();
        break;
    case 11:
        OnSound();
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

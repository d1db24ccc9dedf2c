// The playback operations of the main window: open, play, pause, resume, stop and quit, sound
// and volume, seeking, files dropped on the window and play requests from the play list.
#include "OrvaneDlg.h"

#include "platform/ByteString.h"
#include "platform/Clock.h"
#include "playback/EngineApi.h"
#include "playlist/RecordingFolder.h"
#include "res/resource.h"
#include "review/ChannelGrid.h"
#include "review/ReviewWindow.h"
#include "catalogue/Catalogue.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>

#include <functional>

namespace {

constexpr int kOpenPollMs = 1000;
constexpr int kPauseSettleMs = 100; // lets the pause look show before the picture holds
constexpr int kOpenFailedMs = 2000; // a failed file's message stands this long before the next

// A trackbar's own keys: they move the thumb; letting one go seeks, as a mouse release does.
bool IsSliderKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

// NM_RELEASEDCAPTURE of a trackbar: the left button let go after a press on it, whether it
// dragged the thumb or clicked the channel, or one of its keys let go. The wheel has no
// letting go: it counts as let go once it has stood still a moment, so that a wheel over
// the seek bar seeks and polling, which its moves stopped, starts again.
class ReleasedCaptureFilter : public QObject {
public:
    ReleasedCaptureFilter(QObject* parent, std::function<void()> onRelease)
        : QObject(parent), m_onRelease(std::move(onRelease))
    {
    }

protected:
    // A disabled trackbar takes no mouse input, so it sends no notification either; Qt still
    // shows a disabled widget's mouse events to its filters.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        const bool mouse = e->type() == QEvent::MouseButtonRelease &&
                           static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
        const bool key = e->type() == QEvent::KeyRelease &&
                         !static_cast<QKeyEvent*>(e)->isAutoRepeat() &&
                         IsSliderKey(static_cast<QKeyEvent*>(e)->key());
        if (!static_cast<QWidget*>(watched)->isEnabled())
            return false;
        if (mouse || key)
            m_onRelease();
        else if (e->type() == QEvent::Wheel)
            m_wheel.set(kWheelStill, kWheelStillMs);
        return false;
    }

private:
    static constexpr unsigned kWheelStill = 1;
    static constexpr int kWheelStillMs = 300;

    std::function<void()> m_onRelease;
    orvane::platform::TimerTable m_wheel{this, [this](unsigned) {
                                             m_wheel.kill(kWheelStill);
                                             if (static_cast<QWidget*>(parent())->isEnabled())
                                                 m_onRelease();
                                         }};
};

} // namespace

// The sliders' notifications: moving one by the user is WM_HSCROLL, letting it go
// NM_RELEASEDCAPTURE.
void COrvaneDlg::ConnectPlaybackControls()
{
    for (CSliderCtrlEx* slider : {&m_sliderPos, &m_sliderVolume})
        connect(slider, &QAbstractSlider::actionTriggered, this,
                [this, slider] { OnHScroll(slider); });
    m_sliderPos.installEventFilter(
        new ReleasedCaptureFilter(&m_sliderPos, [this] { OnReleasedCapturePos(); }));
    m_sliderVolume.installEventFilter(
        new ReleasedCaptureFilter(&m_sliderVolume, [this] { OnReleasedCaptureVolume(); }));
}

// The window the picture shows in: the full-screen one while it is up, so that a resume by
// key there goes on in it.
QN_WINDOW COrvaneDlg::VideoWindow()
{
    return qn::toWindow(&ShownSurface());
}

VideoSurface& COrvaneDlg::ShownSurface()
{
    return m_pFullVideo ? *m_pFullVideo : m_wndVideo;
}

QString COrvaneDlg::OpenFailureReason() const
{
    const bool chinese = g_PlayGlobals.bChinese != 0;
    const auto say = [chinese](const char* zh, const char* en) {
        return chinese ? QString::fromUtf8(zh) : QString::fromUtf8(en);
    };
    if (m_bFileCut)
        return say("路径太长，无法打开", "The path is too long to open.");
    const QFileInfo file(QFile::decodeName(m_szFile));
    if (!file.exists())
        return say("文件不存在", "The file does not exist.");
    if (file.isDir())
        return say("这是一个文件夹，不是录像文件", "This is a folder, not a recording.");
    if (!file.isReadable())
        return say("没有读取该文件的权限", "The file may not be read (no permission).");
    if (file.size() == 0)
        return say("文件是空的", "The file is empty.");
    return say("无法播放：格式不支持或文件已损坏",
               "This is not a recording the player can play: its format is not supported, or it is damaged.");
}

void COrvaneDlg::ShowOpenResult()
{
    if (g_PlayGlobals.lPort != 0) {
        ShownSurface().ShowMessage(QString());
        m_dlgPlayList.SetPlayingFailure(QString());
        return;
    }
    // The Play button at start-up opens nothing: there is nothing to say.
    if (!m_szFile[0])
        return;
    const QString reason = OpenFailureReason();
    const QByteArray path(m_szFile);
    ShownSurface().ShowMessage(QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)) +
                               QStringLiteral("\n\n") + reason);
    m_dlgPlayList.SetPlayingFailure(reason);
    SetTimer(OPEN_FAILED_TIMER, kOpenFailedMs);
}

// A path longer than m_szFile keeps its safely cut start for the title, but is never opened:
// the cut start may well name another file.
void COrvaneDlg::SetCurrentFile(const char* szPath)
{
    m_bFileCut = orvane::platform::copyBytes(m_szFile, sizeof m_szFile, szPath) ? 0 : 1;
}

void COrvaneDlg::SetTimer(unsigned nIDEvent, int nElapse)
{
    m_timers.set(nIDEvent, nElapse);
}

void COrvaneDlg::KillTimer(unsigned nIDEvent)
{
    m_timers.kill(nIDEvent);
}

// A raw recording the review's catalogue holds unchanged opens with the index kept there: the
// open review window's catalogue, else the catalogue file the review opens (never made here;
// a server only through an open review window, so that opening a file waits on no network).
void COrvaneDlg::OfferCataloguedIndex()
{
    const std::string file = m_szFile;
    if (m_pReview) {
        offerStoredIndex(m_pReview->catalogue(), g_Engine, file);
        return;
    }
    const QString given = reviewCatalogue({});
    const std::string db = given.isEmpty() ? orvane::catalogue::defaultPath() : given.toStdString();
    if (!QFileInfo(QString::fromStdString(db)).isFile())
        return;
    try {
        orvane::catalogue::Catalogue catalogue(db);
        offerStoredIndex(catalogue, g_Engine, file);
    } catch (const std::exception&) {
        // Not readable: the file is scanned as it opens.
    }
}

void COrvaneDlg::OnPlayPause()
{
    m_sliderPos.setEnabled(true);
    int& lPort = g_PlayGlobals.lPort;
    if (lPort == 0) {
        m_nSpeed = 0;
        ResetSpeedTips();
        m_zoom.PanEnd(); // the engine's zoom starts at 1x with every open
        if (!m_bFileCut)
            OfferCataloguedIndex();
        if (!m_bFileCut && g_Engine.OpenFile(m_playPort.number(), m_szFile) > 0)
            lPort = m_playPort.number();
        ShowOpenResult();
        g_Engine.Play(lPort, VideoWindow());
        g_Engine.OpenSound(lPort);
        // The sound was just opened, so the speaker must not show the mute look.
        m_bSound = 1;
        SetTimer(PLAY_TIMER, kOpenPollMs);
        m_hEndEvent->reset();
        m_bPause = 0;
        RedrawWindow();
    } else if (!m_bPause) {
        m_bPause = 1;
        RedrawWindow();
        orvane::platform::sleepMs(kPauseSettleMs);
        g_Engine.Pause(lPort);
        m_nSpeed = 0;
        ResetSpeedTips();
    } else {
        m_bPause = 0;
        RedrawWindow();
        g_Engine.Play(lPort, VideoWindow());
        g_Engine.OpenSound(lPort);
        m_bSound = 1;
        m_nSpeed = 0;
        ResetSpeedTips();
    }
}

void COrvaneDlg::CloseEngineFile()
{
    int& lPort = g_PlayGlobals.lPort;
    if (lPort != 0) {
        g_Engine.Stop(lPort);
        g_Engine.CloseFile(lPort);
    }
    lPort = 0;
}

void COrvaneDlg::OnStop()
{
    m_sliderPos.setEnabled(false);
    CloseEngineFile();
    m_bSound = 1;
    RedrawWindow();
    KillTimer(PLAY_TIMER);
    KillTimer(OPEN_FAILED_TIMER);
    m_hEndEvent->reset();
}

void COrvaneDlg::OnQuit()
{
    CloseEngineFile();
    DestroyWindow();
}

void COrvaneDlg::OnSound()
{
    const int lPort = g_PlayGlobals.lPort;
    if (!m_bSound) {
        m_bSound = 1;
        if (lPort != 0)
            g_Engine.OpenSound(lPort);
    } else {
        m_bSound = 0;
        if (lPort != 0)
            g_Engine.CloseSound(lPort);
    }
}

void COrvaneDlg::OnReleasedCaptureVolume()
{
    const int lPort = g_PlayGlobals.lPort;
    if (lPort == 0)
        return;
    if (!m_bSound) {
        m_bSound = 1;
        g_Engine.OpenSound(lPort);
        RedrawWindow();
    }
    g_Engine.SetVolume(lPort, m_sliderVolume.GetPos());
}

void COrvaneDlg::OnReleasedCapturePos()
{
    const float fraction = static_cast<float>(m_sliderPos.GetPos() / 100.0);
    const int lPort = g_PlayGlobals.lPort;
    if (lPort != 0)
        g_Engine.SetPlayPos(lPort, fraction);
    OnSeekMade();
}

// The engine plays at normal speed after every seek: the step counter and the tips follow,
// and polling takes the pace it has after a seek.
void COrvaneDlg::OnSeekMade()
{
    SetTimer(PLAY_TIMER, kSeekPollMs);
    m_nSpeed = 0;
    ResetSpeedTips();
    RedrawWindow();
}

// Only the seek bar stops polling: the volume slider leaves it running, so that a volume
// change does not hold back the end-of-file advance until the next seek or open.
void COrvaneDlg::OnHScroll(QSlider* pScrollBar)
{
    if (pScrollBar == &m_sliderPos)
        KillTimer(PLAY_TIMER);
}

// The paths are handed whole to the play list, which keeps paths of any length; only
// m_szFile is bounded (SetCurrentFile). A folder stands for the recordings inside it. The
// current entry stays: the list goes on after it, not after the dropped files.
void COrvaneDlg::OnDropFiles(const QList<QByteArray>& dropped)
{
    const QList<QByteArray> files = ExpandFolders(dropped);
    if (files.isEmpty())
        return;
    SetCurrentFile(files.front().constData());
    const int first = m_dlgPlayList.AddFile(files.front().constData());
    for (qsizetype i = 1; i < files.size(); ++i)
        m_dlgPlayList.AddFile(files[i].constData());
    m_dlgPlayList.SetPlayed(first);
    OnStop();
    OnPlayPause();
}

orvane::platform::LResult COrvaneDlg::OnPlaylistPlay(orvane::platform::WParam wParam,
                                                     orvane::platform::LParam)
{
    m_sliderPos.SetPos(0);
    SetCurrentFile(reinterpret_cast<const char*>(wParam));
    OnStop();
    OnPlayPause();
    return 0;
}

void COrvaneDlg::dragEnterEvent(QDragEnterEvent* e)
{
    if (!CDlgPlayList::DroppedFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void COrvaneDlg::dropEvent(QDropEvent* e)
{
    const QList<QByteArray> files = CDlgPlayList::DroppedFiles(e->mimeData());
    if (files.isEmpty())
        return;
    e->acceptProposedAction();
    OnDropFiles(files);
}

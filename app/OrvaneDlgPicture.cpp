// What the main window does with the picture: snapshots as BMP files, by the snapshot button
// into the Picture folder beside the program or by the right button into the home folder, and
// the full-screen view and zooming into the picture on the video panel.
#include "OrvaneDlg.h"

#include "platform/Clock.h"
#include "platform/System.h"
#include "playback/EngineApi.h"
#include "playback/FullWindows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QToolTip>

#include <cstdio>

std::string SnapshotName(const QDateTime& time, int nCount)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    char name[64];
    std::snprintf(name, sizeof name, "%4d%02d%02d_%02d%02d%02d_%d.bmp", date.year(), date.month(),
                  date.day(), clock.hour(), clock.minute(), clock.second(), nCount);
    return name;
}

namespace {

constexpr int kSnapshotTipMs = 2000; // how long the tip saying where a snapshot went stays

} // namespace

// The engine writes the picture; names of any length are built whole, since a cut name would
// write some other file. A tip over the panel says where it went, or that it did not.
void COrvaneDlg::SnapShotInto(const QString& folder)
{
    ++g_PlayGlobals.nSnapCount;
    const std::string name = SnapshotName(QDateTime::currentDateTime(), g_PlayGlobals.nSnapCount);
    const QByteArray path = QFile::encodeName(folder) + '/' + QByteArray::fromStdString(name);
    const bool written = g_Engine.SnapShot(g_PlayGlobals.lPort, path.constData()) != 0;
    const bool chinese = g_PlayGlobals.bChinese != 0;
    const QString said = written ? (chinese ? QStringLiteral("抓图已保存：") : QStringLiteral("Snapshot saved: "))
                                 : (chinese ? QStringLiteral("抓图未能保存：") : QStringLiteral("Snapshot not saved: "));
    QToolTip::showText(m_wndVideo.mapToGlobal(QPoint(8, 8)), said + QFile::decodeName(path), &m_wndVideo, {},
                       orvane::platform::scaledMs(kSnapshotTipMs));
}

void COrvaneDlg::TakeSnapshot()
{
    if (g_PlayGlobals.lPort == 0)
        return;
    const QString folder = orvane::platform::programFolder() + QStringLiteral("/Picture");
    // Also the folder above, where the program's own folder cannot take it.
    QDir().mkpath(folder);
    SnapShotInto(folder);
}

void COrvaneDlg::OnRButtonDown(const QPoint&)
{
    if (g_PlayGlobals.lPort != 0)
        SnapShotInto(QDir::homePath());
}

void COrvaneDlg::OnFullScreen()
{
    if (g_PlayGlobals.lPort == 0)
        return;
    // A paused file stays paused there, and the engine's speed starts from normal again with
    // that pause: the counter follows, so that the tips name the speed the engine keeps.
    if (m_bPause) {
        m_nSpeed = 0;
        ResetSpeedTips();
    }
    CFullWindows dlg(this);
    dlg.m_lPort = g_PlayGlobals.lPort;
    dlg.m_bPaused = m_bPause != 0;
    // The player's keys work there too, but for the snapshot: full screen takes none.
    dlg.m_onKey = [this](const QKeyEvent& key) { return key.key() != Qt::Key_S && OnKey(key); };
    dlg.m_overlayText = [this] { return OverlayText(); };
    m_pFullVideo = &dlg.m_wndVideo;
    dlg.DoModal();
    m_pFullVideo = nullptr;
    // The picture comes back to the panel in the state it had: a paused file stays paused
    // (playing into another window resumes it, so it is paused again).
    const int lPort = g_PlayGlobals.lPort;
    g_Engine.Play(lPort, VideoWindow());
    if (m_bPause && lPort != 0) {
        g_Engine.Pause(lPort);
        m_nSpeed = 0;
        ResetSpeedTips();
    }
    // A file that failed meanwhile says so on the panel too.
    m_wndVideo.ShowMessage(dlg.m_wndVideo.Message());
    RedrawWindow();
}

// Zoom into the picture on the video panel (PictureZoom).
void COrvaneDlg::OnVideoWheel(const QPoint& point, int nDelta)
{
    m_zoom.Wheel(g_PlayGlobals.lPort, m_wndVideo.size(), point, nDelta);
}

void COrvaneDlg::OnVideoMButtonDown(const QPoint& point)
{
    m_zoom.PanStart(g_PlayGlobals.lPort, m_wndVideo.size(), point);
}

void COrvaneDlg::OnVideoMButtonDrag(const QPoint& point)
{
    m_zoom.PanDrag(g_PlayGlobals.lPort, m_wndVideo.size(), point);
}

void COrvaneDlg::OnVideoMButtonUp()
{
    m_zoom.PanEnd();
}

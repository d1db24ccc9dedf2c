// What the main window does with the picture: snapshots as BMP files, by the snapshot button
// into the Picture folder beside the program or by the right button into the home folder, and
// the full-screen view and zooming into the picture on the video panel.
#include "OrvaneDlg.h"

#include "platform/System.h"
#include "playback/EngineApi.h"
#include "playback/FullWindows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QKeyEvent>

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

// The engine writes the picture; names of any length are built whole, since a cut name would
// write some other file.
void COrvaneDlg::SnapShotInto(const QString& folder)
{
    ++g_PlayGlobals.nSnapCount;
    const std::string name = SnapshotName(QDateTime::currentDateTime(), g_PlayGlobals.nSnapCount);
    const QByteArray path = QFile::encodeName(folder) + '/' + QByteArray::fromStdString(name);
    g_Engine.SnapShot(g_PlayGlobals.lPort, path.constData());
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
    // Playing into the full-screen window resumes a paused file at normal speed: the counter
    // follows, so that the tips name the speed the engine plays at.
    if (m_bPause) {
        m_nSpeed = 0;
        ResetSpeedTips();
    }
    CFullWindows dlg(this);
    dlg.m_lPort = g_PlayGlobals.lPort;
    // The player's keys work there too, but for the snapshot: full screen takes none.
    dlg.m_onKey = [this](const QKeyEvent& key) { return key.key() != Qt::Key_S && OnKey(key); };
    m_pFullVideo = &dlg.m_wndVideo;
    dlg.DoModal();
    m_pFullVideo = nullptr;
    g_Engine.Play(g_PlayGlobals.lPort, VideoWindow());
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

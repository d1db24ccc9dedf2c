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

#include <cmath>
#include <cstdio>

namespace {

constexpr double kZoomNotch = 1.25;
constexpr int kWheelNotch = 120; // angleDelta of one notch

} // namespace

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
    dlg.DoModal();
    g_Engine.Play(g_PlayGlobals.lPort, VideoWindow());
    RedrawWindow();
}

// The wheel zooms the picture around the cursor, by 1.25 a notch; the engine keeps the zoom,
// clamps it to 1..8 and resets it on every open.
void COrvaneDlg::OnVideoWheel(const QPoint& point, int nDelta)
{
    const int lPort = g_PlayGlobals.lPort;
    const QSize panel = m_wndVideo.size();
    if (lPort == 0 || nDelta == 0 || panel.isEmpty())
        return;
    g_Engine.ZoomAt(lPort, double(point.x()) / panel.width(), double(point.y()) / panel.height(),
                    std::pow(kZoomNotch, nDelta / double(kWheelNotch)));
}

void COrvaneDlg::OnVideoMButtonDown(const QPoint& point)
{
    m_bPanning = g_PlayGlobals.lPort != 0 && m_wndVideo.rect().contains(point);
    m_ptPanFrom = point;
}

// The picture follows the mouse: the drag's movement as fractions of the panel.
void COrvaneDlg::OnVideoMButtonDrag(const QPoint& point)
{
    const QSize panel = m_wndVideo.size();
    if (!m_bPanning || g_PlayGlobals.lPort == 0 || panel.isEmpty())
        return;
    const QPoint moved = point - m_ptPanFrom;
    m_ptPanFrom = point;
    if (!moved.isNull())
        g_Engine.PanBy(g_PlayGlobals.lPort, double(moved.x()) / panel.width(),
                       double(moved.y()) / panel.height());
}

void COrvaneDlg::OnVideoMButtonUp()
{
    m_bPanning = false;
}

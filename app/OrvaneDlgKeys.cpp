// The player's keys: each runs its button's command through the button's own release, so the
// state, the tool tips and the looks change exactly as a click changes them; `,` and `.` step
// one picture while paused; J plays backwards; Left/Right seek 5 s and Up/Down a minute; V opens the review. A slider with the focus
// keeps its own keys (arrows, Page Up/Down, Home/End); Enter, Escape and F1 stay inert
// (PreTranslateMessage).
#include "OrvaneDlg.h"

#include "playback/EngineApi.h"
#include "res/resource.h"

#include <QFile>
#include <QKeyEvent>

#include <algorithm>

namespace {

struct KeyArea {
    int key;
    int nArea;
};

struct KeySeek {
    int key;
    double seconds;
};

constexpr KeySeek kKeySeeks[] = {
    {Qt::Key_Left, -5}, {Qt::Key_Right, 5}, {Qt::Key_Down, -60}, {Qt::Key_Up, 60}};

constexpr KeyArea kKeyAreas[] = {
    {Qt::Key_Space, kAreaPause},    {Qt::Key_S, kAreaSnapshot},      {Qt::Key_F, kAreaFull},
    {Qt::Key_M, kAreaSound},        {Qt::Key_BracketLeft, kAreaSlow}, {Qt::Key_BracketRight, kAreaFast},
};

} // namespace

bool COrvaneDlg::OnKey(const QKeyEvent& key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Held down, only the picture steps repeat: a held button runs its command once.
    if (key.key() == Qt::Key_Period) {
        OnStepForward();
        return true;
    }
    if (key.key() == Qt::Key_Comma) {
        OnStepBack();
        return true;
    }
    if (key.key() == Qt::Key_V) {
        if (!key.isAutoRepeat())
            OnOpenReview();
        return true;
    }
    if (key.key() == Qt::Key_J) {
        if (!key.isAutoRepeat())
            OnPlayBackward();
        return true;
    }
    for (const KeySeek& seek : kKeySeeks)
        if (seek.key == key.key()) {
            SeekBy(seek.seconds);
            return true;
        }
    for (const KeyArea& bound : kKeyAreas)
        if (bound.key == key.key()) {
            if (!key.isAutoRepeat())
                ReleaseArea(bound.nArea, true);
            return true;
        }
    return false;
}

// Exactly that far in media time from the picture on screen, or from the target of a seek
// still on its way (keys pressed faster than pictures come add up), through the engine's
// seek to a time; the seek bar shows the new place at once.
void COrvaneDlg::SeekBy(double seconds)
{
    const int lPort = g_PlayGlobals.lPort;
    const double duration = lPort != 0 ? g_Engine.DurationSeconds(lPort) : 0;
    double now = 0;
    if (duration <= 0 || !g_Engine.PlayTime(lPort, now))
        return;
    const double to = std::clamp(now + seconds, 0.0, duration);
    if (!g_Engine.SeekTo(lPort, to))
        return;
    m_sliderPos.SetPos(static_cast<int>(to / duration * 100.0));
    OnSeekMade();
}

QString COrvaneDlg::OverlayText() const
{
    const int lPort = g_PlayGlobals.lPort;
    const QByteArray path(m_szFile);
    QStringList lines{QFile::decodeName(path.mid(path.lastIndexOf('/') + 1))};
    if (lPort == 0)
        return lines.front();
    lines << SeekTipText(g_Engine.GetPlayPos(lPort));
    const bool chinese = g_PlayGlobals.bChinese != 0;
    // m_nSpeed counts the engine's steps: each halves or doubles the speed; backwards it is
    // below zero.
    qn::PortStats stats;
    const QString sign = g_Engine.PortStats(lPort, stats) && stats.backward ? QStringLiteral("-") : QString();
    const QString speed = sign + (m_nSpeed < 0 ? QStringLiteral("1/%1x").arg(1 << -m_nSpeed)
                                               : QStringLiteral("%1x").arg(1 << m_nSpeed));
    // A zoom by 1 asks the engine for the zoom without changing it.
    const double zoom = g_Engine.ZoomAt(lPort, 0.5, 0.5, 1.0);
    lines << (chinese ? QStringLiteral("速度 %1    缩放 %2x") : QStringLiteral("Speed %1    Zoom %2x"))
                 .arg(speed)
                 .arg(zoom, 0, 'f', 1);
    return lines.join(QLatin1Char('\n'));
}

// As play does, the pause button shows playing and the speed steps start again from normal;
// Space pauses, and plays forwards again.
void COrvaneDlg::OnPlayBackward()
{
    const int lPort = g_PlayGlobals.lPort;
    if (lPort == 0 || !g_Engine.PlayBackward(lPort, VideoWindow()))
        return;
    m_bPause = 0;
    RedrawWindow();
    m_nSpeed = 0;
    ResetSpeedTips();
}

void COrvaneDlg::OnStepForward()
{
    StepPicture(g_Engine.StepForward);
}

void COrvaneDlg::OnStepBack()
{
    StepPicture(g_Engine.StepBack);
}

// Steps run only on a paused file; the seek bar then shows the new position at once instead
// of at the next poll.
void COrvaneDlg::StepPicture(bool (*step)(int port))
{
    const int lPort = g_PlayGlobals.lPort;
    if (lPort == 0 || !m_bPause)
        return;
    if (step(lPort))
        MoveSeekBarToPlayPos();
}

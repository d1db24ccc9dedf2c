// The slow and fast buttons: each press sends the engine one speed step and closes the sound;
// m_nSpeed only follows the engine's cycle (-1..-4 slow, 1..4 fast, 0 normal) to name the
// current step in the two buttons' tool tips.
#include "OrvaneDlg.h"

#include "playback/EngineApi.h"

#include <cstdlib>

namespace {

constexpr int kSteps = 4;

// The tip of the slow or fast button at a step of its own direction (1..4), or its plain name
// at 0.
QString SpeedTipText(int nArea, int nStep)
{
    const bool chinese = g_PlayGlobals.bChinese != 0;
    const bool slow = nArea == kAreaSlow;
    const QString name = chinese ? (slow ? QStringLiteral("慢放") : QStringLiteral("快进"))
                                 : (slow ? QStringLiteral("Slow") : QStringLiteral("Fast"));
    if (nStep == 0)
        return name;
    return chinese ? name + QStringLiteral("%1倍速").arg(nStep)
                   : name + QStringLiteral(" *%1").arg(nStep);
}

} // namespace

void COrvaneDlg::SetSpeedTip(int nArea, int nStep)
{
    m_ToolTip.UpdateTipText(SpeedTipText(nArea, nStep), this, AreaToolId(nArea));
}

void COrvaneDlg::ResetSpeedTips()
{
    SetSpeedTip(kAreaSlow, 0);
    SetSpeedTip(kAreaFast, 0);
}

void COrvaneDlg::OnSlow()
{
    StepSpeed(-1);
}

void COrvaneDlg::OnFast()
{
    StepSpeed(1);
}

// One press of the slow (nDirection -1) or fast (+1) button. The first press in the other
// direction starts at its step 1 and gives the other button back its plain name; the step
// after the fourth is the first.
void COrvaneDlg::StepSpeed(int nDirection)
{
    const int lPort = g_PlayGlobals.lPort;
    if (lPort == 0)
        return;
    m_bSound = 0;
    g_Engine.CloseSound(lPort);
    nDirection < 0 ? g_Engine.Slow(lPort) : g_Engine.Fast(lPort);
    const int nArea = nDirection < 0 ? kAreaSlow : kAreaFast;
    if (m_nSpeed * nDirection < 0 || std::abs(m_nSpeed) > kSteps) {
        SetSpeedTip(nDirection < 0 ? kAreaFast : kAreaSlow, 0);
        m_nSpeed = 0;
    }
    m_nSpeed += nDirection;
    if (std::abs(m_nSpeed) > kSteps)
        m_nSpeed = nDirection;
    SetSpeedTip(nArea, std::abs(m_nSpeed));
}

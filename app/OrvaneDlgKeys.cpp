// The player's keys: each runs its button's command through the button's own release, so the
// state, the tool tips and the looks change exactly as a click changes them; `,` and `.` step
// one picture while paused. The sliders keep their own keys (arrows, Page Up/Down, Home/End);
// Enter, Escape and F1 stay inert (PreTranslateMessage).
#include "OrvaneDlg.h"

#include "playback/EngineApi.h"

#include <QKeyEvent>

namespace {

struct KeyArea {
    int key;
    int nArea;
};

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
    for (const KeyArea& bound : kKeyAreas)
        if (bound.key == key.key()) {
            if (!key.isAutoRepeat())
                ReleaseArea(bound.nArea, true);
            return true;
        }
    return false;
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

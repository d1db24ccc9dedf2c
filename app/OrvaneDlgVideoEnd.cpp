// Progress polling and end of file: the PLAY_TIMER tick moves the seek bar and sets the end
// event when the position stands still; WM_VIDEOEND starts a worker that advances the play list.
#include "OrvaneDlg.h"

#include "platform/Trace.h"
#include "playback/EngineApi.h"
#include "res/resource.h"

using orvane::platform::trace;

namespace {

// More unchanged ticks than this and the position counts as standing still.
constexpr int kStallTicks = 7;

} // namespace

void COrvaneDlg::OnTimer(unsigned nIDEvent)
{
    // A file that did not open: after its message has stood a while, the list goes on.
    if (nIDEvent == OPEN_FAILED_TIMER) {
        KillTimer(OPEN_FAILED_TIMER);
        m_dlgPlayList.PlayNext();
        return;
    }
    if (nIDEvent != PLAY_TIMER)
        return;
    trace("PLAY_TIMER!!!!!!!!!!!!!!!11\r\n");
    const int lPort = g_PlayGlobals.lPort;
    if (lPort == 0)
        return;
    const int pos = MoveSeekBarToPlayPos();
    if (pos != g_PlayGlobals.nLastPos) {
        g_PlayGlobals.nLastPos = pos;
        g_PlayGlobals.nStallTicks = 0;
        m_hEndEvent->reset();
    } else {
        ++g_PlayGlobals.nStallTicks;
        trace("!!!!!!!!!!!!!n:%d\r\n", g_PlayGlobals.nStallTicks);
        if (g_PlayGlobals.nStallTicks > kStallTicks)
            m_hEndEvent->set();
    }
}

// The seek bar to the engine's position of the open file; returns the bar's position.
int COrvaneDlg::MoveSeekBarToPlayPos()
{
    const int pos = static_cast<int>(g_Engine.GetPlayPos(g_PlayGlobals.lPort) * 100.0);
    m_sliderPos.SetPos(pos);
    return pos;
}

void COrvaneDlg::OnVideoEnd()
{
    trace("OnVideoEnd!!!!!!!!!!!!!!!!!!!!!!!\r\n");
    m_endWorkers.Start();
}

VideoEndActions COrvaneDlg::EndOfFileActions()
{
    return {
        [this] { KillTimer(PLAY_TIMER); },
        [this] { m_sliderPos.SetPos(100); },
        [this] { m_dlgPlayList.PlayNext(); },
    };
}

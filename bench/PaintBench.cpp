// Painting the player's face: one full OnPaint of the 579 x 478 face (picture, muted speaker,
// title), the same through Qt's repaint onto the window, and a press/release redraw of a skin
// button.
#include "app/OrvaneDlg.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

// A shown main window playing a long path, with the sound off.
struct Player {
    COrvaneDlg dlg;
    Player()
    {
        dlg.Create();
        std::strcpy(dlg.m_szFile, "/home/user/recordings/2009-07-02/channel 03/20090702_081500_ch03.264");
        dlg.m_bSound = 0;
        QCoreApplication::processEvents();
    }
    ~Player() { dlg.DestroyWindow(); }
};

} // namespace

static void BM_OnPaint_WholeFace(benchmark::State& state)
{
    Player player;
    for (auto _ : state) {
        player.dlg.Face().invalidate();
        player.dlg.OnPaint();
    }
    benchmark::DoNotOptimize(player.dlg.Face().image().constBits());
}
BENCHMARK(BM_OnPaint_WholeFace)->Unit(benchmark::kMicrosecond);

static void BM_RedrawWindow_WholeFaceOnScreen(benchmark::State& state)
{
    Player player;
    for (auto _ : state)
        player.dlg.RedrawWindow();
}
BENCHMARK(BM_RedrawWindow_WholeFaceOnScreen)->Unit(benchmark::kMicrosecond);

static void BM_PressRelease_SlowButton(benchmark::State& state)
{
    Player player;
    const AreaInfo& slow = g_AreaInfo[3]; // a button whose command runs nothing yet
    const QPoint at(slow.x + slow.w / 2, slow.y + slow.h / 2);
    for (auto _ : state) {
        player.dlg.OnLButtonDown(at);
        player.dlg.OnLButtonUp(at);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PressRelease_SlowButton)->Unit(benchmark::kMicrosecond);

// The player window's skin work: the window shape from picture 129 (runs of non-key pixels
// against the literal one-XOR-per-key-pixel method), and start-up until the window shows.
#include "app/BmpSize.h"
#include "app/OrvaneDlg.h"
#include "res/resource.h"
#include "tests/support/PixelXorRegion.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

static void BM_CreateColorKeyRgn_Runs(benchmark::State& state)
{
    CBmpSize bmp(IDB_SKIN_NORMAL);
    for (auto _ : state)
        benchmark::DoNotOptimize(bmp.CreateColorKeyRgn());
    if (bmp.m_rgn != pixelXorRegion(bmp.m_bitmap))
        state.SkipWithError("the two methods disagree");
}
BENCHMARK(BM_CreateColorKeyRgn_Runs)->Unit(benchmark::kMicrosecond);

static void BM_CreateColorKeyRgn_PixelXor(benchmark::State& state)
{
    CBmpSize bmp(IDB_SKIN_NORMAL);
    for (auto _ : state)
        benchmark::DoNotOptimize(pixelXorRegion(bmp.m_bitmap));
}
BENCHMARK(BM_CreateColorKeyRgn_PixelXor)->Unit(benchmark::kMicrosecond);

// Construction (three skin pictures), creation and OnInitDialog up to the shown window with
// its play list, then its first paint.
static void BM_StartUpToShownWindow(benchmark::State& state)
{
    for (auto _ : state) {
        COrvaneDlg dlg;
        dlg.Create();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(dlg.isVisible());
        state.PauseTiming();
        dlg.DestroyWindow();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToShownWindow)->Unit(benchmark::kMillisecond);

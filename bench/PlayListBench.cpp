// The play list at 100,000 entries, on a shown window: adding them, sorting by each column,
// deleting a 50,000-entry selection (every other row, the most scattered one, and one block),
// and scrolling the list to its end with the rows painted there.
#include "playlist/DlgPlayList.h"

#include "res/resource.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

constexpr int kEntries = 100000;

// A shown play list with a stand-in owner, which takes the play requests.
struct PlayList {
    QWidget owner;
    CDlgPlayList dlg;
    PlayList()
    {
        owner.setGeometry(0, 0, 579, 478);
        owner.show();
        dlg.Create(IDD_PLAYLIST, &owner);
        dlg.setGeometry(579, 0, 289, 478);
        dlg.show();
        QCoreApplication::processEvents();
    }
};

// Paths in several folders with names in no order: "/rec/ch07/20090702_081500_41873.264".
std::vector<std::string> Paths(int count)
{
    std::mt19937 random(7);
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        paths.push_back("/rec/ch" + std::to_string(random() % 16) + "/20090702_" +
                        std::to_string(100000 + random() % 900000) + "_" + std::to_string(i) + ".264");
    return paths;
}

void Fill(CDlgPlayList& dlg, const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        dlg.AddFile(path.c_str());
    QCoreApplication::processEvents();
}

} // namespace

static void BM_AddFiles_100k(benchmark::State& state)
{
    const std::vector<std::string> paths = Paths(kEntries);
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<PlayList>();
        state.ResumeTiming();
        Fill(list->dlg, paths);
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddFiles_100k)->Unit(benchmark::kMillisecond);

// Every other row of the list selected.
void SelectEveryOther(PlayListModel& model)
{
    QItemSelection selection;
    for (int row = 0; row < model.GetCount(); row += 2)
        selection.select(model.index(row, 0), model.index(row, 1));
    model.selectionModel()->select(selection, QItemSelectionModel::Select);
}

// One header click: the sort and the repaint of the rows shown. Arg 0 is the column; arg 1
// set, half of the entries are selected and the selection follows them.
static void BM_SortByColumn_100k(benchmark::State& state)
{
    PlayList list;
    Fill(list.dlg, Paths(kEntries));
    const int column = static_cast<int>(state.range(0));
    if (state.range(1))
        SelectEveryOther(list.dlg.m_model);
    for (auto _ : state) {
        list.dlg.OnListColumnClick(column);
        list.dlg.m_listFiles.viewport()->repaint();
    }
}
BENCHMARK(BM_SortByColumn_100k)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

// The Delete key on 50,000 selected entries of 100,000: arg 2 selects every other row, arg 1
// the first half.
static void BM_DeleteSelection_50kOf100k(benchmark::State& state)
{
    const std::vector<std::string> paths = Paths(kEntries);
    const int step = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<PlayList>();
        Fill(list->dlg, paths);
        PlayListModel& model = list->dlg.m_model;
        if (step == 2)
            SelectEveryOther(model);
        else
            model.SelectRows(0, kEntries / 2);
        state.ResumeTiming();
        model.DeleteSelection();
        list->dlg.m_listFiles.viewport()->repaint();
        state.PauseTiming();
        if (model.GetCount() != kEntries / 2)
            state.SkipWithError("wrong count after the deletion");
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteSelection_50kOf100k)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_ScrollToEnd_100k(benchmark::State& state)
{
    PlayList list;
    Fill(list.dlg, Paths(kEntries));
    for (auto _ : state) {
        list.dlg.m_listFiles.scrollToTop();
        list.dlg.m_listFiles.viewport()->repaint();
        list.dlg.m_listFiles.scrollToBottom();
        list.dlg.m_listFiles.viewport()->repaint();
    }
}
BENCHMARK(BM_ScrollToEnd_100k)->Unit(benchmark::kMillisecond);

// The footage catalogue at scale: re-indexing 10,000 unchanged files, and the queries the
// review window makes, over a catalogue of 100,000 files (10 channels of 10,000 one-minute
// recordings, 30 keyframes each). The files exist (empty) so that indexing walks and stats
// them; a stand-in indexer gives their recorded times, so that no time goes to reading.
#include <QImage>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "catalogue/Catalogue.h"
#include "review/TimeLine.h"

namespace fs = std::filesystem;
namespace cat = orvane::catalogue;

namespace {

constexpr int kChannels = 10;
constexpr std::int64_t kFileMs = 60000;
constexpr int kKeyframes = 30;
const std::int64_t kStart = 1714554000000;  // 2024-05-01 09:00:00

// Makes `perChannel` empty files in each channel folder: ch01/ch01_000000.264 ...
void makeFiles(const fs::path& dir, int perChannel)
{
    for (int c = 1; c <= kChannels; ++c) {
        char folder[16];
        std::snprintf(folder, sizeof folder, "ch%02d", c);
        fs::create_directories(dir / folder);
        for (int i = 0; i < perChannel; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "ch%02d_%06d.264", c, i);
            if (!fs::exists(dir / folder / name))
                std::ofstream(dir / folder / name);
        }
    }
}

// What a one-minute recording's index would hold, from its number in its name.
qn::FileIndex standIn(const std::string& path)
{
    const int number = std::stoi(path.substr(path.size() - 10, 6));
    qn::FileIndex index;
    index.format = index.codec = "h264";
    index.width = 1920;
    index.height = 1080;
    index.fps = 25;
    index.seconds = 60;
    index.clock = qn::ClockKind::Recorder;
    index.startMs = kStart + number * kFileMs;
    index.endMs = index.startMs + kFileMs;
    index.segments.push_back({0, 1500, 0, 60, index.startMs, index.endMs});
    for (int k = 0; k < kKeyframes; ++k)
        index.keyframes.push_back({k * 100000LL, k * 2.0, index.startMs + k * 2000});
    return index;
}

struct Scene {
    fs::path dir;
    std::unique_ptr<cat::Catalogue> catalogue;
};

Scene& scene100k()
{
    static Scene s = [] {
        Scene s;
        s.dir = fs::temp_directory_path() / "orvane-bench-catalogue";
        makeFiles(s.dir / "export", 10000);
        fs::remove(s.dir / "catalogue.sqlite");
        s.catalogue = std::make_unique<cat::Catalogue>((s.dir / "catalogue.sqlite").string());
        cat::IndexOptions options;
        options.indexer = standIn;
        s.catalogue->indexer().index((s.dir / "export").string(), options);
        return s;
    }();
    return s;
}

void BM_ReindexUnchanged10000Files(benchmark::State& state)
{
    const fs::path dir = fs::temp_directory_path() / "orvane-bench-reindex";
    makeFiles(dir / "export", 1000);
    fs::remove(dir / "catalogue.sqlite");
    cat::Catalogue catalogue((dir / "catalogue.sqlite").string());
    cat::IndexOptions first;
    first.indexer = standIn;
    catalogue.indexer().index((dir / "export").string(), first);
    for (auto _ : state) {
        const cat::IndexReport r = catalogue.indexer().index((dir / "export").string());
        if (r.read != 0 || r.found != 10000)
            state.SkipWithError("an unchanged file was read again");
    }
}
BENCHMARK(BM_ReindexUnchanged10000Files)->Unit(benchmark::kMillisecond);

// The file and media seconds of a channel at a moment somewhere in its week of footage.
void BM_AtQuery100000Files(benchmark::State& state)
{
    cat::Catalogue& c = *scene100k().catalogue;
    std::mt19937_64 random(1);
    std::uniform_int_distribution<std::int64_t> moment(kStart, kStart + 10000 * kFileMs);
    for (auto _ : state) {
        const auto hit = c.footage().at("ch07", moment(random));
        benchmark::DoNotOptimize(hit);
        if (!hit)
            state.SkipWithError("no recording found");
    }
}
BENCHMARK(BM_AtQuery100000Files)->Unit(benchmark::kMicrosecond);

// What a repaint of the time line asks for: every channel's recordings and gaps over the
// visible hour.
void BM_TimelineQueries100000Files(benchmark::State& state)
{
    cat::Catalogue& c = *scene100k().catalogue;
    std::mt19937_64 random(2);
    std::uniform_int_distribution<std::int64_t> moment(kStart, kStart + 10000 * kFileMs);
    for (auto _ : state) {
        const std::int64_t from = moment(random), to = from + 3600000;
        std::size_t spans = 0;
        for (const std::string& channel : c.footage().channels()) {
            spans += c.footage().recordings(channel, from, to).size();
            spans += c.footage().gaps(channel, from, to).size();
        }
        benchmark::DoNotOptimize(spans);
    }
}
BENCHMARK(BM_TimelineQueries100000Files)->Unit(benchmark::kMillisecond);

// One repaint of the review window's time line, 1200 x 480, its ten lanes over an hour
// (activity strips asked for) or over a day.
void BM_TimeLineRepaint100000Files(benchmark::State& state)
{
    TimeLine line;
    line.setCatalogue(scene100k().catalogue.get());
    line.resize(1200, 480);
    line.setView(kStart + 3 * 86400000LL + 3600000, state.range(0));
    line.setCursor(line.viewFrom() + state.range(0) / 2);
    QImage image(line.size(), QImage::Format_RGB32);
    for (auto _ : state)
        line.render(&image);
}
BENCHMARK(BM_TimeLineRepaint100000Files)->Arg(3600000)->Arg(86400000)->Unit(benchmark::kMillisecond);

} // namespace

// The review window's hover preview: the keyframe picture of a 1080p25 raw recording (a
// keyframe every 2 s, as recorders write them), decoded and scaled to the preview's size, at
// the file's start, middle and end. The clip is made once, in the temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qnthumbnail.h"
#include "tests/support/NumberedClip.h"

namespace {

// As bench/make-clip.sh makes it: about 4 Mbit/s with light sensor-like noise.
const std::string& clip()
{
    static const std::string path = [] {
        const std::string out = (std::filesystem::temp_directory_path() / "orvane-bench-preview-1080p.264").string();
        if (!std::filesystem::exists(out))
            orvane::testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25,noise=alls=5:allf=t", "-t",
                                        "60", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-pix_fmt", "yuv420p",
                                        "-b:v", "4M", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-f", "h264",
                                        out});
        return out;
    }();
    return path;
}

void BM_PreviewPicture1080p(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    const std::string& file = clip();
    std::vector<std::uint8_t> bgra;
    for (auto _ : state)
        if (!qn::keyframePicture(file.c_str(), seconds, 192, 108, bgra))
            state.SkipWithError("no picture");
}
BENCHMARK(BM_PreviewPicture1080p)->Arg(0)->Arg(30)->Arg(59)->Unit(benchmark::kMillisecond);

} // namespace

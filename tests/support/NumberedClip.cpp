// The numbered clips: ffmpeg's geq filter draws each picture's bar code from its number.
#include "NumberedClip.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

namespace orvane::testing {

// Makes clips whose pictures show their number as light and dark bars, and reads that number back
// from pixels. The makers build an ffmpeg argument list and pass it to one function that forks,
// executes ffmpeg and waits for it. The argument pointers refer to the strings in the list, so the
// list must stay unchanged until the exec. A failed exec ends the child with 127, which the parent
// reports as false like any other nonzero exit. Writer and readers share the bar count, so both
// place the bars alike.
bool runFfmpeg(std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp("ffmpeg", argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool makeNumberedClip(const std::string& out, const NumberedClip& clip)
{
    // floor(X*16/W) is the bar under a pixel, and that bit of N + first picks 235 or 16. At width
    // 160, number 5 lights columns 0-9 and 20-29. Numbers repeat after 65535.
    const std::string source = "color=c=black:s=" + std::to_string(clip.width) + "x" + std::to_string(clip.height) +
                               ":r=" + std::to_string(clip.fps) + ",format=gray,geq=lum='if(mod(floor((N+" +
                               std::to_string(clip.first) + ")/pow(2,floor(X*" + std::to_string(kNumberBars) +
                               "/W))),2),235,16)'";
    const int gop = clip.keyframeEvery > 0 ? clip.keyframeEvery : clip.fps;
    std::vector<std::string> args = {"-f", "lavfi", "-i", source, "-frames:v", std::to_string(clip.pictures),
                                     "-c:v", "libx264", "-preset", "ultrafast", "-qp", std::to_string(clip.qp),
                                     "-pix_fmt", "yuv420p", "-bf", std::to_string(clip.bframes), "-g",
                                     std::to_string(gop)};
    if (!clip.created.empty())
        args.insert(args.end(), {"-metadata", "creation_time=" + clip.created});
    // The size test comes first because out.size() - 4 would wrap around for a shorter name.
    if (out.size() > 4 && out.compare(out.size() - 4, 4, ".264") == 0)
        args.insert(args.end(), {"-f", "h264"});
    args.push_back(out);
    return runFfmpeg(std::move(args));
}

bool makeNumberedClip(const std::string& out, int seconds, int fps, const std::string& created)
{
    NumberedClip clip;
    clip.fps = fps;
    clip.pictures = seconds * fps;
    clip.created = created;
    return makeNumberedClip(out, clip);
}

int numberInRow(const std::uint8_t* row, int width, int step)
{
    int number = 0;
    for (int bar = 0; bar < kNumberBars; ++bar) {
        // The middle of the bar, farthest from its blurred edges: at width 160, x is 5 for bar 0
        // and 155 for bar 15.
        const int x = (2 * bar + 1) * width / (2 * kNumberBars);
        if (row[static_cast<std::ptrdiff_t>(x) * step] > 128)
            number |= 1 << bar;
    }
    return number;
}

int numberInBmp(const std::string& bmp)
{
    std::ifstream file(bmp, std::ios::binary);
    std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 54 bytes are the file header and the basic info header, so the fields read below are
    // present.
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M')
        return -1;
    auto le32 = [&](std::size_t at) { return static_cast<std::int32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | d[at + 3] << 24); };
    // A negative height marks a picture stored top row first; only its size matters here.
    const std::int32_t offset = le32(10), width = le32(18), height = std::abs(le32(22));
    if (width <= 0 || height <= 0)
        return -1;
    // BMP rows are padded to four bytes: a width of 161 takes 483 bytes and is stored in 484.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    // The bars run the full height, so the middle row serves for either row order.
    const std::size_t row = static_cast<std::size_t>(offset) + stride * static_cast<std::size_t>(height / 2);
    if (row + stride > d.size())
        return -1;
    return numberInRow(d.data() + row + 1, width, 3);  // green: BMP rows are blue, green, red
}

} // namespace orvane::testing

// The motion archive's files, made side by side, one ffmpeg command each.
#include "MotionArchive.h"

#include "NumberedClip.h"

#include <filesystem>
#include <future>

namespace orvane::testing {
namespace {

// Builds the two files of every channel in parallel and hands the finished folder to the index
// tool. Each movement becomes a white box laid over a still test picture by an ffmpeg filter
// graph. Movement times count from the channel's start, so the second part shifts its clock by
// this constant. A part is written under a temporary name and renamed when complete, which lets a
// later call reuse whatever already exists.
constexpr int kPartSeconds = 300;

// std::to_string gives six decimals: 252.5 becomes "252.500000" and then "252.5", while 60 becomes
// "60." and then "60".
std::string number(double v)
{
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// One box's overlay, its time `t` counted from the file's start, `offset` seconds into the channel.
std::string overlay(const Movement& m, int offset)
{
    // With offset 300, the movement 297-303 shows in the second file while its own t runs from 0
    // to 3, so the box goes on from where the first file left it.
    const std::string t = "(t+" + std::to_string(offset) + ")", from = number(m.from), to = number(m.to);
    const std::string when = ":enable='between(" + t + "," + from + "," + to + ")'";
    // The 30-pixel box slides from x 60 to 150 at y 60, which keeps it within the region
    // throughout.
    if (m.inside)
        return "overlay=x='60+(" + t + "-" + from + ")*90/(" + to + "-" + from + ")':y=60" + when;
    return "overlay=x=270:y='(" + t + "-" + from + ")*140/(" + to + "-" + from + ")'" + when;
}

bool makePart(const std::string& dir, const ArchiveChannel& channel, int part)
{
    const std::filesystem::path out = std::filesystem::path(dir) / channel.name /
                                      (std::string(channel.name) + (part ? "_100500.mp4" : "_100000.mp4"));
    if (std::filesystem::exists(out))
        return true;
    std::vector<std::string> args = {"-f", "lavfi", "-i", "smptehdbars=size=320x180:rate=10:duration=300"};
    // Input 0 is the background and input i + 1 is box i; each overlay reads [v i] and writes [v
    // i+1], so a channel without movements still yields a valid chain.
    std::string graph = "[0]null[v0]";
    for (std::size_t i = 0; i < channel.movements.size(); ++i) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=white:size=30x30:rate=10"});
        graph += ";[v" + std::to_string(i) + "][" + std::to_string(i + 1) + "]" +
                 overlay(channel.movements[i], part * kPartSeconds) + "[v" + std::to_string(i + 1) + "]";
    }
    graph += ";[v" + std::to_string(channel.movements.size()) + "]noise=alls=12:allf=t[v]";
    // In pictures: 2 s at 10 fps is 20. The equal minimum and the disabled scene cut keep
    // keyframes at exactly this distance.
    const std::string gop = std::to_string(channel.keyframeSeconds * 10);
    const std::string tmp = out.string() + ".tmp";
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-t", "300", "-pix_fmt", "yuv420p", "-c:v",
                             "libx264", "-preset", "ultrafast", "-b:v", "150k", "-bf", "0", "-g", gop, "-keyint_min",
                             gop, "-sc_threshold", "0", "-metadata",
                             std::string("creation_time=2024-05-17T10:0") + (part ? "5" : "0") + ":00Z", "-f", "mp4", tmp});
    // The name ends in .tmp, so the format has to be given as mp4, and the rename happens only
    // after ffmpeg succeeds.
    std::error_code ec;
    return runFfmpeg(std::move(args)) && (std::filesystem::rename(tmp, out, ec), !ec);
}

} // namespace

const std::vector<ArchiveChannel>& motionArchiveChannels()
{
    static const std::vector<ArchiveChannel> channels = {
        {"ch01", 2, {{60, 64, true}, {297, 303, true}, {500, 504, true}, {120, 125, false}}},
        {"ch02", 2, {{30, 33, true}, {400, 405, true}, {200, 206, false}}},
        {"ch03", 10, {{580, 585, true}, {100, 110, false}}},
        {"ch04", 2, {{250, 252.5, true}, {450, 455, false}}},
    };
    return channels;
}

bool makeMotionArchive(const std::string& dir)
{
    std::vector<std::future<bool>> made;
    for (const ArchiveChannel& c : motionArchiveChannels()) {
        std::filesystem::create_directories(std::filesystem::path(dir) / c.name);
        for (int part = 0; part < 2; ++part)
            made.push_back(std::async(std::launch::async, [&dir, &c, part] { return makePart(dir, c, part); }));
    }
    bool ok = true;
    // get() stands first so that every part is waited for even after one has failed.
    for (auto& f : made)
        ok = f.get() && ok;
    return ok;
}

Output indexMotionArchive(const std::string& qnplay, const std::string& dir, const std::string& db)
{
    return run(qnplay + " index '" + dir + "' --motion --db '" + db + "' 2>&1");
}

} // namespace orvane::testing

// Makes the recordings the engine's tests play, seek in and search, with the ffmpeg command,
// into OUTDIR; files that are there already are kept, and nothing here is ever committed.
// Each is made under a temporary name, so that a killed build leaves no half file behind.
#include "NumberedClip.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::testing::NumberedClip;

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> testPattern(int width, int height, int fps, const char* seconds)
{
    return {"-f", "lavfi", "-i", "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=" +
                                     std::to_string(fps), "-t", seconds};
}

const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-bf", "0"};

// 40 s of a still, noisy 320x240 scene where, seen from the region x 20..170, y 40..190, a
// box crosses it (in it from 4.5 s to 9 s), a small box creeps inside it (13 s to 17 s), a
// box moves outside it (20 s to 26 s) and the light rises slowly (28 s to 38 s).
std::vector<std::string> motionScene()
{
    return {"-f", "lavfi", "-i", "smptehdbars=size=320x240:rate=25:duration=40",
            "-f", "lavfi", "-i", "color=c=white:size=30x50:rate=25",
            "-f", "lavfi", "-i", "color=c=black:size=14x14:rate=25",
            "-f", "lavfi", "-i", "color=c=yellow:size=30x30:rate=25",
            "-filter_complex",
            "[0][1]overlay=x='-30+(t-4)*40':y=90:enable='between(t,4,9.5)'[a];"
            "[a][2]overlay=x='40+(t-13)*10':y=100:enable='between(t,13,17)'[b];"
            "[b][3]overlay=x=230:y='(t-20)*40':enable='between(t,20,26)'[c];"
            "[c]eq=brightness='if(between(t,28,38),(t-28)*0.03,if(gt(t,38),0.3,0))':eval=frame,noise=alls=12:allf=t[v]",
            "-map", "[v]", "-t", "40", "-pix_fmt", "yuv420p"};
}

std::vector<char> bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeBytes(const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

struct Recording {
    const char* name;
    std::function<bool(const std::string& out)> make;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_media OUTDIR\n");
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    auto with = [](std::vector<std::string> args) {
        return [args](const std::string& out) { return orvane::testing::runFfmpeg(args + std::vector<std::string>{out}); };
    };
    auto numbered = [](int fps, int seconds, int keyframeEvery, int bframes) {
        NumberedClip clip;
        clip.fps = fps;
        clip.pictures = seconds * fps;
        clip.keyframeEvery = keyframeEvery;
        clip.bframes = bframes;
        clip.qp = 12;
        return [clip](const std::string& out) { return orvane::testing::makeNumberedClip(out, clip); };
    };
    // In order: a recording may be made from one before it.
    const Recording recordings[] = {
        // Raw H.264 at 10 fps (rate in the SPS), a keyframe every 10 pictures, 3 s.
        {"rate10.264", with(testPattern(160, 120, 10, "3") + kX264 + std::vector<std::string>{"-g", "10", "-f", "h264"})},
        // Raw H.264 at 25 fps, a keyframe every 25 pictures, 10 s: positions, seeks, speeds.
        {"long.264", with(testPattern(160, 120, 25, "10") + kX264 + std::vector<std::string>{"-g", "25", "-f", "h264"})},
        // Width not a multiple of 4: BMP rows need padding.
        {"odd90.264", with(testPattern(90, 60, 25, "1") + kX264 + std::vector<std::string>{"-g", "25", "-f", "h264"})},
        // A raw stream cut in the middle of a picture.
        {"truncated.264",
         [&](const std::string& out) {
             std::vector<char> bytes = bytesOf(dir / "long.264");
             bytes.resize(bytes.size() * 6 / 10 + 77);
             return writeBytes(out, bytes);
         }},
        // MP4 with AAC sound: timestamps and time positions.
        {"aac.mp4", with(testPattern(160, 120, 25, "4") +
                         std::vector<std::string>{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "4"} +
                         kX264 + std::vector<std::string>{"-g", "25", "-c:a", "aac", "-ac", "2"})},
        // MP4 carrying the recorder's clock as its creation time, 2 s.
        {"clock.mp4", with(testPattern(160, 120, 25, "2") + kX264 +
                           std::vector<std::string>{"-g", "25", "-metadata", "creation_time=2021-03-04T05:06:07Z"})},
        // MOV with G.711 A-law sound.
        {"alaw.mov", with(testPattern(160, 120, 25, "2") +
                          std::vector<std::string>{"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000", "-t", "2"} +
                          kX264 + std::vector<std::string>{"-g", "25", "-c:a", "pcm_alaw", "-ar", "8000", "-ac", "1"})},
        // MPEG transport stream, as many recorders write .dat files.
        {"clip.ts", with(testPattern(160, 120, 25, "2") +
                         std::vector<std::string>{"-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "2"} + kX264 +
                         std::vector<std::string>{"-g", "25", "-c:a", "mp2", "-f", "mpegts"})},
        // MPEG program stream.
        {"clip.dat", with(testPattern(160, 120, 25, "2") + kX264 + std::vector<std::string>{"-g", "25", "-f", "vob"})},
        // Raw H.265.
        {"clip.265", with(testPattern(160, 120, 25, "1") +
                          std::vector<std::string>{"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                                   "log-level=none", "-g", "25", "-f", "hevc"})},
        // A vendor header in front of a raw stream (a per-file header with no start code in it).
        {"vendor.264",
         [&](const std::string& out) {
             std::vector<char> bytes;
             for (int i = 0; i < 64; ++i)
                 bytes.insert(bytes.end(), {'V', 'N', 'D', 'R', 0x10, 0x20, 0x30, 0x40});
             const std::vector<char> stream = bytesOf(dir / "rate10.264");
             bytes.insert(bytes.end(), stream.begin(), stream.end());
             return !stream.empty() && writeBytes(out, bytes);
         }},
        // A recorder's file whose head FFmpeg's probe takes for raw H.263: H.263 picture headers
        // in front, then the recorder's framing unit (00 00 01 FC) and the H.264 stream.
        {"h263like.264",
         [&](const std::string& out) {
             const std::string h263 = out + ".h263";
             const bool made = with(std::vector<std::string>{"-f", "lavfi", "-i", "color=c=gray:size=128x96:rate=10",
                                                             "-t", "20", "-c:v", "h263", "-q:v", "31", "-f", "h263"})(h263);
             std::vector<char> bytes = bytesOf(h263);
             fs::remove(h263);
             bytes.insert(bytes.end(), {0, 0, 1, static_cast<char>(0xfc), 0x7d, 0, 0, 0});
             const std::vector<char> stream = bytesOf(dir / "rate10.264");
             bytes.insert(bytes.end(), stream.begin(), stream.end());
             return made && !stream.empty() && writeBytes(out, bytes);
         }},
        // Pictures that carry their own number: seeks are checked against them.
        {"numbered2.264", numbered(25, 20, 50, 0)},
        {"numbered10.264", numbered(12, 30, 120, 0)},
        {"numbered.mp4", numbered(25, 20, 50, 2)},
        // Long enough for the player's minute keys: 100 s, raw and MP4, a keyframe every 2 s.
        {"numbered100.264", numbered(25, 100, 50, 0)},
        {"numbered100.mp4", numbered(25, 100, 50, 2)},
        // 60 s, the last 40 s noisy: its bytes per second change, so that samples of them
        // misjudge its duration (7 MB, too long to count at once).
        {"uneven60.264", with(testPattern(160, 120, 25, "60") +
                              std::vector<std::string>{"-vf", "noise=alls=20:allf=t:enable='gte(t,20)'"} + kX264 +
                              std::vector<std::string>{"-qp", "28", "-g", "50", "-f", "h264"})},
        // The motion search's scene twice: raw H.264 with a keyframe every 2 s, and MP4 with
        // B pictures and a keyframe every 10 s.
        {"motion_k2.264", with(motionScene() + std::vector<std::string>{"-c:v", "libx264", "-preset", "ultrafast",
                                                                         "-bf", "0", "-g", "50", "-f", "h264"})},
        {"motion_k10.mp4",
         with(motionScene() + std::vector<std::string>{"-c:v", "libx264", "-preset", "superfast", "-bf", "2", "-g", "250",
                                                       "-keyint_min", "250", "-sc_threshold", "0", "-f", "mp4"})},
    };
    for (const Recording& r : recordings) {
        const fs::path out = dir / r.name;
        if (fs::exists(out) && fs::file_size(out) > 0)
            continue;
        const fs::path temp = dir / (std::string("tmp.") + r.name);
        if (!r.make(temp.string())) {
            std::fprintf(stderr, "make_test_media: could not make %s\n", out.c_str());
            fs::remove(temp);
            return 1;
        }
        fs::rename(temp, out);
    }
    return 0;
}

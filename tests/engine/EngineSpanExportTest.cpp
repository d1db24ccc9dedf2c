// Exports of spans across recordings, checked through the pictures: every generated picture
// carries its number as a bar code, the number being its recorder time in 40 ms steps from
// 10:00:00, so the export decoded with the ffmpeg command says which pictures it holds; and
// `qnplay verify` against changed exports and manifests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CommandOutput.h"
#include "NumberedClip.h"
#include "qnevidence.h"

namespace {

namespace fs = std::filesystem;
using qntest::output;
using qntest::PipeCloser;
using qntest::probe;

constexpr int kWidth = 160, kHeight = 120;
constexpr int kMsPerPicture = 40;  // 25 pictures a second, a keyframe each second

std::int64_t clockAt(int picture)
{
    using namespace std::chrono;
    return duration_cast<milliseconds>((sys_days{2024y / 5 / 17} + 10h).time_since_epoch()).count() +
           std::int64_t{picture} * kMsPerPicture;
}

// Creation time of a recording starting at that picture, all of them within the first minute.
std::string isoClockAt(int picture)
{
    char text[32];
    std::snprintf(text, sizeof text, "2024-05-17T10:00:%02dZ", picture * kMsPerPicture / 1000);
    return text;
}

// One channel's recordings: raw streams whose clocks run on from file to file, with a gap of
// 50 pictures (2 s) before the third.
struct Recording {
    const char* name;
    int first;  // number of its first picture
    int count;
};
const Recording kRecordings[] = {{"a.264", 0, 100}, {"b.264", 100, 100}, {"c.264", 250, 100}};

std::string dir() { return testing::TempDir() + "qnengine_spans/"; }
// The same recordings as MP4 files whose creation times are their clocks, in a channel's folder.
std::string channelDir() { return dir() + "catalogued/yard/"; }

// Every picture the ffmpeg command decodes, as grey levels.
std::vector<std::vector<unsigned char>> greyPictures(const std::string& path)
{
    std::unique_ptr<std::FILE, PipeCloser> pipe(
        popen(("ffmpeg -nostdin -loglevel quiet -i '" + path + "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt gray -").c_str(),
              "r"));
    std::vector<std::vector<unsigned char>> pictures;
    std::vector<unsigned char> frame(kWidth * kHeight);
    while (pipe && std::fread(frame.data(), 1, frame.size(), pipe.get()) == frame.size())
        pictures.push_back(frame);
    return pictures;
}

// The pictures' numbers, read from their bar codes, in the order the ffmpeg command decodes them.
std::vector<int> pictureNumbers(const std::string& path)
{
    std::vector<int> numbers;
    for (const std::vector<unsigned char>& frame : greyPictures(path)) {
        numbers.push_back(orvane::testing::numberInRow(frame.data() + kHeight / 2 * kWidth, kWidth));
    }
    return numbers;
}

std::vector<double> pictureTimes(const std::string& path)
{
    std::istringstream lines(probe(path, "packet=pts_time", "v"));
    std::vector<double> times;
    for (double t; lines >> t;)
        times.push_back(t);
    return times;
}

// The text track's cues as the ffmpeg command converts them to SubRip: "start text" each.
std::vector<std::string> cues(const std::string& path)
{
    std::istringstream srt(output("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:s -f srt -"));
    std::vector<std::string> found;
    std::string line, text;
    while (std::getline(srt, line))
        if (line.find(" --> ") != std::string::npos && std::getline(srt, text))
            found.push_back(line.substr(0, 12) + " " + text);
    return found;
}

int run(const std::string& command, std::string& printed)
{
    printed = output(command + " 2>&1; echo \"exit=$?\"");
    const std::size_t at = printed.rfind("exit=");
    const int code = std::stoi(printed.substr(at + 5));
    printed.erase(at);
    return code;
}

class SpanExport : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fs::create_directories(dir());
        for (const Recording& r : kRecordings) {
            if (fs::exists(dir() + r.name))
                continue;
            orvane::testing::NumberedClip clip;
            clip.width = kWidth;
            clip.height = kHeight;
            clip.pictures = r.count;
            clip.first = r.first;
            clip.qp = 10;
            const std::string temp = dir() + r.name + ".tmp.264";
            ASSERT_TRUE(orvane::testing::makeNumberedClip(temp, clip));
            fs::rename(temp, dir() + r.name);
        }
        fs::create_directories(channelDir());
        for (const Recording& r : kRecordings) {
            const std::string mp4 = channelDir() + fs::path(r.name).replace_extension(".mp4").string();
            if (!fs::exists(mp4))
                output("ffmpeg -nostdin -loglevel error -y -r 25 -i '" + dir() + r.name + "' -c copy -metadata creation_time=" +
                       isoClockAt(r.first) + " '" + mp4 + "'");
        }
        // A second channel that recorded only the third file's stretch.
        fs::create_directories(channelDir() + "../gate");
        fs::copy_file(channelDir() + "c.mp4", channelDir() + "../gate/c.mp4", fs::copy_options::skip_existing);
    }
    void SetUp() override
    {
        if (output("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1 && echo ok") != "ok")
            GTEST_SKIP() << "the ffmpeg command is not installed";
        ASSERT_TRUE(fs::exists(dir() + "c.264")) << "the recordings were not made";
    }
    void TearDown() override
    {
        for (const std::string& file : m_written) {
            std::remove(file.c_str());
            std::remove((file + ".manifest.json").c_str());
        }
    }
    std::string out(const std::string& name)
    {
        m_written.push_back(dir() + "out_" + name);
        std::remove(m_written.back().c_str());
        std::remove((m_written.back() + ".manifest.json").c_str());
        return m_written.back();
    }

private:
    std::vector<std::string> m_written;
};

// A span of one recording from `from` to `to` seconds of its media time, with its clock.
qn::ExportSpan span(int recording, double from, double to)
{
    const Recording& r = kRecordings[recording];
    return {dir() + r.name, from, to, clockAt(r.first) + static_cast<std::int64_t>(from * 1000)};
}

struct JoinCase {
    const char* name;
    std::vector<qn::ExportSpan> spans;
    std::vector<std::pair<int, int>> pictures;  // the runs of picture numbers expected, ends included
    const char* created;
    const char* recordedFrom;
    std::vector<std::string> cues;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class SpanJoin : public SpanExport, public testing::WithParamInterface<std::tuple<JoinCase, const char*>> {};

// Every picture once, in order, each at its own recorder time measured from the first: across
// a file boundary the times run on, across a gap they jump by the gap. The first picture is the
// keyframe at or before FROM, the last the one at TO; the creation time is the first picture's
// recorder time and the text track names every second.
TEST_P(SpanJoin, holdsEveryPictureOnce_atItsRecorderTime)
{
    const auto& [c, ext] = GetParam();
    const std::string file = out(std::string(c.name) + "." + ext);
    qn::SpanExportOptions options;
    options.channel = "yard";
    std::string error;
    ASSERT_TRUE(qn::exportSpans(c.spans, file.c_str(), options, error)) << error;

    std::vector<int> expected;
    for (auto [first, last] : c.pictures)
        for (int n = first; n <= last; ++n)
            expected.push_back(n);
    const std::vector<int> numbers = pictureNumbers(file);
    EXPECT_EQ(numbers, expected);
    const std::vector<double> times = pictureTimes(file);
    ASSERT_EQ(times.size(), numbers.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        ASSERT_NEAR(times[i], (numbers[i] - numbers[0]) * kMsPerPicture / 1000.0, 0.001) << "picture " << numbers[i];

    EXPECT_EQ(probe(file, "format_tags=creation_time"), c.created);
    EXPECT_EQ(probe(file, "format_tags=recorded_from"), c.recordedFrom);
    EXPECT_EQ(probe(file, "format_tags=channel"), "yard");
    EXPECT_EQ(cues(file), c.cues);
    EXPECT_FALSE(fs::exists(file + ".part"));
    for (const auto& entry : fs::directory_iterator(dir()))
        EXPECT_NE(entry.path().filename().string().rfind(".orvane-export-", 0), 0u) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Spans, SpanJoin,
    testing::Combine(
        testing::Values(
            // From 10:00:01.300 in a.264 (keyframe at 10:00:01) to 10:00:06 in b.264.
            JoinCase{"boundary",
                     {span(0, 1.3, -1), span(1, 0, 2.0)},
                     {{25, 150}},
                     "2024-05-17T10:00:01.000000Z",
                     "2024-05-17 10:00:01.300",
                     {"00:00:00,000 2024-05-17 10:00:01", "00:00:01,000 2024-05-17 10:00:02",
                      "00:00:02,000 2024-05-17 10:00:03", "00:00:03,000 2024-05-17 10:00:04",
                      "00:00:04,000 2024-05-17 10:00:05", "00:00:05,000 2024-05-17 10:00:06"}},
            // From 10:00:06 to the end of b.264, then across the 2 s gap to 10:00:11 in c.264.
            JoinCase{"gap",
                     {span(1, 2.0, -1), span(2, 0, 1.0)},
                     {{150, 199}, {250, 275}},
                     "2024-05-17T10:00:06.000000Z",
                     "2024-05-17 10:00:06.000",
                     {"00:00:00,000 2024-05-17 10:00:06", "00:00:01,000 2024-05-17 10:00:07",
                      "00:00:04,000 2024-05-17 10:00:10", "00:00:05,000 2024-05-17 10:00:11"}},
            // b.264's clock half a second behind: it follows a.264 at once, nothing doubled.
            JoinCase{"overlap",
                     {span(0, 0, -1), qn::ExportSpan{dir() + "b.264", 0, -1, clockAt(100) - 500}},
                     {{0, 199}},
                     "2024-05-17T10:00:00.000000Z",
                     "2024-05-17 10:00:00.000",
                     {"00:00:00,000 2024-05-17 10:00:00", "00:00:01,000 2024-05-17 10:00:01",
                      "00:00:02,000 2024-05-17 10:00:02", "00:00:03,000 2024-05-17 10:00:03",
                      "00:00:04,000 2024-05-17 10:00:04", "00:00:05,000 2024-05-17 10:00:05",
                      "00:00:06,000 2024-05-17 10:00:06", "00:00:07,000 2024-05-17 10:00:07"}}),
        testing::Values("mkv", "mp4")),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param); });

// With the time burned in, the same pictures at the same times, re-encoded: the bar codes in
// the middle read the same, the top rows carry the drawn clock, and the manifest says so.
TEST_F(SpanExport, burnedTime_drawsOverTheSamePictures)
{
    const std::string plain = out("plain.mkv"), burned = out("burned.mkv");
    const std::vector<qn::ExportSpan> spans = {span(0, 1.3, -1), span(1, 0, 2.0)};
    qn::SpanExportOptions options;
    std::string error;
    ASSERT_TRUE(qn::exportSpans(spans, plain.c_str(), options, error)) << error;
    options.burnTime = true;
    ASSERT_TRUE(qn::exportSpans(spans, burned.c_str(), options, error)) << error;
    std::vector<int> expected;
    for (int n = 25; n <= 150; ++n)
        expected.push_back(n);
    EXPECT_EQ(pictureNumbers(burned), expected);
    EXPECT_EQ(pictureTimes(burned), pictureTimes(plain));
    const auto a = greyPictures(plain), b = greyPictures(burned);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    long changed = 0;
    for (int i = 0; i < kWidth * kHeight / 4; ++i)  // the top quarter, where the clock is drawn
        changed += std::abs(a[0][i] - b[0][i]) > 64;
    EXPECT_GT(changed, kWidth * kHeight / 40) << "no clock drawn";
    const nlohmann::json manifest = nlohmann::json::parse(std::ifstream(burned + ".manifest.json"));
    EXPECT_NE(manifest["export"]["video"].get<std::string>().find("re-encoded"), std::string::npos);
    EXPECT_EQ(cues(burned), cues(plain));
}

// The manifest names the sources by their SHA-256 and its picture lines are the ffmpeg
// command's framehash; verify agrees with a fresh export and names what differs in a changed one.
TEST_F(SpanExport, verify_passesFresh_andNamesWhatDiffers)
{
    const std::string qnplay = QNPLAY;
    const std::string file = out("verify.mkv");
    std::string error;
    ASSERT_TRUE(qn::exportSpans({span(0, 1.3, -1), span(1, 0, 2.0)}, file.c_str(), {}, error)) << error;
    const nlohmann::json manifest = nlohmann::json::parse(std::ifstream(file + ".manifest.json"));
    ASSERT_EQ(manifest["sources"].size(), 2u);
    EXPECT_EQ(manifest["sources"][1]["sha256"], output("sha256sum '" + dir() + "b.264' | cut -c1-64"));
    EXPECT_EQ(manifest["export"]["sha256"], output("sha256sum '" + file + "' | cut -c1-64"));
    EXPECT_EQ(manifest["pictures"]["count"], 126);
    std::string lines;
    for (const auto& line : manifest["pictures"]["lines"])
        lines += line.get<std::string>() + "\n";
    EXPECT_EQ(lines, output("ffmpeg -nostdin -loglevel error -i '" + file +
                            "' -map 0:v -c copy -f framehash -hash sha256 - | grep -v '^#'") + "\n");

    std::string printed;
    ASSERT_EQ(run(qnplay + " verify '" + file + "'", printed), 0) << printed;
    EXPECT_NE(printed.find("pictures: all 126 agree"), std::string::npos) << printed;

    long size = 0, pos = 0;
    std::istringstream packets(probe(file, "packet=size,pos", "v"));
    std::string packet;
    for (int i = 0; i < 40; ++i)
        std::getline(packets, packet);
    ASSERT_EQ(std::sscanf(packet.c_str(), "%ld,%ld", &size, &pos), 2) << packet;
    const std::string changed = out("changed.mkv");
    struct Case {
        const char* what;
        std::string change;  // a shell command that makes `changed` and its manifest
        std::vector<const char*> said;
    } cases[] = {
        {"one byte of picture 40",
         "cp '" + file + "' '" + changed + "' && printf '\\x5a' | dd of='" + changed + "' bs=1 seek=" +
             std::to_string(pos + size / 2) + " conv=notrunc status=none",
         {"SHA-256 differs", "picture 40 differs"}},
        {"the manifest's line of picture 7",
         "cp '" + file + "' '" + changed + "' && sed -i '0,/\"0, *240,/s//\"0,      241,/' '" + changed +
             ".manifest.json'",
         {"size and SHA-256 agree", "picture 7 differs"}},
        {"picture 30 dropped",
         "ffmpeg -nostdin -loglevel error -y -i '" + file + "' -map 0 -c copy -bsf:v 'noise=drop=eq(n\\,29)' '" +
             changed + "'",
         {"SHA-256 differs", "the file holds 125", "picture 30 is missing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(output("cp '" + file + ".manifest.json' '" + changed + ".manifest.json' && " + c.change + " && echo ok"),
                  "ok");
        EXPECT_EQ(run(qnplay + " verify '" + changed + "'", printed), 1) << printed;
        for (const char* said : c.said)
            EXPECT_NE(printed.find(said), std::string::npos) << printed;
    }
}

// From the catalogue of a folder: each channel's recordings that overlap FROM..TO, into a file
// named after the channel and the times in the output folder, which verify accepts; a second
// export keeps the first.
TEST_F(SpanExport, qnplayExport_joinsEachChannelsRecordings)
{
    const std::string qnplay = QNPLAY, db = dir() + "catalogue.sqlite", folder = dir() + "exports/";
    fs::remove_all(folder);
    fs::remove(db);
    fs::create_directories(folder);
    const std::string command = qnplay + " export '" + dir() + "catalogued' yard,gate '2024-05-17 10:00:01.300' " +
                                "'2024-05-17 10:00:11' '" + folder + "' --db '" + db + "'";
    std::string printed;
    ASSERT_EQ(run(command, printed), 0) << printed;
    const std::string yard = folder + "yard_20240517-100001.300_20240517-100011.000.mkv";
    const std::string gate = folder + "gate_20240517-100001.300_20240517-100011.000.mkv";
    EXPECT_EQ(printed, yard + "\n" + gate + "\n");
    std::vector<int> expected;
    for (auto [first, last] : {std::pair{25, 199}, std::pair{250, 275}})
        for (int n = first; n <= last; ++n)
            expected.push_back(n);
    EXPECT_EQ(pictureNumbers(yard), expected);
    expected.erase(expected.begin(), expected.end() - 26);
    EXPECT_EQ(pictureNumbers(gate), expected);
    EXPECT_EQ(probe(gate, "format_tags=creation_time"), "2024-05-17T10:00:10.000000Z");
    EXPECT_EQ(run(qnplay + " verify '" + yard + "'", printed), 0) << printed;
    EXPECT_EQ(run(command, printed), 1);
    EXPECT_NE(printed.find("exists"), std::string::npos) << printed;
    EXPECT_EQ(run(command + " --force", printed), 0) << printed;
    fs::remove_all(folder);
}

TEST_F(SpanExport, refusesToReplaceOrToWriteOverItsInput)
{
    const std::string kept = out("kept.mkv");
    std::ofstream(kept) << "someone's file";
    const std::string input = out("input.mkv");
    fs::create_hard_link(dir() + "a.264", input);
    const std::vector<qn::ExportSpan> spans = {span(0, 0, 1.0)};
    std::string error;
    EXPECT_FALSE(qn::exportSpans(spans, kept.c_str(), {}, error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    std::ifstream still(kept);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(still)), {}), "someone's file");

    qn::SpanExportOptions force;
    force.force = true;
    EXPECT_FALSE(qn::exportSpans({qn::ExportSpan{input, 0, 1.0, clockAt(0)}}, input.c_str(), force, error));
    EXPECT_NE(error.find("is the recording"), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(input), fs::file_size(dir() + "a.264"));
    EXPECT_FALSE(fs::exists(input + ".part"));

    // A damaged recording among the spans fails the export quietly and leaves nothing.
    const std::string damaged = "../shared/testdata/bad/garbage_4MiB.264";
    if (fs::exists(damaged)) {
        const std::string file = out("damaged.mkv");
        EXPECT_FALSE(qn::exportSpans({span(0, 0, -1), qn::ExportSpan{damaged, 0, -1, clockAt(100)}}, file.c_str(), {},
                                     error));
        EXPECT_NE(error.find("span 2"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::exists(file + ".part"));
        EXPECT_FALSE(fs::exists(file + ".manifest.json"));
    }

    error.clear();
    EXPECT_TRUE(qn::exportSpans(spans, kept.c_str(), force, error)) << error;
    EXPECT_EQ(pictureNumbers(kept).size(), 26u);
}

// A raw recording whose pictures come reordered (B pictures, no rate in the stream) is timed
// in display order, a picture apart, also when its reordering shows only once the span has
// begun to go out: the export starts again, and proves itself.
TEST_F(SpanExport, reorderedRawRecording_isTimedInDisplayOrder)
{
    const std::string in = "../shared/testdata/conformance/bframes_cabac_novui.264";
    if (!fs::exists(in))
        GTEST_SKIP() << in << " is missing";
    const std::string file = out("reordered.mkv");
    std::string error;
    ASSERT_TRUE(qn::exportSpans({qn::ExportSpan{in, 0, -1, clockAt(0)}}, file.c_str(), {}, error)) << error;
    std::vector<double> shown = pictureTimes(file);
    std::sort(shown.begin(), shown.end());
    ASSERT_GT(shown.size(), 10u);
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_NEAR(shown[i], static_cast<double>(i) / 25, 0.001) << i;
    std::vector<std::string> report;
    EXPECT_TRUE(qn::verifyExport(file.c_str(), report));
}

// Cancelled from another thread (here from the progress, at once or once half is done): the
// export fails saying so and leaves no output, part or manifest.
TEST_F(SpanExport, cancel_failsSoon_andLeavesNothing)
{
    // Within the first span, its own export stops; once both are in, the join stops.
    const std::pair<double, const char*> cases[] = {{0.0, "span 1 ("}, {0.5, "cancelled"}};
    for (const auto& [at, said] : cases) {
        std::atomic<bool> cancel{false};
        qn::SpanExportOptions options;
        options.cancel = &cancel;
        options.progress = [&](double done) { cancel = cancel || done > at; };
        const std::string file = out("cancelled.mkv");
        std::string error;
        EXPECT_FALSE(qn::exportSpans({span(0, 0, 1.0), span(1, 0, -1)}, file.c_str(), options, error)) << at;
        EXPECT_NE(error.find("cancelled"), std::string::npos) << error;
        EXPECT_EQ(error.rfind(said, 0), 0u) << error;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::exists(file + ".part"));
        EXPECT_FALSE(fs::exists(file + ".manifest.json"));
    }
}

} // namespace

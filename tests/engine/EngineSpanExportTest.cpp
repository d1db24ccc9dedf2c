// Exports of spans across recordings, checked through the pictures: every generated picture
// carries its number as a bar code, the number being its recorder time in 40 ms steps from
// 10:00:00, so the export decoded with the ffmpeg command says which pictures it holds; and
// `qnplay verify` against changed exports and manifests.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ShellCommand.h"
#include "NumberedClip.h"
#include "SmallDisk.h"
#include "VendorClip.h"
#include "qncase.h"
#include "qnevidence.h"
#include "qnmedia.h"
#include "qnsign.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::output;
using orvane::testing::probe;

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

// A fresh folder `name`/yard/ holding copies of the channel's three recordings, with no
// catalogue `name`.sqlite beside it yet; the yard folder's path.
std::string freshChannelCopy(const std::string& name)
{
    const std::string yard = dir() + name + "/yard/";
    fs::remove_all(dir() + name);
    fs::remove(dir() + name + ".sqlite");
    fs::create_directories(yard);
    for (const char* file : {"a.mp4", "b.mp4", "c.mp4"})
        fs::copy_file(channelDir() + file, yard + file);
    return yard;
}

// Every picture the ffmpeg command decodes, as grey levels.
std::vector<std::vector<unsigned char>> greyPictures(const std::string& path)
{
    std::vector<std::vector<unsigned char>> pictures;
    const std::size_t frame = kWidth * kHeight;
    orvane::testing::run("ffmpeg -nostdin -loglevel quiet -i '" + path + "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt gray -",
                         frame, [&](const char* bytes, std::size_t n) {
                             if (n == frame)
                                 pictures.emplace_back(bytes, bytes + n);
                         });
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

// The export holds exactly these runs of numbered pictures (ends included), each at its own
// time from the first on.
void expectPicturesInTime(const std::string& file, const std::vector<std::pair<int, int>>& runs)
{
    std::vector<int> expected;
    for (auto [first, last] : runs)
        for (int n = first; n <= last; ++n)
            expected.push_back(n);
    const std::vector<int> numbers = pictureNumbers(file);
    EXPECT_EQ(numbers, expected);
    const std::vector<double> times = pictureTimes(file);
    ASSERT_EQ(times.size(), numbers.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        ASSERT_NEAR(times[i], (numbers[i] - numbers[0]) * kMsPerPicture / 1000.0, 0.001) << "picture " << numbers[i];
}

// The size and byte position of the file's n-th video packet (from 1), as ffprobe gives them.
bool videoPacket(const std::string& file, int n, long& size, long& pos)
{
    std::istringstream packets(probe(file, "packet=size,pos", "v"));
    std::string packet;
    for (int i = 0; i < n; ++i)
        std::getline(packets, packet);
    return std::sscanf(packet.c_str(), "%ld,%ld", &size, &pos) == 2;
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
        for (const std::string& file : m_written)
            for (const char* suffix : {"", ".manifest.json", ".manifest.json.sig"})
                std::remove((file + suffix).c_str());
    }
    std::string out(const std::string& name)
    {
        m_written.push_back(dir() + "out_" + name);
        for (const char* suffix : {"", ".manifest.json", ".manifest.json.sig"})
            std::remove((m_written.back() + suffix).c_str());
        return m_written.back();
    }

private:
    std::vector<std::string> m_written;
};

// The lines of an export's pictures as its manifest has them, and as the documented command
// prints them.
std::string manifestLines(const std::string& file)
{
    const nlohmann::json manifest = nlohmann::json::parse(std::ifstream(file + ".manifest.json"));
    std::string lines;
    for (const auto& line : manifest["pictures"]["lines"])
        lines += line.get<std::string>() + "\n";
    return lines;
}
std::string commandLines(const std::string& file)
{
    return output("ffmpeg -nostdin -loglevel error -i '" + file +
                  "' -map 0:v -c copy -f framehash -hash sha256 - | grep -v '^#'") + "\n";
}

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
    options.zone = "Europe/Berlin";  // two hours ahead of UTC in May
    options.utcOffsetMs = 7200000;
    std::string error;
    ASSERT_TRUE(qn::exportSpans(c.spans, file.c_str(), options, error)) << error;

    expectPicturesInTime(file, c.pictures);

    EXPECT_EQ(probe(file, "format_tags=creation_time"), c.created);
    EXPECT_EQ(probe(file, "format_tags=recorded_from"), c.recordedFrom);
    EXPECT_EQ(probe(file, "format_tags=channel"), "yard");
    EXPECT_EQ(cues(file), c.cues);
    // The time track shows unless the viewer turns it off, and so do the pictures.
    EXPECT_EQ(probe(file, "stream=codec_type:stream_disposition=default"), "video,1\nsubtitle,1");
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
                     "2024-05-17T08:00:01.000000Z",
                     "2024-05-17 10:00:01.300",
                     {"00:00:00,000 2024-05-17 10:00:01", "00:00:01,000 2024-05-17 10:00:02",
                      "00:00:02,000 2024-05-17 10:00:03", "00:00:03,000 2024-05-17 10:00:04",
                      "00:00:04,000 2024-05-17 10:00:05", "00:00:05,000 2024-05-17 10:00:06"}},
            // From 10:00:06 to the end of b.264, then across the 2 s gap to 10:00:11 in c.264.
            JoinCase{"gap",
                     {span(1, 2.0, -1), span(2, 0, 1.0)},
                     {{150, 199}, {250, 275}},
                     "2024-05-17T08:00:06.000000Z",
                     "2024-05-17 10:00:06.000",
                     {"00:00:00,000 2024-05-17 10:00:06", "00:00:01,000 2024-05-17 10:00:07",
                      "00:00:04,000 2024-05-17 10:00:10", "00:00:05,000 2024-05-17 10:00:11"}},
            // b.264's clock half a second behind: it follows a.264 at once, nothing doubled.
            JoinCase{"overlap",
                     {span(0, 0, -1), qn::ExportSpan{dir() + "b.264", 0, -1, clockAt(100) - 500}},
                     {{0, 199}},
                     "2024-05-17T08:00:00.000000Z",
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
    EXPECT_EQ(manifestLines(burned), commandLines(burned));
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
    EXPECT_EQ(manifestLines(file), commandLines(file));

    std::string printed;
    ASSERT_EQ(run(qnplay + " verify '" + file + "'", printed), 0) << printed;
    EXPECT_NE(printed.find("pictures: all 126 agree"), std::string::npos) << printed;

    long size = 0, pos = 0;
    ASSERT_TRUE(videoPacket(file, 40, size, pos));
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
        {"the recorded start in the container's tags",
         "ffmpeg -nostdin -loglevel error -y -i '" + file + "' -map 0 -c copy -metadata recorded_from='2024-05-17 09:00:00.000' '" +
             changed + "'",
         {"SHA-256 differs", "pictures: all 126 agree", "tags: the container's tags differ"}},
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
    // The recorder's clock is not UTC: the creation time is UTC from the channel's zone.
    std::string printed;
    ASSERT_EQ(run(qnplay + " zone '" + dir() + "catalogued' gate America/New_York --db '" + db + "'", printed), 0) << printed;
    const std::string command = qnplay + " export '" + dir() + "catalogued' yard,gate '2024-05-17 10:00:01.300' " +
                                "'2024-05-17 10:00:11' '" + folder + "' --db '" + db + "'";
    ASSERT_EQ(run(command, printed), 0) << printed;
    const std::string yard = folder + "yard_20240517-100001.300_20240517-100011.000.mkv";
    const std::string gate = folder + "gate_20240517-100001.300_20240517-100011.000.mkv";
    EXPECT_NE(printed.find(yard + "\n" + gate + "\n"), std::string::npos) << printed;
    std::vector<int> expected;
    for (auto [first, last] : {std::pair{25, 199}, std::pair{250, 275}})
        for (int n = first; n <= last; ++n)
            expected.push_back(n);
    EXPECT_EQ(pictureNumbers(yard), expected);
    expected.erase(expected.begin(), expected.end() - 26);
    EXPECT_EQ(pictureNumbers(gate), expected);
    EXPECT_EQ(probe(gate, "format_tags=creation_time"), "2024-05-17T14:00:10.000000Z");
    const nlohmann::json manifest = nlohmann::json::parse(std::ifstream(gate + ".manifest.json"));
    EXPECT_EQ(manifest["export"]["zone"]["name"], "America/New_York");
    EXPECT_EQ(manifest["export"]["zone"]["assumed"], false);
    EXPECT_EQ(run(qnplay + " verify '" + yard + "'", printed), 0) << printed;
    EXPECT_EQ(run(command, printed), 1);
    EXPECT_NE(printed.find("exists"), std::string::npos) << printed;
    EXPECT_EQ(run(command + " --force", printed), 0) << printed;
    fs::remove_all(folder);
}

// An option's value is the word given, also one that looks like an option: `--note --force` is a
// note and no --force, with `=` or without.
TEST_F(SpanExport, qnplayExport_takesAnOptionsValueAsGiven)
{
    const std::string qnplay = QNPLAY, db = dir() + "note.sqlite", file = out("note.mkv");
    fs::remove(db);
    const std::string command = qnplay + " export '" + dir() + "catalogued' yard '2024-05-17 10:00:01' '2024-05-17 10:00:02' '" +
                                file + "' --db '" + db + "'";
    auto note = [&] { return nlohmann::json::parse(std::ifstream(file + ".manifest.json"))["case"]["note"]; };
    std::string printed;
    ASSERT_EQ(run(command + " --note --force", printed), 0) << printed;
    EXPECT_EQ(note(), "--force");
    EXPECT_EQ(run(command + " --note --force --case=-17", printed), 1) << printed;  // no --force: the export stays
    EXPECT_NE(printed.find("exists"), std::string::npos) << printed;
    ASSERT_EQ(run(command + " --note=--force --force --case=-17", printed), 0) << printed;
    EXPECT_EQ(note(), "--force");
    EXPECT_EQ(nlohmann::json::parse(std::ifstream(file + ".manifest.json"))["case"]["id"], "-17");
}

// Copies of a channel's recordings in its folder (a whole one, one cut short) do not stack:
// each moment comes from one recording, the longest, and the manifest names the others. A
// range that ends where a recording starts ends with that recording's first picture.
TEST_F(SpanExport, qnplayExport_takesEachMomentFromOneRecording)
{
    const std::string qnplay = QNPLAY, db = dir() + "copies.sqlite", copies = freshChannelCopy("copies");
    fs::copy_file(channelDir() + "b.mp4", copies + "b copy.mp4");
    ASSERT_EQ(output("ffmpeg -nostdin -loglevel error -i '" + channelDir() + "a.mp4' -t 2 -c copy -metadata creation_time=" +
                     isoClockAt(0) + " '" + copies + "a short.mp4' && echo ok"),
              "ok");
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::pair<int, int>> pictures;
    } cases[] = {
        {"10:00:01.300", "10:00:11", {{25, 199}, {250, 275}}},
        {"10:00:07", "10:00:10", {{175, 199}, {250, 250}}},
    };
    const std::string file = out("copies.mkv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        std::string printed;
        ASSERT_EQ(run(qnplay + " export '" + dir() + "copies' yard '2024-05-17 " + c.from + "' '2024-05-17 " + c.to +
                          "' '" + file + "' --force --db '" + db + "'",
                      printed),
                  0)
            << printed;
        expectPicturesInTime(file, c.pictures);
    }
    const nlohmann::json manifest = nlohmann::json::parse(std::ifstream(file + ".manifest.json"));
    ASSERT_EQ(manifest["spans"].size(), 2u);
    const nlohmann::json& first = manifest["spans"][0];
    ASSERT_EQ(first["chosen_over"].size(), 1u);
    const std::set<std::string> twins = {first["chosen_over"][0], manifest["sources"][first["source"].get<int>()]["path"]};
    EXPECT_EQ(twins, (std::set<std::string>{copies + "b.mp4", copies + "b copy.mp4"}));
    fs::remove_all(dir() + "copies");

    // A shorter recording that goes on after a longer one ends between two of its keyframes
    // takes over at its own keyframe before that end: no picture twice, none late.
    const std::string handover = dir() + "handover/yard/";
    fs::remove_all(dir() + "handover");
    fs::remove(db);
    fs::create_directories(handover);
    for (auto [name, first, count, created] : {std::tuple{"long.mp4", 0, 190, "2024-05-17T10:00:00Z"},
                                               std::tuple{"short.mp4", 150, 100, "2024-05-17T10:00:06Z"}}) {
        orvane::testing::NumberedClip clip;
        clip.width = kWidth;
        clip.height = kHeight;
        clip.pictures = count;
        clip.first = first;
        clip.qp = 10;
        clip.created = created;
        ASSERT_TRUE(orvane::testing::makeNumberedClip(handover + name, clip));
    }
    std::string printed;
    ASSERT_EQ(run(qnplay + " export '" + dir() + "handover' yard '2024-05-17 10:00:00' '2024-05-17 10:00:09.960' '" + file +
                      "' --force --db '" + db + "'",
                  printed),
              0)
        << printed;
    std::vector<int> all(250);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(pictureNumbers(file), all);
    const std::vector<double> times = pictureTimes(file);
    ASSERT_EQ(times.size(), all.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        ASSERT_NEAR(times[i], i * kMsPerPicture / 1000.0, 0.001) << i;
    fs::remove_all(dir() + "handover");
}

// One file of two recordings whose recorder's clock was set between them, as a recorder writes
// it: each of `parts` (numbered raw streams of dir()) in the recorder's framing with its clock
// at its first picture's number, joined into `yard`/`name`.
void joinedRecording(const std::string& yard, const std::string& name, const std::vector<std::pair<std::string, int>>& parts)
{
    std::ofstream joined(yard + name, std::ios::binary);
    for (const auto& [part, first] : parts) {
        const std::string framed = dir() + part + ".framed";
        ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(dir() + part, framed, clockAt(first), 25, true));
        joined << std::ifstream(framed, std::ios::binary).rdbuf();
    }
}

// A clock that jumps inside a file: forward, the export keeps the gap as between two files;
// back over times the file holds already, each moment comes from one run of its clock; every
// picture stands at its own recorder time (its number), and verify agrees.
TEST_F(SpanExport, qnplayExport_overAClockJump_keepsTheGap_andTakesEachMomentOnce)
{
    const std::string qnplay = QNPLAY, db = dir() + "jumps.sqlite", yard = dir() + "jumps/yard/", gate = dir() + "jumps/gate/";
    fs::remove_all(dir() + "jumps");
    fs::remove(db);
    fs::create_directories(yard);
    fs::create_directories(gate);
    orvane::testing::NumberedClip clip;
    clip.width = kWidth;
    clip.height = kHeight;
    clip.pictures = 100;
    clip.first = 125;
    clip.qp = 10;
    ASSERT_TRUE(orvane::testing::makeNumberedClip(dir() + "m.264", clip));
    // 10:00:00-04 then 10:00:10-14; 10:00:04-08 then back to 10:00:05-09.
    ASSERT_NO_FATAL_FAILURE(joinedRecording(yard, "forward.264", {{"a.264", 0}, {"c.264", 250}}));
    ASSERT_NO_FATAL_FAILURE(joinedRecording(gate, "backward.264", {{"b.264", 100}, {"m.264", 125}}));
    struct Case {
        const char* channel;
        const char* from;
        const char* to;
        std::vector<std::pair<int, int>> pictures;
    } cases[] = {
        {"yard", "10:00:01.300", "10:00:11", {{25, 99}, {250, 275}}},
        {"gate", "10:00:04", "10:00:08.960", {{100, 224}}},
    };
    const std::string file = out("jumps.mkv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        std::string printed;
        ASSERT_EQ(run(qnplay + " export '" + dir() + "jumps' " + c.channel + " '2024-05-17 " + c.from + "' '2024-05-17 " + c.to + "' '" +
                          file + "' --force --db '" + db + "'",
                      printed),
                  0)
            << printed;
        expectPicturesInTime(file, c.pictures);
        EXPECT_EQ(run(qnplay + " verify '" + file + "'", printed), 0) << printed;
    }
    // The gap's cues: the text track says the recorder times the pictures carry.
    std::string printed;
    ASSERT_EQ(run(qnplay + " export '" + dir() + "jumps' yard '2024-05-17 10:00:03' '2024-05-17 10:00:11' '" + file +
                      "' --force --db '" + db + "'",
                  printed),
              0)
        << printed;
    EXPECT_EQ(cues(file), (std::vector<std::string>{"00:00:00,000 2024-05-17 10:00:03", "00:00:07,000 2024-05-17 10:00:10",
                                                    "00:00:08,000 2024-05-17 10:00:11"}));
    // Verify reads each picture's own clock from its source, through the catalogue when given one.
    ASSERT_EQ(run(qnplay + " verify '" + file + "' --db '" + db + "'", printed), 0) << printed;
    EXPECT_NE(printed.find("recorder times: 51 of 51 pictures stated at their own clock"), std::string::npos) << printed;
    EXPECT_NE(printed.find("read from the catalogue " + db + ")"), std::string::npos) << printed;

    // The time track edited so that the first picture after the jump lies under no cue: verify
    // names that picture and the time its own clock gives.
    const std::string srt = dir() + "jumps/cues.srt", edited = dir() + "jumps/edited.mkv";
    ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -i '" + file + "' -map 0:s -c copy '" + srt + "'", printed), 0) << printed;
    std::ifstream cueFile(srt);
    std::string text((std::istreambuf_iterator<char>(cueFile)), std::istreambuf_iterator<char>());
    const std::size_t cue = text.find("00:00:07,000 -->");
    ASSERT_NE(cue, std::string::npos) << text;
    text.replace(cue, 12, "00:00:07,040");
    std::ofstream(srt) << text;
    ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -i '" + file + "' -i '" + srt +
                      "' -map 0:v -map 0:a? -map 1:s -c copy -map_metadata 0 '" + edited + "'",
                  printed),
              0)
        << printed;
    fs::rename(edited, file);
    EXPECT_EQ(run(qnplay + " verify '" + file + "' --db '" + db + "'", printed), 1) << printed;
    EXPECT_NE(printed.find("recorder times: DO NOT AGREE with the pictures' own clock (read from the catalogue " + db +
                           "): picture 26 (at 00:00:07.000 of the export) is stated as 2024-05-17 10:00:10.000 (its time "
                           "track says no cue), its own clock says 2024-05-17 10:00:10.000"),
              std::string::npos)
        << printed;
    // The run passed over is named.
    ASSERT_EQ(run(qnplay + " export '" + dir() + "jumps' gate '2024-05-17 10:00:04' '2024-05-17 10:00:08.960' '" + file +
                      "' --force --db '" + db + "'",
                  printed),
              0)
        << printed;
    const nlohmann::json overlap = nlohmann::json::parse(std::ifstream(file + ".manifest.json"));
    ASSERT_EQ(overlap["spans"].size(), 2u);
    EXPECT_EQ(overlap["spans"][0]["chosen_over"], nlohmann::json::array({gate + "backward.264"}));
    fs::remove_all(dir() + "jumps");
}

// An export from a catalogue notices a recording that changed since it was indexed (another
// recording put in its place, or its bytes changed with its size and time kept), reads it again
// and exports what is there now, or nothing.
TEST_F(SpanExport, qnplayExport_readsAgainWhatChangedSinceIndexing)
{
    const std::string qnplay = QNPLAY, db = dir() + "changing.sqlite", yard = freshChannelCopy("changing");
    // a.mp4 ends in a free box of 128 KiB, which players skip: bytes past its first 64 KiB.
    const std::string a = yard + "a.mp4";
    {
        std::ofstream box(a, std::ios::binary | std::ios::app);
        const std::uint32_t size = 8 + (128u << 10);
        const char head[8] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size), 'f', 'r', 'e', 'e'};
        box.write(head, 8);
        box << std::string(128u << 10, '\0');
    }
    std::string printed;
    ASSERT_EQ(run(qnplay + " index '" + dir() + "changing' --db '" + db + "'", printed), 0) << printed;
    const std::string file = out("changing.mkv"), range = " '2024-05-17 10:00:05' '2024-05-17 10:00:06' '";

    // b.mp4 (10:00:04 on) is now the recording of 10:00:10 on: nothing was recorded at 10:00:05.
    fs::copy_file(channelDir() + "c.mp4", yard + "b.mp4", fs::copy_options::overwrite_existing);
    EXPECT_EQ(run(qnplay + " export '" + db + "' yard" + range + file + "'", printed), 1) << printed;
    EXPECT_NE(printed.find(yard + "b.mp4 changed since it was indexed"), std::string::npos) << printed;
    EXPECT_NE(printed.find("recorded nothing"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(file));

    // a.mp4's bytes changed, its size and modification time as they were.
    ASSERT_EQ(output("touch -r '" + a + "' '" + dir() + "stamp' && printf 'X' | dd of='" + a +
                     "' bs=1 seek=2000 conv=notrunc status=none && touch -r '" + dir() + "stamp' '" + a + "' && echo ok"),
              "ok");
    run(qnplay + " export '" + db + "' yard '2024-05-17 10:00:01' '2024-05-17 10:00:02' '" + file + "'", printed);
    EXPECT_NE(printed.find(a + " changed since it was indexed (its first bytes changed)"), std::string::npos) << printed;

    // Now past its first bytes, its size and time kept: its whole hash is not the indexed one,
    // so nothing is exported under its old times, and it is read again.
    ASSERT_EQ(output("touch -r '" + a + "' '" + dir() + "stamp' && printf 'X' | dd of='" + a + "' bs=1 seek=" +
                     std::to_string(fs::file_size(a) - 100) + " conv=notrunc status=none && touch -r '" + dir() +
                     "stamp' '" + a + "' && echo ok"),
              "ok");
    const std::string early = " '2024-05-17 10:00:01' '2024-05-17 10:00:02' '", changed = out("changed.mkv");
    EXPECT_EQ(run(qnplay + " export '" + db + "' yard" + early + changed + "'", printed), 1) << printed;
    EXPECT_NE(printed.find(a + " is not the file its times were read from"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(changed));
    EXPECT_EQ(run(qnplay + " export '" + db + "' yard" + early + changed + "'", printed), 0) << printed;
    EXPECT_EQ(run(qnplay + " verify '" + changed + "'", printed), 0) << printed;
    fs::remove_all(dir() + "changing");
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
    EXPECT_EQ(output("cat '" + kept + "'"), "someone's file");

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

// Two exports to one name at once (a window and a script) leave one export whose manifest is
// its own; a symlink or an unrelated file where a fixed temporary name would be is left alone,
// also one named as the writers name theirs; a failing --force leaves the old export whole.
TEST_F(SpanExport, writers_neverMixOrWriteThroughStrangers)
{
    const std::string file = out("race.mkv");
    const std::string victim = out("victim.txt");
    std::ofstream(victim) << "someone's file";
    fs::create_symlink(victim, file + ".part");
    std::ofstream(file + ".manifest.json.part") << "someone else's";
    const std::string lookalikes[] = {dir() + ".out_race.mkv.Ab3dEf.part", dir() + ".out_race.mkv.backup.part"};
    for (const std::string& name : lookalikes)
        std::ofstream(name) << "the user's";
    // Writers are processes, as the window and a script are.
    std::vector<pid_t> writers;
    for (const char* channel : {"yard", "gate", "door"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            qn::SpanExportOptions options;
            options.channel = channel;
            options.force = true;
            std::string error;
            int failed = 0;
            for (int i = 0; i < 3; ++i)
                if (!qn::exportSpans({span(std::string(channel) == "gate" ? 1 : 0, 0, 1.5)}, file.c_str(), options,
                                     error))
                    ++failed, std::fprintf(stderr, "%s\n", error.c_str());
            _exit(failed);
        }
        writers.push_back(pid);
    }
    int failed = 0;
    for (const pid_t pid : writers) {
        int status = 0;
        waitpid(pid, &status, 0);
        failed += WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    EXPECT_EQ(failed, 0);
    std::vector<std::string> report;
    EXPECT_TRUE(qn::verifyExport(file.c_str(), report)) << report.back();
    const nlohmann::json manifest = nlohmann::json::parse(std::ifstream(file + ".manifest.json"));
    EXPECT_EQ(probe(file, "format_tags=channel"), manifest["channel"].get<std::string>());
    EXPECT_EQ(output("cat '" + victim + "'"), "someone's file");
    EXPECT_TRUE(fs::is_symlink(file + ".part"));
    EXPECT_EQ(output("cat '" + file + ".manifest.json.part'"), "someone else's");
    for (const std::string& name : lookalikes)
        EXPECT_EQ(output("cat '" + name + "'"), "the user's");
    fs::remove(file + ".part");
    fs::remove(file + ".manifest.json.part");

    // The manifest cannot take its name: the export fails and the old one stays as it was.
    const std::string before = output("sha256sum '" + file + "'");
    fs::rename(file + ".manifest.json", dir() + "kept.manifest.json");
    fs::create_directory(file + ".manifest.json");
    qn::SpanExportOptions force;
    force.force = true;
    std::string error;
    EXPECT_FALSE(qn::exportSpans({span(1, 0, 1.0)}, file.c_str(), force, error));
    EXPECT_EQ(output("sha256sum '" + file + "'"), before);
    fs::remove(file + ".manifest.json");
    fs::remove(dir() + "kept.manifest.json");
    for (const std::string& name : lookalikes)
        fs::remove(name);
    for (const auto& entry : fs::directory_iterator(dir()))
        EXPECT_NE(entry.path().filename().string().rfind(".out_race.mkv.", 0), 0u) << entry.path();
}

// A writer killed at any step of `export --force` leaves, once the next write into the folder
// has run, either the old export whole (its video, manifest and signature) or the new one,
// and no hidden file of its own; a journal's look-alike of the user's is kept.
int g_killAt = 0;  // the step (counted from 1) at which the writer's process ends
TEST_F(SpanExport, forceKilledAtEachStep_leavesTheOldExportOrTheNew)
{
    const std::string folder = dir() + "killed/", file = folder + "yard.mkv", sig = file + ".manifest.json.sig";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder + ".orvane-abcdef.journal") << "the user's";
    auto state = [&] {
        return output("cd '" + folder + "' && sha256sum yard.mkv yard.mkv.manifest.json yard.mkv.manifest.json.sig");
    };
    qn::SpanExportOptions options;
    options.force = true;
    std::string error;
    ASSERT_TRUE(qn::exportSpans({span(0, 0, 1.0)}, file.c_str(), options, error)) << error;
    std::string old = state();
    bool finished = false;
    for (g_killAt = 1; !finished && g_killAt < 20; ++g_killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(g_killAt));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            qn::setOutputStepHook([](const char* step) {
                static int steps = 0;
                if (++steps == g_killAt)
                    _exit(std::string(step) == "done" ? 10 : 9);
            });
            std::string why;
            _exit(qn::exportSpans({span(1, 0, 1.0)}, file.c_str(), options, why) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        finished = WEXITSTATUS(status) == 0;
        const bool committed = finished || WEXITSTATUS(status) == 10;
        ASSERT_TRUE(committed || WEXITSTATUS(status) == 9);
        // The next write into the folder finds what the killed one left.
        const std::string other = folder + "other.mkv";
        ASSERT_TRUE(qn::exportSpans({span(2, 0, 0.5)}, other.c_str(), options, error)) << error;
        for (const char* suffix : {"", ".manifest.json", ".manifest.json.sig"})
            fs::remove(other + suffix);
        std::vector<std::string> report;
        EXPECT_TRUE(qn::verifyExport(file.c_str(), report)) << report.back();
        const nlohmann::json manifest = nlohmann::json::parse(std::ifstream(file + ".manifest.json"));
        const bool isNew = manifest["sources"][0]["path"].get<std::string>().ends_with("b.264");
        if (!isNew) {
            EXPECT_EQ(state(), old);
        }
        EXPECT_EQ(isNew, committed);
        std::vector<std::string> hidden;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string()[0] == '.')
                hidden.push_back(entry.path().filename().string());
        EXPECT_EQ(hidden, std::vector<std::string>{".orvane-abcdef.journal"});
        if (isNew && !finished) {
            ASSERT_TRUE(qn::exportSpans({span(0, 0, 1.0)}, file.c_str(), options, error)) << error;
            old = state();
        }
    }
    EXPECT_TRUE(finished);
    EXPECT_GE(g_killAt, 9) << "fewer steps than the export takes";
    EXPECT_EQ(output("cat '" + folder + ".orvane-abcdef.journal'"), "the user's");
    fs::remove_all(folder);
}

// A disk that fills at any point of the export (the video, its end, the manifest): the export
// says the disk is full, and leaves nothing behind.
TEST_F(SpanExport, fullDisk_isSaid_andLeavesNothing)
{
    const std::string folder = dir() + "full/";
    fs::create_directories(folder);
    for (const char* size : {"4k", "12k", "20k", "28k", "36k"}) {
        SCOPED_TRACE(size);
        SmallDiskRun run;
        ASSERT_TRUE(onSmallDisk(folder, size, [&](std::string& error) {
            const bool ok = qn::exportSpans({span(0, 0, -1), span(1, 0, -1), span(2, 0, -1)}, (folder + "yard.mkv").c_str(),
                                            {}, error);
            const auto left = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
            error += "\n" + std::to_string(left);
            return ok;
        }, run));
        if (run.exit == SmallDiskRun::kNoMount)
            GTEST_SKIP() << "no small file system can be mounted here";
        const std::string& said = run.said;
        if (run.exit == 0) {
            EXPECT_EQ(said.substr(said.rfind('\n') + 1), "3") << "the export and its manifests fit";
            continue;
        }
        EXPECT_EQ(said.rfind("the disk is full: cannot ", 0), 0u) << said;
        EXPECT_EQ(said.substr(said.rfind('\n') + 1), "0") << said;
    }
    fs::remove_all(folder);
}

// A range that ends exactly where a recording starts takes that recording's first picture.
TEST_F(SpanExport, rangeEndingAtARecordingsStart_takesItsFirstPicture)
{
    const std::string file = out("touching.mkv");
    std::string error;
    ASSERT_TRUE(qn::exportSpans({span(0, 3.0, -1), span(1, 0, 0)}, file.c_str(), {}, error)) << error;
    std::vector<int> expected;
    for (int n = 75; n <= 100; ++n)
        expected.push_back(n);
    EXPECT_EQ(pictureNumbers(file), expected);
}

// The signature checks with the openssl command and the public key qnplay writes; a forger
// who changes a picture and re-hashes the manifest to match fails verify, as does one who signs
// again with a key of their own until it is trusted; --key signs with the key given.
TEST_F(SpanExport, signature_checksWithOpenssl_andCatchesAReHashedForgery)
{
    const std::string qnplay = QNPLAY, file = out("signed.mkv"), pub = out("pub.pem");
    std::string error, printed;
    qn::SpanExportOptions options;
    options.caseId = "C-17";
    options.note = "the yard, from the gate";
    ASSERT_TRUE(qn::exportSpans({span(0, 1.3, -1), span(1, 0, 2.0)}, file.c_str(), options, error)) << error;
    ASSERT_EQ(run(qnplay + " key --public '" + pub + "'", printed), 0) << printed;
    const std::string fingerprint = printed.substr(0, 64);
    EXPECT_EQ(output("openssl pkey -pubin -in '" + pub + "' -outform DER | sha256sum | cut -c1-64"), fingerprint);
    EXPECT_EQ(output("openssl pkeyutl -verify -pubin -inkey '" + pub + "' -rawin -in '" + file +
                     ".manifest.json' -sigfile '" + file + ".manifest.json.sig'"),
              "Signature Verified Successfully");
    EXPECT_EQ(fs::file_size(file + ".manifest.json.sig"), 64u);
    const nlohmann::json manifest = nlohmann::json::parse(std::ifstream(file + ".manifest.json"));
    EXPECT_EQ(manifest["schema_version"], 3);
    EXPECT_EQ(manifest["signer"]["fingerprint"], fingerprint);
    EXPECT_EQ(manifest["case"]["id"], "C-17");
    EXPECT_EQ(manifest["case"]["note"], "the yard, from the gate");
    EXPECT_FALSE(manifest["made_by"]["user"].get<std::string>().empty());
    EXPECT_EQ(manifest["export"]["sha256"], output("sha256sum '" + file + "' | cut -c1-64"));
    EXPECT_EQ(manifest["sources"][0]["sha256"], output("sha256sum '" + dir() + "a.264' | cut -c1-64"));
    ASSERT_EQ(run(qnplay + " verify '" + file + "'", printed), 0) << printed;
    EXPECT_NE(printed.find("signed by " + fingerprint), std::string::npos) << printed;
    // The installation's key is its owner's alone.
    const std::string key = output("echo \"${XDG_DATA_HOME:-$HOME/.local/share}/orvane/signing-key.pem\"");
    EXPECT_EQ(output("stat -c %a '" + key + "'"), "600") << key;
    // Without its signature, a manifest proves nothing.
    fs::rename(file + ".manifest.json.sig", file + ".sig.away");
    EXPECT_EQ(run(qnplay + " verify '" + file + "'", printed), 1) << printed;
    EXPECT_NE(printed.find("the manifest is not signed"), std::string::npos) << printed;
    fs::rename(file + ".sig.away", file + ".manifest.json.sig");

    // A picture changed, and the manifest made to match it: file hash, size and picture lines.
    const std::string forged = out("forged.mkv");
    long size = 0, pos = 0;
    ASSERT_TRUE(videoPacket(file, 40, size, pos));
    ASSERT_EQ(output("cp '" + file + "' '" + forged + "' && printf '\\x5a' | dd of='" + forged + "' bs=1 seek=" +
                     std::to_string(pos + size / 2) + " conv=notrunc status=none && cp '" + file +
                     ".manifest.json.sig' '" + forged + ".manifest.json.sig' && echo ok"),
              "ok");
    nlohmann::ordered_json rehashed = nlohmann::ordered_json::parse(std::ifstream(file + ".manifest.json"));
    rehashed["export"]["sha256"] = output("sha256sum '" + forged + "' | cut -c1-64");
    std::istringstream lines(output("ffmpeg -nostdin -loglevel error -i '" + forged +
                                    "' -map 0:v -c copy -f framehash -hash sha256 - | grep -v '^#'"));
    rehashed["pictures"]["lines"] = nlohmann::json::array();
    for (std::string line; std::getline(lines, line);)
        rehashed["pictures"]["lines"].push_back(line);
    std::ofstream(forged + ".manifest.json") << rehashed.dump(1) << "\n";
    EXPECT_EQ(run(qnplay + " verify '" + forged + "'", printed), 1) << printed;
    EXPECT_NE(printed.find("pictures: all 126 agree"), std::string::npos) << printed;
    EXPECT_NE(printed.find("signature: DOES NOT AGREE"), std::string::npos) << printed;

    // Signed again by the forger's own key: valid, but not a key this installation trusts.
    const std::string theirs = out("theirs.pem"), theirsPub = out("theirs.pub.pem");
    ASSERT_EQ(output("openssl genpkey -algorithm ed25519 -out '" + theirs + "' && openssl pkey -in '" + theirs +
                     "' -pubout -out '" + theirsPub + "' && echo ok"),
              "ok");
    qn::SpanExportOptions foreign;
    foreign.keyPath = theirs;
    const std::string other = out("other.mkv");
    ASSERT_TRUE(qn::exportSpans({span(1, 0, 1.0)}, other.c_str(), foreign, error)) << error;
    EXPECT_EQ(run(qnplay + " verify '" + other + "'", printed), 1) << printed;
    EXPECT_NE(printed.find("not trusted here"), std::string::npos) << printed;
    EXPECT_EQ(run(qnplay + " verify '" + other + "' --trust '" + theirsPub + "'", printed), 0) << printed;
    EXPECT_EQ(run(qnplay + " key --key '" + theirs + "'", printed), 0);
    EXPECT_NE(printed.find(nlohmann::json::parse(std::ifstream(other + ".manifest.json"))["signer"]["fingerprint"].get<std::string>()),
              std::string::npos);
}

// A manifest signed again by this installation's own key (as by someone who holds it).
void resign(const std::string& manifest)
{
    const std::string key = output("echo \"${XDG_DATA_HOME:-$HOME/.local/share}/orvane/signing-key.pem\"");
    ASSERT_EQ(output("openssl pkeyutl -sign -inkey '" + key + "' -rawin -in '" + manifest + "' -out '" + manifest +
                     ".sig' && echo ok"),
              "ok");
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// What a signature cannot make right: a manifest of a newer version or with a key twice (which
// readers take differently), and an export under another name than its manifest's.
TEST_F(SpanExport, verify_refusesWhatASignatureCannotMend)
{
    const std::string file = out("strict.mkv"), changed = out("strict-changed.mkv");
    std::string error;
    ASSERT_TRUE(qn::exportSpans({span(0, 0, 1.0)}, file.c_str(), {}, error)) << error;
    const std::string text = output("cat '" + file + ".manifest.json'");
    nlohmann::ordered_json newer = nlohmann::ordered_json::parse(text);
    newer["schema_version"] = 4;
    const struct Case {
        const char* what;
        std::string manifest;
        const char* said;
    } cases[] = {
        {"a newer version", newer.dump(1), "is of version 4, newer than this program reads (3)"},
        {"the channel twice", "{\"channel\": \"gate\"," + text.substr(1), "gives the key \"channel\" twice"},
        {"another name", text, "the manifest is of \"out_strict.mkv\", this file is \"out_strict-changed.mkv\""},
    };
    fs::copy_file(file, changed, fs::copy_options::overwrite_existing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(changed + ".manifest.json") << c.manifest << "\n";
        resign(changed + ".manifest.json");
        std::vector<std::string> report;
        EXPECT_FALSE(qn::verifyExport(changed.c_str(), report)) << joined(report);
        EXPECT_NE(joined(report).find(c.said), std::string::npos) << joined(report);
    }
    std::vector<std::string> report;
    EXPECT_TRUE(qn::verifyExport(file.c_str(), report)) << joined(report);
}

// An export's and a case's manifest name the audit log's head as they were made: verified with
// their catalogue, a log wiped, cut short or rewritten since fails; a manifest from before
// manifests named it still verifies, and one that names it malformed does not.
TEST_F(SpanExport, verifyWithItsCatalogue_failsWhereTheLogNoLongerHoldsTheManifestsHead)
{
    const std::string qnplay = QNPLAY, db = dir() + "head.sqlite", file = out("head.mkv"), caseDir = dir() + "head-case";
    fs::remove(db);
    fs::remove(file);
    fs::remove_all(caseDir);
    const std::string source = "'" + dir() + "catalogued' ", range = " '2024-05-17 10:00:01' '2024-05-17 10:00:02' ";
    std::string printed;
    ASSERT_EQ(run(qnplay + " zone " + source + "gate Europe/Berlin --db '" + db + "'", printed), 0) << printed;
    ASSERT_EQ(run(qnplay + " export " + source + "yard" + range + "'" + file + "' --db '" + db + "'", printed), 0) << printed;
    ASSERT_EQ(run(qnplay + " case " + source + range + "'" + caseDir + "' --channel yard --db '" + db + "'", printed), 0)
        << printed;
    auto json = [](const std::string& path) { return nlohmann::ordered_json::parse(std::ifstream(path)); };
    const nlohmann::ordered_json exported = json(file + ".manifest.json");
    // The zone's entry was the last before the export; the export's before the case.
    EXPECT_EQ(exported["audit_log"]["entries"], 1);
    EXPECT_EQ(exported["audit_log"]["catalogue"], fs::absolute(db).lexically_normal().string());
    EXPECT_EQ(json(caseDir + "/case.manifest.json")["audit_log"]["entries"], 2);
    const struct Fault {
        const char* what;
        const char* sql;
        const char* exportSaid;  // null: it verifies
        const char* caseSaid;
    } faults[] = {
        {"as it was", nullptr, nullptr, nullptr},
        {"wiped", "DELETE FROM audit; DELETE FROM audit_head", "fewer: its log was wiped or cut short",
         "fewer: its log was wiped or cut short"},
        {"cut short", "DELETE FROM audit WHERE id >= 2", nullptr, "has 1, fewer: its log was wiped or cut short"},
        {"rewritten", "UPDATE audit SET hash = substr(hash, 2) || '0' WHERE id <= 2",
         "without that entry: its log was rolled back or rewritten", "without that entry: its log was rolled back or rewritten"},
    };
    const std::string copy = dir() + "head-copy.sqlite";
    for (const Fault& f : faults)
        for (const auto& [what, said] : {std::pair{file, f.exportSaid}, std::pair{caseDir, f.caseSaid}}) {
            SCOPED_TRACE(std::string(f.what) + ": " + what);
            fs::copy_file(db, copy, fs::copy_options::overwrite_existing);
            if (f.sql)
                ASSERT_EQ(run("sqlite3 '" + copy + "' \"" + f.sql + "\"", printed), 0) << printed;
            EXPECT_EQ(run(qnplay + " verify '" + what + "' --db '" + copy + "'", printed), said ? 1 : 0) << printed;
            EXPECT_NE(printed.find(said ? said : "holds the head the manifest names"), std::string::npos) << printed;
        }
    // Signed again by the same key: a manifest of version 2, which named no head, and one
    // whose head is no head.
    nlohmann::ordered_json older = exported, malformed = exported;
    older.erase("audit_log");
    older["schema_version"] = 2;
    malformed["audit_log"] = {{"entries", "one"}};
    for (const auto& [manifest, said] : {std::pair{older, "names no head of its catalogue's log"},
                                        std::pair{malformed, "audit_log is not a catalogue, a count of entries and a hash"}}) {
        SCOPED_TRACE(said);
        std::ofstream(file + ".manifest.json") << manifest.dump(1) << "\n";
        resign(file + ".manifest.json");
        EXPECT_EQ(run(qnplay + " verify '" + file + "' --db '" + db + "'", printed), manifest == older ? 0 : 1) << printed;
        EXPECT_NE(printed.find(said), std::string::npos) << printed;
    }
}

// The installation's key in a folder of its owner's alone, whatever the umask (a umask of 000
// let anyone replace it); a key that anyone can read is refused, saying so.
TEST_F(SpanExport, signingKey_privateUnderAnyUmask_andRefusedWhenOthersCanReadIt)
{
    const std::string home = dir() + "keyhome/";
    fs::remove_all(home);
    // In a process of its own, as the umask and the data folder are the process's.
    auto load = [&](const std::string& keyPath, std::string& error) {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return false;
        const pid_t pid = fork();
        if (pid == 0) {
            ::umask(0);
            setenv("XDG_DATA_HOME", (home + "data").c_str(), 1);
            qn::sign::Key key;
            std::string why;
            const bool ok = qn::sign::signingKey(keyPath, key, why);
            (void)!::write(pipe[1], why.data(), why.size());
            _exit(ok ? 0 : 1);
        }
        ::close(pipe[1]);
        char text[1024];
        const ssize_t n = ::read(pipe[0], text, sizeof text);
        ::close(pipe[0]);
        error.assign(text, n > 0 ? static_cast<std::size_t>(n) : 0);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    std::string error;
    ASSERT_TRUE(load("", error)) << error;
    const std::string key = home + "data/orvane/signing-key.pem";
    EXPECT_EQ(output("stat -c %a '" + home + "data/orvane' '" + key + "'"), "700\n600");
    // A folder made open by an older run is made private again.
    fs::permissions(home + "data/orvane", fs::perms::all);
    ASSERT_TRUE(load("", error)) << error;
    EXPECT_EQ(output("stat -c %a '" + home + "data/orvane'"), "700");
    for (const std::string& path : {key, home + "agency.pem"}) {
        SCOPED_TRACE(path);
        if (path != key)
            fs::copy_file(key, path, fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        EXPECT_FALSE(load(path == key ? "" : path, error));
        EXPECT_NE(error.find("can be read by anyone on this machine (mode 0604)"), std::string::npos) << error;
    }
    fs::remove_all(home);
}

// A working copy covers the regions asked for and leaves the rest of each picture as it was;
// its manifest names it and the master by its hash; the master is not touched.
TEST_F(SpanExport, mask_coversTheRegion_inAWorkingCopyBesideTheMaster)
{
    const std::string qnplay = QNPLAY, db = dir() + "mask.sqlite", folder = dir() + "masked/";
    fs::remove_all(folder);
    fs::remove(db);
    fs::create_directories(folder);
    const std::string master = folder + "yard.mkv", working = folder + "yard.working.mkv";
    std::string printed;
    ASSERT_EQ(run(qnplay + " export '" + dir() + "catalogued' yard '2024-05-17 10:00:01' '2024-05-17 10:00:03' '" +
                      master + "' --db '" + db + "' --mask 0,0,80,40 --mask 120,80,40,40",
                  printed),
              0)
        << printed;
    const auto plain = greyPictures(master), masked = greyPictures(working);
    ASSERT_EQ(plain.size(), masked.size());
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(pictureNumbers(working), pictureNumbers(master));
    auto covered = [](int x, int y) { return (x < 80 && y < 40) || (x >= 120 && y >= 80); };
    for (std::size_t i = 0; i < plain.size(); ++i) {
        int brightestCovered = 0;
        long differing = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int at = y * kWidth + x;
                if (covered(x, y))
                    brightestCovered = std::max<int>(brightestCovered, masked[i][at]);
                else
                    differing += std::abs(plain[i][at] - masked[i][at]) > 48;
            }
        ASSERT_LT(brightestCovered, 24) << "picture " << i;
        ASSERT_LT(differing, kWidth * kHeight / 100) << "picture " << i;
    }
    const nlohmann::json manifest = nlohmann::json::parse(std::ifstream(working + ".manifest.json"));
    const std::string masterSha = output("sha256sum '" + master + "' | cut -c1-64");
    EXPECT_EQ(manifest["export"]["kind"], "working copy");
    EXPECT_EQ(manifest["working_copy"]["master_sha256"], masterSha);
    EXPECT_EQ(manifest["working_copy"]["masks"].size(), 2u);
    EXPECT_EQ(probe(working, "format_tags=export_kind"), "working copy");
    EXPECT_EQ(probe(working, "format_tags=master_sha256"), masterSha);
    EXPECT_EQ(probe(master, "format_tags=export_kind"), "");
    const nlohmann::json masterManifest = nlohmann::json::parse(std::ifstream(master + ".manifest.json"));
    EXPECT_EQ(masterManifest["export"]["kind"], "master");
    EXPECT_EQ(masterManifest["export"]["sha256"], masterSha);
    EXPECT_EQ(run(qnplay + " verify '" + working + "'", printed), 0) << printed;
    EXPECT_EQ(run(qnplay + " verify '" + master + "'", printed), 0) << printed;
    EXPECT_EQ(manifestLines(working), commandLines(working));
    EXPECT_EQ(manifestLines(master), commandLines(master));
    // The master beside it replaced by another export: the working copy no longer stands for it.
    fs::rename(master, folder + "kept.mkv");
    fs::copy_file(folder + "yard.working.mkv", master);
    EXPECT_EQ(run(qnplay + " verify '" + working + "'", printed), 1) << printed;
    EXPECT_NE(printed.find("yard.mkv is not the master this copy was made from"), std::string::npos) << printed;
    fs::remove_all(folder);
}

// A case manifest lists each file with the size and SHA-256 its writer took as it wrote it, not
// read again (a hash the bytes do not have stays as given, which verify then finds), and
// refuses a folder that does not hold what it is given: a file not listed, one of another size.
TEST(CaseManifest, listsTheWritersHashes_andRefusesAFolderNotAsListed)
{
    const std::string folder = dir() + "listed/", keyPath = dir() + "listed-key.pem";
    fs::remove_all(folder);
    fs::create_directories(folder);
    qn::sign::Key key;
    std::string error;
    ASSERT_TRUE(key.loadPrivate(keyPath, true, error)) << error;
    std::ofstream(folder + "a.bin") << "abc";
    std::ofstream(folder + "b.bin") << "hello";
    const std::string notB(64, '0');
    const std::vector<qn::CaseFile> files = {{"a.bin", 3, qn::sign::sha256(std::string("abc"))}, {"b.bin", 5, notB}};
    std::string sha256, bytes;
    ASSERT_TRUE(qn::writeCaseManifest(folder, {}, files, keyPath, error, &sha256)) << error;
    ASSERT_TRUE(qn::sign::readFile(qn::caseManifestPath(folder), bytes));
    EXPECT_EQ(sha256, qn::sign::sha256(bytes));
    EXPECT_NE(bytes.find(notB), std::string::npos) << bytes;
    std::vector<std::string> report;
    EXPECT_FALSE(qn::verifyCase(folder, report, {key.publicPem()}));
    EXPECT_NE(::testing::PrintToString(report).find("b.bin: CHANGED"), std::string::npos) << ::testing::PrintToString(report);
    EXPECT_NE(::testing::PrintToString(report).find("a.bin: agrees"), std::string::npos) << ::testing::PrintToString(report);

    fs::remove(qn::caseManifestPath(folder));
    fs::remove(qn::caseManifestPath(folder) + ".sig");
    std::ofstream(folder + "stray.bin") << "x";
    EXPECT_FALSE(qn::writeCaseManifest(folder, {}, files, keyPath, error));
    EXPECT_NE(error.find("stray.bin"), std::string::npos) << error;
    fs::remove(folder + "stray.bin");
    EXPECT_FALSE(qn::writeCaseManifest(folder, {}, {files[0], {"b.bin", 4, notB}}, keyPath, error));
    EXPECT_NE(error.find("b.bin is not as it was written"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(qn::caseManifestPath(folder)));
    fs::remove_all(folder);
}

// A case over three channels: their exports, a report and one signed manifest over all, which
// verify accepts, and refuses once a file is gone, one is added or one is changed. The audit
// log holds the case and each export, and breaks when an entry is changed.
TEST_F(SpanExport, qnplayCase_exportsEveryChannel_underOneSignedManifest)
{
    // A catalogue of this run's own: one made again where another was is, to this
    // installation, a log that went back.
    const std::string qnplay = QNPLAY, db = dir() + "case-" + std::to_string(::getpid()) + ".sqlite",
                      source = dir() + "case-source/", folder = dir() + "case/";
    fs::remove_all(source);
    fs::remove_all(folder);
    for (const char* channel : {"yard", "gate", "door"})
        fs::create_directories(source + channel);
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        fs::copy_file(channelDir() + name, source + "yard/" + name);
    fs::copy_file(channelDir() + "c.mp4", source + "gate/c.mp4");
    fs::copy_file(channelDir() + "b.mp4", source + "door/b.mp4");
    std::string printed;
    ASSERT_EQ(run(qnplay + " case '" + source + "' '2024-05-17 10:00:01' '2024-05-17 10:00:11' '" + folder +
                      "' --db '" + db + "' --case 2024/0517 --note 'three cameras'",
                  printed),
              0)
        << printed;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    std::set<std::string> expected = {"report.pdf", "verify.html", "case.manifest.json", "case.manifest.json.sig"};
    for (const char* channel : {"door", "gate", "yard"})
        for (const char* suffix : {".mp4", ".mp4.manifest.json", ".mp4.manifest.json.sig"})
            expected.insert(std::string(channel) + "_20240517-100001.000_20240517-100011.000" + suffix);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(output("head -c 5 '" + folder + "report.pdf'"), "%PDF-");
    const std::string pub = out("case.pub.pem");
    ASSERT_EQ(run(qnplay + " key --public '" + pub + "'", printed), 0);
    EXPECT_EQ(output("openssl pkeyutl -verify -pubin -inkey '" + pub + "' -rawin -in '" + folder +
                     "case.manifest.json' -sigfile '" + folder + "case.manifest.json.sig'"),
              "Signature Verified Successfully");
    ASSERT_EQ(run(qnplay + " verify '" + folder + "'", printed), 0) << printed;

    // The report's text gives back every hash as sha256sum prints it, the key's fingerprint as
    // openssl prints it, and its PEM; per channel the zone, its first and last picture, the
    // count, what was done, the sources; the pages are numbered.
    const std::string report = output("pdftotext -layout '" + folder + "report.pdf' - | sed 's/^ *//' | tr -s ' '");
    EXPECT_NE(report.find(output("openssl pkey -pubin -in '" + pub + "' -outform DER | sha256sum | cut -c1-64")),
              std::string::npos) << report;
    EXPECT_NE(report.find(output("cat '" + pub + "'")), std::string::npos) << report;
    std::istringstream sums(output("cd '" + folder + "' && sha256sum *.mp4 *.json.sig *.manifest.json | grep -v ' case'"));
    int hashes = 0;
    for (std::string line; std::getline(sums, line); ++hashes)
        EXPECT_NE(report.find(line.substr(0, 64) + "\n"), std::string::npos) << line << "\n" << report;
    EXPECT_EQ(hashes, 9);
    for (const char* channel : {"door", "gate", "yard"}) {
        const nlohmann::json m = nlohmann::json::parse(
            std::ifstream(folder + channel + "_20240517-100001.000_20240517-100011.000.mp4.manifest.json"));
        // A long path runs on into the next line.
        std::string joined = report;
        joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
        for (const auto& source : m["sources"])
            EXPECT_NE(joined.find(source["path"].get<std::string>() + source["sha256"].get<std::string>()),
                      std::string::npos) << report;
        EXPECT_NE(report.find("First picture: " + m["export"]["first_picture"].get<std::string>()), std::string::npos)
            << report;
        EXPECT_NE(report.find("Pictures: " + std::to_string(m["pictures"]["count"].get<int>()) + ","), std::string::npos)
            << report;
    }
    for (const char* said : {"Last picture: 2024-05-17 10:00:11.000", "copied without re-encoding", "UTC+00:00, assumed",
                             "Clock offset: none", "fingerprint", "sha256sum", "-f framehash -hash sha256"})
        EXPECT_NE(report.find(said), std::string::npos) << said << "\n" << report;
    const std::string pages = output("pdfinfo '" + folder + "report.pdf' | sed -n 's/^Pages: *//p'");
    for (const std::string& page : {std::string("1"), pages})
        EXPECT_NE(report.find("Page " + page + " of " + pages + "\n"), std::string::npos) << report;

    const std::string gate = folder + "gate_20240517-100001.000_20240517-100011.000.mp4";
    struct Case {
        const char* what;
        std::string change, undo;
        const char* said;
    } cases[] = {
        {"a file gone", "mv '" + gate + "' '" + dir() + "gone.mkv'", "mv '" + dir() + "gone.mkv' '" + gate + "'", "MISSING"},
        {"a file added", "echo extra > '" + folder + "extra.txt'", "rm '" + folder + "extra.txt'", "ADDED"},
        {"the report changed", "cp '" + folder + "report.pdf' '" + dir() + "report.pdf' && echo x >> '" + folder + "report.pdf'",
         "mv '" + dir() + "report.pdf' '" + folder + "report.pdf'", "report.pdf: CHANGED"},
        {"the report a link out of the folder",
         "mv '" + folder + "report.pdf' '" + dir() + "report.pdf' && ln -s '" + dir() + "report.pdf' '" + folder + "report.pdf'",
         "rm '" + folder + "report.pdf' && mv '" + dir() + "report.pdf' '" + folder + "report.pdf'", "report.pdf: REFUSED, a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(output(c.change + " && echo ok"), "ok");
        EXPECT_EQ(run(qnplay + " verify '" + folder + "'", printed), 1) << printed;
        EXPECT_NE(printed.find(c.said), std::string::npos) << printed;
        ASSERT_EQ(output(c.undo + " && echo ok"), "ok");
    }
    EXPECT_EQ(run(qnplay + " verify '" + folder + "'", printed), 0) << printed;

    // A file listed by a path out of the folder, though it leads back in, signed again.
    const std::string caseManifest = folder + "case.manifest.json";
    fs::copy_file(caseManifest, dir() + "case.manifest.json", fs::copy_options::overwrite_existing);
    fs::copy_file(caseManifest + ".sig", dir() + "case.manifest.json.sig", fs::copy_options::overwrite_existing);
    nlohmann::ordered_json listed = nlohmann::ordered_json::parse(std::ifstream(caseManifest));
    nlohmann::ordered_json outside = listed["files"][0];
    outside["name"] = "../case/" + outside["name"].get<std::string>();
    listed["files"].push_back(outside);
    std::ofstream(caseManifest) << listed.dump(1) << "\n";
    resign(caseManifest);
    EXPECT_EQ(run(qnplay + " verify '" + folder + "'", printed), 1) << printed;
    EXPECT_NE(printed.find(outside["name"].get<std::string>() + ": REFUSED"), std::string::npos) << printed;
    fs::rename(dir() + "case.manifest.json", caseManifest);
    fs::rename(dir() + "case.manifest.json.sig", caseManifest + ".sig");

    ASSERT_EQ(run(qnplay + " verify '" + folder + "' --db '" + db + "'", printed), 0) << printed;
    ASSERT_EQ(run(qnplay + " audit '" + db + "'", printed), 0) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 5) << printed;  // three exports, the case, the check
    EXPECT_NE(printed.find("\tverify\t" + folder + ": verified"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\texport\tgate 2024-05-17 10:00:01.000 to 2024-05-17 10:00:11.000 into " + gate), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("\tcase\tcase 2024/0517"), std::string::npos) << printed;
    EXPECT_EQ(run(qnplay + " audit '" + db + "' --verify", printed), 0) << printed;
    fs::remove_all(source);
    fs::remove_all(folder);
    fs::remove(db);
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

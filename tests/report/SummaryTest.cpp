// qnplay summary over four channels of ten minutes made at test time (MotionArchive.h): each
// channel's summary is short, holds every picture of every movement at its own pace, tells every
// picture's recorder time in its time track, says it is a working copy, and verifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CatalogueTime.h"
#include "MotionArchive.h"
#include "ScratchSuite.h"
#include "ShellCommand.h"
#include "catalogue/Range.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
namespace cat = orvane::catalogue;

namespace {

using orvane::testing::Output;

// Standard error is joined to the output, so the tests can look for qnplay's messages in `out`.
Output run(const std::string& cmd) { return orvane::testing::run(cmd + " 2>&1"); }
// Single quotes make the shell take `s` as one word, spaces included; `s` must hold no single
// quote itself.
std::string word(const std::string& s) { return "'" + s + "'"; }

// What a summary holds: its pictures' output ms, and its cues' output ms and the recorder ms they show.
struct Held {
    std::vector<std::int64_t> pictures;
    // The two run in parallel: cue i is put on screen at cueAt[i] and shows cueShows[i].
    std::vector<std::int64_t> cueAt, cueShows;
    // Where the last picture to be shown ends, its duration included.
    std::int64_t endMs = 0;
    std::map<std::string, std::string> tags;
};

// Reads packets without decoding them. When the file does not open, the test is marked failed and
// an empty Held comes back, so a caller must check for pictures before relying on them.
Held read(const std::string& path)
{
    Held h;
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fc, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        // A failed open leaves `fc` null, which this call accepts; a failure to find the streams
        // leaves it open, and it is closed here.
        avformat_close_input(&fc);
        return h;
    }
    // Matroska gives its tags' names in capitals.
    for (const AVDictionaryEntry* e = nullptr; (e = av_dict_get(fc->metadata, "", e, AV_DICT_IGNORE_SUFFIX));) {
        std::string key = e->key;
        // std::tolower is undefined for negative values other than EOF, so the characters go in as
        // unsigned.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        h.tags[key] = e->value;
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fc, pkt) >= 0) {
        const AVStream* st = fc->streams[pkt->stream_index];
        // Each stream counts in its own time base; in milliseconds the times of pictures and cues
        // can be compared.
        const std::int64_t ms = av_rescale_q(pkt->pts, st->time_base, {1, 1000});
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            h.pictures.push_back(ms);
            // The largest end is kept, not the last one read, as packets come in decoding order,
            // which can differ from the order of showing.
            h.endMs = std::max(h.endMs, ms + av_rescale_q(pkt->duration, st->time_base, {1, 1000}));
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            // A cue of Matroska's SubRip: "YYYY-MM-DD HH:MM:SS.mmm".
            const std::string text(reinterpret_cast<const char*>(pkt->data), pkt->size);
            std::int64_t shows = 0;
            // The time is 23 characters: 10 of date, a space, 12 of time. Whatever follows is cut
            // off.
            EXPECT_TRUE(cat::parseTime(text.substr(0, 23), shows)) << text;
            // Both lists grow even when the text did not parse, so their indices stay in step.
            h.cueAt.push_back(ms);
            h.cueShows.push_back(shows);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fc);
    // Pictures may have been read out of showing order. The cues are left as read, so comparing
    // the two lists later also proves that the cues lie in the file in time order.
    std::sort(h.pictures.begin(), h.pictures.end());
    return h;
}

// The archive, its index and the summaries are made once and shared by the tests below, which find
// a channel's summary through s_files.
class Summary : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        // An ASSERT that fails inside a called function returns from that function alone; this
        // wrapper stops the set-up here too, before s_tmp is used.
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        s_dir = s_tmp + "/archive";
        ASSERT_TRUE(orvane::testing::makeMotionArchive(s_dir));
        s_db = s_tmp + "/indexed.sqlite";
        // Must come before the summary: a catalogue without a motion index is refused, as
        // badRequests below checks.
        const Output index = orvane::testing::indexMotionArchive(QNPLAY, s_dir, s_db);
        ASSERT_EQ(index.status, 0) << index.out;
        s_out = s_tmp + "/summaries";
        const Output made = run(std::string(QNPLAY) + " summary " + word(s_db) +
                                " '2024-05-17 10:00:00' '2024-05-17 10:10:00' " + word(s_out));
        ASSERT_EQ(made.status, 0) << made.out;
        // Manifests lie beside the summaries and end in .json, so the extension keeps them out.
        // The key is the name's first four characters, such as "ch01"; two channels alike in these
        // would share an entry and fail the count.
        for (const auto& e : fs::directory_iterator(s_out))
            if (e.path().extension() == ".mkv")
                s_files[e.path().filename().string().substr(0, 4)] = e.path().string();
        ASSERT_EQ(s_files.size(), 4u) << made.out;
    }

    static inline std::string s_dir, s_db, s_out;
    static inline std::map<std::string, std::string> s_files;  // by channel
};

TEST_F(Summary, isShort_holdsEveryPictureOfEveryMovementAtItsPace_andTellsEachPicturesRecorderTime)
{
    const std::int64_t start = at("2024-05-17 10:00:00");
    for (const orvane::testing::ArchiveChannel& c : orvane::testing::motionArchiveChannels()) {
        SCOPED_TRACE(c.name);
        const Held h = read(s_files.at(c.name));
        ASSERT_FALSE(h.pictures.empty());
        // 600 s * 1000 / 5 is 120000 ms, so the summary must end before two minutes.
        EXPECT_LT(h.endMs, 600 * 1000 / 5) << "under a fifth of the ten minutes";
        // A cue for every picture, at its time, each a later recorder time than the one before.
        ASSERT_EQ(h.cueAt, h.pictures);
        for (std::size_t i = 1; i < h.cueShows.size(); ++i)
            ASSERT_GT(h.cueShows[i], h.cueShows[i - 1]) << i;
        // The recorder times were just shown to rise strictly, so no entry overwrites another.
        std::map<std::int64_t, std::int64_t> outputOf;  // recorder ms: output ms
        for (std::size_t i = 0; i < h.cueShows.size(); ++i)
            outputOf[h.cueShows[i]] = h.cueAt[i];
        // Every picture of a movement (10 a second) is there, a tenth of a second after the one before.
        for (const orvane::testing::Movement& m : c.movements) {
            SCOPED_TRACE(m.from);
            // Counts in whole tenths of a second, both ends included, so that no error of floating
            // point adds up: a movement from 60.5 s starts at t = 605, looked up at start + 60500
            // ms.
            for (std::int64_t t = std::llround(m.from * 10); t <= std::llround(m.to * 10); ++t) {
                const auto it = outputOf.find(start + t * 100);
                ASSERT_NE(it, outputOf.end()) << "the picture at " << t / 10.0 << " s";
                // The first picture is left out, since the one before it belongs to the stretch
                // before the movement. For later ones at() finds its entry, as the round before
                // asserted it.
                if (t > std::llround(m.from * 10)) {
                    EXPECT_EQ(it->second - outputOf.at(start + (t - 1) * 100), 100) << "at 1x, at " << t / 10.0 << " s";
                }
            }
        }
        // Still footage passes sixty times as fast: some picture stands for six seconds.
        bool fast = false;
        // At ten pictures a second, keeping one in sixty puts 6000 ms of recorder time between
        // neighbours shown 100 ms apart. One such pair is enough, as a stretch's end can make a
        // shorter step.
        for (std::size_t i = 1; i < h.cueShows.size(); ++i)
            fast = fast || (h.cueShows[i] - h.cueShows[i - 1] == 6000 && h.cueAt[i] - h.cueAt[i - 1] == 100);
        EXPECT_TRUE(fast);
        // A missing tag is compared as "", which fails the check instead of throwing.
        EXPECT_EQ(h.tags.count("export_kind") ? h.tags.at("export_kind") : "", "working copy");
    }
}

// A 24-bit BMP's pixels, as qnplay snapshot writes them; empty when it does not read.
std::vector<std::uint8_t> pixels(const std::string& bmp)
{
    std::ifstream in(bmp, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::vector<std::uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.size() < 54 || all[0] != 'B' || all[1] != 'M')
        return {};
    // The pixels' offset is stored low byte first: 54, 0, 0 gives 54, just past the two headers of
    // 14 and 40 bytes. An offset at or past the end gives an empty result.
    const std::size_t offset = all[10] | all[11] << 8 | all[12] << 16;
    return offset < all.size() ? std::vector<std::uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(offset), all.end())
                               : std::vector<std::uint8_t>{};
}

// The mean absolute difference per byte: {10, 20} against {13, 19} gives (3 + 1) / 2 = 2. An empty
// `a` gives 1e9, so a snapshot that failed does not pass for a perfect match; unequal sizes fail
// the test.
double difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        sum += std::abs(a[i] - b[i]);
    return a.empty() ? 1e9 : sum / static_cast<double>(a.size());
}

// The summary's picture of a moment of a movement is the recording's of that moment, nearer it
// than the recording's pictures before and after it (the scene's noise changes every picture).
TEST_F(Summary, aMovementsPicture_isTheRecordingsOfItsRecorderTime)
{
    const Held h = read(s_files.at("ch01"));
    const std::int64_t start = at("2024-05-17 10:00:00");
    const std::string source = s_dir + "/ch01/ch01_100000.mp4";
    // One file serves for every snapshot, hence --force; its pixels are read before the next call
    // overwrites it.
    auto snapshot = [&](const std::string& file, double seconds) {
        const std::string bmp = s_tmp + "/snap.bmp";
        const Output o = run(std::string(QNPLAY) + " snapshot " + word(file) + " " + std::to_string(seconds) + "s " +
                             word(bmp) + " --force");
        EXPECT_EQ(o.status, 0) << o.out;
        return pixels(bmp);
    };
    // Each moment must fall on a tenth of a second inside a movement of ch01, where no picture is
    // dropped; elsewhere there may be no cue for it.
    for (const double t : {60.5, 62.0, 63.7, 121.3}) {
        SCOPED_TRACE(t);
        // Zero is a valid output time, so -1 stands for "no cue found".
        std::int64_t output = -1;
        for (std::size_t i = 0; i < h.cueShows.size(); ++i)
            if (h.cueShows[i] == start + std::llround(t * 1000))
                output = h.cueAt[i];
        ASSERT_GE(output, 0);
        const std::vector<std::uint8_t> summary = snapshot(s_files.at("ch01"), static_cast<double>(output) / 1000);
        // The recording is asked for `t` seconds from its own start, while the cue was sought at
        // start + t; the two agree because the file begins at 10:00:00.
        const double same = difference(summary, snapshot(source, t));
        const double before = difference(summary, snapshot(source, t - 0.1));
        const double after = difference(summary, snapshot(source, t + 0.1));
        EXPECT_LT(same, before);
        EXPECT_LT(same, after);
    }
}

TEST_F(Summary, manifestListsEachStretchWithItsSpeed_andVerifyCatchesAChangedByte)
{
    const std::string& file = s_files.at("ch01");
    std::ifstream in(file + ".manifest.json");
    const nlohmann::json m = nlohmann::json::parse(in);
    EXPECT_EQ(m.at("export").at("kind"), "working copy");
    EXPECT_EQ(m.at("tool"), "qnplay summary");
    int still = 0, moving = 0;
    std::int64_t kept = 0;
    for (const nlohmann::json& s : m.at("spans")) {
        const nlohmann::json& summary = s.at("summary");
        (summary.at("speed") == 1 ? moving : still)++;
        EXPECT_LE(summary.at("pictures_kept").get<std::int64_t>(), summary.at("source_pictures").get<std::int64_t>());
        kept += summary.at("pictures_kept").get<std::int64_t>();
        if (summary.at("speed") == 60) {
            // Rounded up, as the first picture of each started group of sixty is kept: 60 source
            // pictures give 1, 61 give 2.
            EXPECT_EQ(summary.at("pictures_kept"), (summary.at("source_pictures").get<std::int64_t>() + 59) / 60);
        }
    }
    // ch01's four movements, the one over its files' boundary in a span of each file.
    EXPECT_EQ(moving, 5);
    EXPECT_GE(still, 5);
    // Ties the spans to the whole: what they say they kept must add up to the manifest's own
    // count.
    EXPECT_EQ(kept, m.at("pictures").at("count").get<std::int64_t>());

    const std::string verify = std::string(QNPLAY) + " verify " + word(file);
    const Output good = run(verify);
    EXPECT_EQ(good.status, 0) << good.out;
    {
        // The block closes the stream, so the changed byte is written out before verify reads the
        // file.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
        char c = 0;
        f.read(&c, 1);
        // Reading moved the position on by one; stepping back lands on the same byte, and a seek
        // is required between reading and writing a file stream.
        f.seekp(-1, std::ios::cur);
        // XOR with a value other than zero changes the byte whatever it was: 0x00 becomes 0x5a.
        c = static_cast<char>(c ^ 0x5a);
        f.write(&c, 1);
    }
    const Output bad = run(verify);
    EXPECT_NE(bad.status, 0) << bad.out;
    EXPECT_NE(bad.out.find("SHA-256 differs"), std::string::npos) << bad.out;
}

TEST_F(Summary, badRequests_getClearMessages_andWriteNothing)
{
    // A catalogue of the same archive made by a plain `index`, for the last case below.
    const std::string bare = s_tmp + "/bare.sqlite";
    ASSERT_EQ(run(std::string(QNPLAY) + " index " + word(s_dir) + " --db " + word(bare)).status, 0);
    const std::string range = " '2024-05-17 10:00:00' '2024-05-17 10:10:00' ";
    struct Case {
        std::string args;
        // 2 for arguments that are wrong in themselves, 1 for a well-formed request that this
        // archive or catalogue cannot meet.
        int status;
        std::string says;
    } cases[] = {
        {word(s_db) + range + word(s_tmp + "/a") + " --still-speed 1", 2, "--still-speed takes a whole number of 2 or more"},
        {word(s_db) + range + word(s_tmp + "/a") + " --region 0,0,0,10", 2, "--region takes X,Y,W,H"},
        {word(s_db) + " '2024-05-17 10:10:00' '2024-05-17 10:00:00' " + word(s_tmp + "/a"), 2, "FROM before TO"},
        {word(s_db) + range + word(s_tmp + "/a") + " --channel ch01 --region 1000,1000,10,10", 1, "outside its picture"},
        {word(bare) + range + word(s_tmp + "/a") + " --channel ch01", 1, "no motion index yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Output o = run(std::string(QNPLAY) + " summary " + c.args);
        EXPECT_EQ(o.status, c.status) << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
    }
    std::error_code ec;
    // With `ec`, is_empty returns false instead of throwing when the folder is not there, and the
    // second test then accepts that; an empty folder passes too.
    EXPECT_TRUE(fs::is_empty(s_tmp + "/a", ec) || !fs::exists(s_tmp + "/a")) << "nothing written";
}

} // namespace

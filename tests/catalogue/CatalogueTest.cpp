// The catalogue over a folder made at test time: two recorder channels (vendor-framed raw
// streams with a gap between two of them, an MP4 with a creation time), a stream without a
// clock and a damaged file. The catalogue's cases run on both backends: an SQLite file and
// the PostgreSQL server the tests start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "CatalogueFixture.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Range.h"
#include "NumberedClip.h"
#include "PortWait.h"
#include "qnplay.h"
#include "qnplayer.h"
#include "qnplaytime.h"

namespace cat = orvane::catalogue;

namespace {

using orvane::testing::Backend;

// A catalogue of its own for each case, on the backend of the case.
class CatalogueBackends : public CatalogueTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::Postgres && orvane::testing::testServer().empty())
            GTEST_SKIP() << "no PostgreSQL server: run the tests through ctest";
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_db = orvane::testing::freshDatabase(GetParam(), s_tmp, name.substr(0, name.find('/')));
    }
    const std::string& dbPath() const { return m_db; }

    std::string m_db;
};

INSTANTIATE_TEST_SUITE_P(Backends, CatalogueBackends, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return std::string(orvane::testing::backendName(info.param)); });

TEST(CatalogueNames, channelOf_namesTheRecordersChannel_elseTheFolder)
{
    // The number is padded to two digits, so CH2 and Ch-7 become ch02 and ch07. A marker inside a
    // word does not count: dchannel and match fall back to their folders, while the d12 after an
    // underscore gives ch12. A bare number such as 1.264 names no channel either.
    const std::pair<const char*, const char*> cases[] = {
        {"/x/ch01_20240501090000.264", "ch01"}, {"/x/CH2.h264", "ch02"},     {"/x/rec_D3_0900.dat", "ch03"},
        {"/x/channel04.mp4", "ch04"},           {"/x/Ch-7 yard.264", "ch07"}, {"/x/yard/1.264", "yard"},
        {"/x/front/dchannel.264", "front"},     {"/x/cam/match.264", "cam"},  {"/x/cam/rec_d12.264", "ch12"},
    };
    for (const auto& [path, channel] : cases)
        EXPECT_EQ(cat::channelOf(path), channel) << path;
}

TEST(CatalogueNames, times_readAndWrite_withMilliseconds)
{
    std::int64_t ms = 0;
    // The fraction is read as decimal digits, so .5 is 500 milliseconds and not 5.
    ASSERT_TRUE(cat::parseTime("2024-05-01 09:00:12.5", ms));
    EXPECT_EQ(cat::formatTime(ms), "2024-05-01 09:00:12.500");
    ASSERT_TRUE(cat::parseTime("1999-12-31 23:59:59", ms));
    EXPECT_EQ(cat::formatTime(ms), "1999-12-31 23:59:59.000");
    // In order: no time of day, a day that does not exist, hour 24, a point without digits, more
    // than three digits, and text after the time. Each must be refused as a whole.
    for (const char* bad : {"2024-05-01", "2024-02-30 10:00:00", "2024-05-01 24:00:00", "2024-05-01 09:00:00.",
                            "2024-05-01 09:00:00.1234", "2024-05-01 09:00:00 x"})
        EXPECT_FALSE(cat::parseTime(bad, ms)) << bad;
}

TEST_F(CatalogueTest, indexFile_givesKeyframesWithTheRecordersClockAndPlaybackMediaTime)
{
    const std::string file = s_dir + "/ch01/ch01_0910.264";
    const qn::FileIndex index = qn::indexFile(file.c_str());
    ASSERT_EQ(index.error, "");
    EXPECT_EQ(index.format, "h264");
    EXPECT_EQ(index.width, 160);
    EXPECT_EQ(index.height, 120);
    EXPECT_EQ(index.fps, kFps);
    EXPECT_EQ(index.clock, qn::ClockKind::Recorder);
    EXPECT_EQ(index.startMs, at("2024-05-01 09:00:10"));
    // The end is where the last picture ends, which is also the start time plus the ten seconds of
    // media.
    EXPECT_EQ(index.endMs, at("2024-05-01 09:00:20"));
    EXPECT_DOUBLE_EQ(index.seconds, 10.0);
    ASSERT_EQ(index.keyframes.size(), 10u);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The clip has a keyframe each second, so keyframe 3 is expected at 3.0 seconds of media and
    // at 09:00:13 on the recorder's clock.
    for (std::size_t k = 0; k < index.keyframes.size(); ++k) {
        SCOPED_TRACE(k);
        const qn::IndexedKeyframe& key = index.keyframes[k];
        EXPECT_DOUBLE_EQ(key.seconds, static_cast<double>(k));
        EXPECT_EQ(key.ms, at("2024-05-01 09:00:10") + static_cast<std::int64_t>(k) * 1000);
        // The picture's first unit (00 00 00 01: its 00 00 01 is where playback puts it),
        // right after its 16-byte keyframe header.
        ASSERT_GE(key.pos, 17);
        // The position points at the last three bytes of a four-byte start code. With a 16-byte
        // header at offset 0, the start code begins at 16 and the position is 17, so going back 17
        // reaches the header. The explicit length 4 is needed because the expected bytes contain
        // zeros.
        EXPECT_EQ(bytes.compare(static_cast<std::size_t>(key.pos) - 17, 4, std::string("\0\0\1\xfc", 4)), 0);
        EXPECT_EQ(bytes.compare(static_cast<std::size_t>(key.pos), 4, std::string("\0\0\1\x67", 4)), 0);
    }
    // There is one entry for each second of media, and none may be zero because each second of the
    // clip contains pictures.
    ASSERT_EQ(index.bytesPerSecond.size(), 10u);
    for (std::int64_t b : index.bytesPerSecond)
        EXPECT_GT(b, 0);
}

// A real recorder export: each keyframe's time in the index is the one the player reads at
// that byte, and the span is the player's duration.
TEST(CatalogueRecorderExport, keyframes_carryThePlayersClockAtTheirBytes)
{
    const std::string file = "../shared/testdata/dvr/xm_nvr_sub_640x360.h264";
    if (!fs::exists(file))
        GTEST_SKIP() << "shared test recordings not found";
    const qn::FileIndex index = qn::indexFile(file.c_str());
    ASSERT_EQ(index.error, "");
    EXPECT_EQ(index.clock, qn::ClockKind::Recorder);
    EXPECT_EQ(index.startMs, at("2020-08-06 09:26:34"));
    constexpr int kPort = 7;
    // The file is opened in the player as well, so that the index can be checked against a second
    // reading of the same clock.
    ASSERT_GT(QN_PLAY_OpenFile(kPort, file.c_str()), 0);
    EXPECT_NEAR(index.seconds, qn::durationSeconds(kPort), 0.001);
    const double size = static_cast<double>(fs::file_size(file));
    const double start = 16;  // its stream starts after the first keyframe's header
    ASSERT_GE(index.keyframes.size(), 8u);
    for (const qn::IndexedKeyframe& k : index.keyframes) {
        SCOPED_TRACE(k.pos);
        std::int64_t ms = 0;
        // The player takes a position as a fraction of its stream, so the 16 header bytes come off
        // both the offset and the size. In a file of 1016 bytes, offset 516 becomes 500 / 1000 =
        // 0.5.
        ASSERT_TRUE(qn::recordedTime(kPort, (static_cast<double>(k.pos) - start) / (size - start), ms));
        EXPECT_EQ(ms, k.ms);
    }
    std::int64_t last = 0;
    // Fraction 1.0 gives the time of the last picture's start, which lies one picture before the
    // end held by the index.
    ASSERT_TRUE(qn::recordedTime(kPort, 1.0, last));
    EXPECT_EQ(index.endMs, last + 40);  // the end of its last picture, at 25 a second
    QN_PLAY_CloseFile(kPort);
}

// Raw streams last in the index as long as the player plays them: a picture coded as two
// fields (each with its own slices, even its own delimiter) is one picture.
TEST(CatalogueRawStreams, lastAsLongAsThePlayerPlaysThem)
{
    const std::string dir = "../shared/testdata/conformance/";
    if (!fs::exists(dir))
        GTEST_SKIP() << "shared test recordings not found";
    constexpr int kPort = 7;
    for (const char* name : {"CAPA1_TOSHIBA_B.264", "CVFI1_SVA_C.264", "CAMA3_Sand_E.264", "BA_MW_D.264"}) {
        SCOPED_TRACE(name);
        const std::string file = dir + name;
        const qn::FileIndex index = qn::indexFile(file.c_str());
        ASSERT_EQ(index.error, "");
        ASSERT_GT(QN_PLAY_OpenFile(kPort, file.c_str()), 0);
        EXPECT_NEAR(index.seconds, qn::durationSeconds(kPort), 0.001);
        // The port is closed on each round, since the next file is opened on the same number.
        QN_PLAY_CloseFile(kPort);
    }
}

TEST_F(CatalogueTest, indexFile_tellsContainersClocksAbsentClocksAndDamage)
{
    const qn::FileIndex mp4 = qn::indexFile((s_dir + "/ch02/CH2_front.mp4").c_str());
    ASSERT_EQ(mp4.error, "");
    EXPECT_EQ(mp4.clock, qn::ClockKind::Estimated);
    EXPECT_EQ(mp4.startMs, at("2024-05-01 09:00:05"));
    EXPECT_EQ(mp4.endMs, at("2024-05-01 09:00:15"));
    ASSERT_EQ(mp4.keyframes.size(), 10u);
    EXPECT_DOUBLE_EQ(mp4.keyframes[3].seconds, 3.0);
    EXPECT_EQ(mp4.keyframes[3].ms, at("2024-05-01 09:00:08"));
    ASSERT_EQ(mp4.segments.size(), 1u);  // a creation time gives only a start
    EXPECT_EQ(mp4.segments[0].pictures, 250);
    EXPECT_EQ(mp4.segments[0].startMs, mp4.startMs);
    EXPECT_EQ(mp4.segments[0].endMs, mp4.endMs);

    const qn::FileIndex bare = qn::indexFile((s_dir + "/yard/clip.264").c_str());
    ASSERT_EQ(bare.error, "");
    EXPECT_EQ(bare.clock, qn::ClockKind::None);
    EXPECT_EQ(bare.keyframes.size(), 10u);
    EXPECT_DOUBLE_EQ(bare.seconds, 10.0);
    EXPECT_TRUE(bare.segments.empty());

    for (const std::string& bad : {s_dir + "/ch01/ch01_broken.264", s_dir + "/nothing.264", s_dir})
        EXPECT_NE(qn::indexFile(bad.c_str()).error, "") << bad;
}

// The file's SHA-256 comes from the scan's own read, whole: recorder files, a stream behind
// a header of its own longer than the scan's look back, a container, and files that are no
// recording (told apart from a changed file too).
TEST_F(CatalogueTest, indexFile_hashesTheWholeFile_asSha256sumDoes)
{
    const std::string headed = s_tmp + "/headed.264";
    {
        std::ofstream out(headed, std::ios::binary);
        out << std::string(100000, '\x5a') << std::ifstream(s_dir + "/yard/clip.264", std::ios::binary).rdbuf();
    }
    for (const std::string& file : {s_dir + "/ch01/ch01_0900.264", s_dir + "/ch01/ch01_0930.264", headed,
                                    s_dir + "/ch02/CH2_front.mp4", s_dir + "/ch01/ch01_broken.264"}) {
        const qn::FileIndex index = qn::indexFile(file.c_str());
        const Output sum = run("sha256sum '" + file + "'");
        EXPECT_EQ(index.sha256, sum.out.substr(0, 64)) << file;
        const Output head = run("head -c 65536 '" + file + "' | sha256sum");
        EXPECT_EQ(index.headSha256, head.out.substr(0, 64)) << file;
        EXPECT_EQ(index.headSha256, cat::headHash(file)) << file;
    }
}

// One file `out` of two recordings of a channel whose clocks differ, as a recorder whose
// clock was set while it recorded writes it: the 10 s stream `bare` twice, the second's clock
// `secondStarts` seconds after 09:00:00.
std::string joinedRecording(const std::string& bare, const std::string& out, const char* firstAt, int secondStarts)
{
    const std::int64_t first = at(firstAt);
    const std::int64_t second = at("2024-05-01 09:00:00") + secondStarts * 1000;
    EXPECT_TRUE(orvane::testing::wrapInVendorHeaders(bare, out + ".a", first, kFps, true));
    EXPECT_TRUE(orvane::testing::wrapInVendorHeaders(bare, out + ".b", second, kFps, true));
    {
        std::ofstream joined(out, std::ios::binary);
        joined << std::ifstream(out + ".a", std::ios::binary).rdbuf() << std::ifstream(out + ".b", std::ios::binary).rdbuf();
    }
    fs::remove(out + ".a");
    fs::remove(out + ".b");
    return out;
}

// A clock that departs from the media time by more than the recorder's jitter (2 s) splits the
// file into segments, each with its pictures and its own times; within the jitter it runs on.
TEST_F(CatalogueTest, indexFile_splitsAFileIntoSegmentsWhereItsClockJumps)
{
    struct Case {
        const char* name;
        const char* firstAt;
        int secondStarts;  // seconds after 09:00:00
        std::vector<std::pair<const char*, const char*>> segments;
    };
    const Case cases[] = {
        {"forward.264", "2024-05-01 09:00:00", 30,
         {{"2024-05-01 09:00:00", "2024-05-01 09:00:10"}, {"2024-05-01 09:00:30", "2024-05-01 09:00:40"}}},
        {"backward.264", "2024-05-01 09:00:30", 0,
         {{"2024-05-01 09:00:30", "2024-05-01 09:00:40"}, {"2024-05-01 09:00:00", "2024-05-01 09:00:10"}}},
        {"within.264", "2024-05-01 09:00:00", 12, {{"2024-05-01 09:00:00", "2024-05-01 09:00:22"}}},
        {"beyond.264", "2024-05-01 09:00:00", 13,
         {{"2024-05-01 09:00:00", "2024-05-01 09:00:10"}, {"2024-05-01 09:00:13", "2024-05-01 09:00:23"}}},
    };
    ASSERT_TRUE(orvane::testing::makeNumberedClip(s_tmp + "/bare.264", 10, kFps));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = joinedRecording(s_tmp + "/bare.264", s_tmp + "/" + c.name, c.firstAt, c.secondStarts);
        const qn::FileIndex index = qn::indexFile(file.c_str());
        ASSERT_EQ(index.error, "");
        EXPECT_EQ(index.clock, qn::ClockKind::Recorder);
        EXPECT_DOUBLE_EQ(index.seconds, 20.0);
        ASSERT_EQ(index.segments.size(), c.segments.size());
        std::int64_t earliest = INT64_MAX, latest = INT64_MIN;
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            SCOPED_TRACE(i);
            const qn::ClockSegment& s = index.segments[i];
            const long long split = c.segments.size() == 1 ? 0 : static_cast<long long>(i) * 250;
            EXPECT_EQ(s.firstPicture, split);
            EXPECT_EQ(s.pictures, c.segments.size() == 1 ? 500 : 250);
            EXPECT_DOUBLE_EQ(s.fromSeconds, static_cast<double>(split) / kFps);
            EXPECT_DOUBLE_EQ(s.toSeconds, s.fromSeconds + static_cast<double>(s.pictures) / kFps);
            EXPECT_EQ(s.startMs, at(c.segments[i].first));
            EXPECT_EQ(s.endMs, at(c.segments[i].second));
            earliest = std::min(earliest, s.startMs);
            latest = std::max(latest, s.endMs);
        }
        // The file spans its segments, whichever way its clock went.
        EXPECT_EQ(index.startMs, earliest);
        EXPECT_EQ(index.endMs, latest);
        // Each keyframe carries its own recording's clock.
        ASSERT_EQ(index.keyframes.size(), 20u);
        EXPECT_EQ(index.keyframes[10].ms, at("2024-05-01 09:00:00") + c.secondStarts * 1000);
    }
}

// Pictures that take no media time (a stream timed by its sound, without sound after a
// point) make no segment of their own where the clock jumps there: the file is indexed whole.
TEST_F(CatalogueTest, clockJumpsWithoutMediaTimeBetween_makeNoEmptySegment)
{
    const std::string bare = s_tmp + "/bare.264", file = s_tmp + "/silent-tail.264";
    ASSERT_TRUE(orvane::testing::makeNumberedClip(bare, 10, kFps));
    const std::pair<const char*, bool> parts[] = {{"2024-05-01 09:00:00", true}, {"2024-05-01 09:00:30", false},
                                                  {"2024-05-01 09:01:00", false}};
    {
        std::ofstream joined(file, std::ios::binary);
        for (const auto& [start, sound] : parts) {
            ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(bare, file + ".part", at(start), kFps, sound));
            joined << std::ifstream(file + ".part", std::ios::binary).rdbuf();
        }
    }
    const qn::FileIndex index = qn::indexFile(file.c_str());
    ASSERT_EQ(index.error, "");
    for (std::size_t i = 1; i < index.segments.size(); ++i)
        EXPECT_GT(index.segments[i].fromSeconds, index.segments[i - 1].fromSeconds) << i;
    cat::Catalogue c(dbPath());
    c.indexer().store(file, {1, 1}, index);
    EXPECT_EQ(c.footage().recordings().size(), index.segments.size());
}

TEST_P(CatalogueBackends, qnplayIndex_printsEveryRecordingByChannelAndStart_damagedOnStderr)
{
    const std::string err = s_tmp + "/index.err";
    const Output o = run(qnplay() + " index '" + s_dir + "' --db '" + dbPath() + "' 2>'" + err + "'");
    ASSERT_EQ(o.status, 0);
    const std::string& d = s_dir;
    EXPECT_EQ(o.out, "ch01\t2024-05-01 09:00:00.000\t2024-05-01 09:00:10.000\t" + d + "/ch01/ch01_0900.264\n"
                     "ch01\t2024-05-01 09:00:10.000\t2024-05-01 09:00:20.000\t" + d + "/ch01/ch01_0910.264\n"
                     "ch01\t2024-05-01 09:00:30.000\t2024-05-01 09:00:40.000\t" + d + "/ch01/ch01_0930.264\n"
                     "ch02\t2024-05-01 09:00:05.000\t2024-05-01 09:00:15.000\t" + d + "/ch02/CH2_front.mp4\n"
                     "yard\t-\t-\t" + d + "/yard/clip.264\n");
    std::ifstream in(err);
    const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(errors, "qnplay: " + d + "/ch01/ch01_broken.264: no video stream found\n");
}

TEST_P(CatalogueBackends, qnplayAt_givesEachChannelsFileAndMediaSeconds)
{
    ASSERT_EQ(run(qnplay() + " index '" + s_dir + "' --db '" + dbPath() + "' 2>/dev/null").status, 0);
    const std::string& d = s_dir;
    const std::pair<const char*, std::string> cases[] = {
        {"2024-05-01 09:00:00", "ch01\t" + d + "/ch01/ch01_0900.264\t0.000\nch02\t-\nyard\t-\n"},
        {"2024-05-01 09:00:12.350", "ch01\t" + d + "/ch01/ch01_0910.264\t2.350\nch02\t" + d +
                                        "/ch02/CH2_front.mp4\t7.350\nyard\t-\n"},
        {"2024-05-01 09:00:19.999", "ch01\t" + d + "/ch01/ch01_0910.264\t9.999\nch02\t-\nyard\t-\n"},
        {"2024-05-01 09:00:25", "ch01\t-\nch02\t-\nyard\t-\n"},  // the gap
        {"2024-05-01 09:00:39.5", "ch01\t" + d + "/ch01/ch01_0930.264\t9.500\nch02\t-\nyard\t-\n"},
    };
    for (const auto& [time, expected] : cases) {
        const Output o = run(qnplay() + " at '" + dbPath() + "' '" + time + "'");
        EXPECT_EQ(o.status, 0) << time;
        EXPECT_EQ(o.out, expected) << time;
    }
    // A folder indexes it first, into the catalogue --db names.
    const std::string other = orvane::testing::freshDatabase(GetParam(), s_tmp, "at-folder");
    const Output folder = run(qnplay() + " at '" + s_dir + "' '2024-05-01 09:00:12.350' --db '" + other + "' 2>/dev/null");
    EXPECT_EQ(folder.status, 0);
    EXPECT_EQ(folder.out, cases[1].second);
    EXPECT_EQ(run(qnplay() + " at '" + dbPath() + "' '2024-05-01 9:00' 2>/dev/null").status, 2);
}

// Where a file's clock jumps, `at` answers from the run of its clock that holds the moment: in
// a forward jump's gap nothing is recorded, after a backward one each time has its place.
TEST_P(CatalogueBackends, qnplayAt_answersFromTheRunOfTheClock_nothingInAJumpsGap)
{
    const std::string dir = s_tmp + "/jumps-" + orvane::testing::backendName(GetParam());
    fs::remove_all(dir);
    fs::create_directories(dir + "/fwd");
    fs::create_directories(dir + "/back");
    const std::string bare = s_tmp + "/jumps-bare.264";
    ASSERT_TRUE(orvane::testing::makeNumberedClip(bare, 10, kFps));
    const std::string fwd = joinedRecording(bare, dir + "/fwd/rec.264", "2024-05-01 09:00:00", 30);
    const std::string back = joinedRecording(bare, dir + "/back/rec.264", "2024-05-01 09:00:30", 0);
    ASSERT_EQ(run(qnplay() + " index '" + dir + "' --db '" + dbPath() + "' 2>/dev/null").status, 0);
    const std::pair<const char*, std::string> cases[] = {
        {"2024-05-01 09:00:05", "back\t" + back + "\t15.000\nfwd\t" + fwd + "\t5.000\n"},
        {"2024-05-01 09:00:20", "back\t-\nfwd\t-\n"},  // in the gap of both
        {"2024-05-01 09:00:35.5", "back\t" + back + "\t5.500\nfwd\t" + fwd + "\t15.500\n"},
    };
    for (const auto& [time, expected] : cases) {
        const Output o = run(qnplay() + " at '" + dbPath() + "' '" + time + "'");
        EXPECT_EQ(o.status, 0) << time;
        EXPECT_EQ(o.out, expected) << time;
    }
    cat::Catalogue c(dbPath());
    EXPECT_EQ(c.footage().gaps("fwd", at("2024-05-01 09:00:00"), at("2024-05-01 09:00:40")).size(), 1u);
    EXPECT_EQ(c.footage().recordings("back", at("2024-05-01 09:00:00"), at("2024-05-01 09:00:40")).size(), 2u);

    // Set back by 5 s (09:00:00-10, then 09:00:05-15): where the runs lie over each other, each
    // moment is one run's as an export takes it (of equally long ones the first in the file),
    // and a hit's stretch is the part of its run that no other takes.
    fs::create_directories(dir + "/over");
    const std::string over = joinedRecording(bare, dir + "/over/rec.264", "2024-05-01 09:00:00", 5);
    c.indexer().index(dir);
    struct Row {
        const char* time;
        double seconds;
        const char *from, *to;
    };
    for (const Row& r : {Row{"2024-05-01 09:00:07", 7, "2024-05-01 09:00:00", "2024-05-01 09:00:10"},
                         Row{"2024-05-01 09:00:12", 17, "2024-05-01 09:00:10", "2024-05-01 09:00:15"}}) {
        const auto hit = c.footage().at("over", at(r.time));
        ASSERT_TRUE(hit) << r.time;
        EXPECT_EQ(hit->path, over);
        EXPECT_NEAR(hit->seconds, r.seconds, 0.001) << r.time;
        EXPECT_EQ(hit->startMs, at(r.from)) << r.time;
        EXPECT_EQ(hit->endMs, at(r.to)) << r.time;
    }
}

// A catalogued raw file opens on the catalogue's index of it: its count and keyframes are
// the catalogue's and its bytes are not read for them; once the file changed, it is read.
TEST_F(CatalogueTest, openingACataloguedRawFile_takesItsIndexFromTheCatalogue)
{
    const std::string db = dbPath();
    ASSERT_EQ(run(qnplay() + " index '" + s_dir + "' --db '" + db + "' 2>/dev/null").status, 0);
    const std::string file = s_tmp + "/offered.264";
    fs::copy_file(s_dir + "/ch01/ch01_0910.264", file, fs::copy_options::overwrite_existing);
    const Output catalogued = run(qnplay() + " info '" + s_dir + "/ch01/ch01_0910.264' --db '" + db + "'");
    EXPECT_EQ(catalogued.status, 0);
    EXPECT_NE(catalogued.out.find("duration_s=10.000\n"), std::string::npos) << catalogued.out;
    EXPECT_NE(catalogued.out.find("index=catalogue\n"), std::string::npos) << catalogued.out;
    // Not in the catalogue: read.
    const Output scanned = run(qnplay() + " info '" + file + "' --db '" + db + "'");
    EXPECT_NE(scanned.out.find("duration_s=10.000\n"), std::string::npos) << scanned.out;
    EXPECT_NE(scanned.out.find("index=scanned\n"), std::string::npos) << scanned.out;

    // The engine takes what it is offered: a count that is not the file's shows it was used.
    constexpr int kPort = 7;
    qn::FileIndex offered = qn::indexFile(file.c_str());
    offered.seconds = 123;
    qn::offerIndex(file, offered);
    ASSERT_GT(QN_PLAY_OpenFile(kPort, file.c_str()), 0);
    EXPECT_DOUBLE_EQ(qn::durationSeconds(kPort), 123);
    qn::PortStats stats;
    ASSERT_TRUE(qn::portStats(kPort, stats));
    EXPECT_FALSE(stats.indexScanned);
    QN_PLAY_CloseFile(kPort);
    // An offer for the file as it was is not taken once it changed.
    qn::offerIndex(file, offered);
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
    ASSERT_GT(QN_PLAY_OpenFile(kPort, file.c_str()), 0);
    ASSERT_TRUE(qn::portStats(kPort, stats));
    EXPECT_TRUE(stats.indexScanned);
    QN_PLAY_CloseFile(kPort);
}

// A recording opened for playing is read by the player once: its picture index comes from the
// catalogue (or, uncatalogued, from one scan), and its duration, a seek to a time and the
// recorder's clock of the picture shown are answered from that index, not by reading the file
// again. Counted through the engine's byte counter; each picture's own number checks the clock.
TEST_F(CatalogueTest, openingARawFile_readsItsBytesOnce_fromTheCatalogueOrOneScan)
{
    const std::string folder = s_tmp + "/once";
    fs::create_directories(folder);
    const std::string bare = folder + "/bare.h264.tmp", file = folder + "/ch05_long.264";
    orvane::testing::NumberedClip clip;
    clip.width = 320;
    clip.height = 240;
    clip.pictures = 60 * kFps;
    ASSERT_TRUE(orvane::testing::makeNumberedClip(bare + ".264", clip));
    const std::int64_t startMs = at("2024-05-01 10:00:00");
    ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(bare + ".264", file, startMs, kFps, true));
    fs::remove(bare + ".264");
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    ASSERT_GT(size, 3 << 19) << "too small to tell one read from two";
    cat::Catalogue catalogue(dbPath());
    catalogue.indexer().index(folder);

    static constexpr int kPort = 9;
    const auto playOnce = [&] {
        ASSERT_GT(QN_PLAY_OpenFile(kPort, file.c_str()), 0);
        ASSERT_TRUE(eventually([] { return !qn::durationCounting(kPort); }));
        EXPECT_NEAR(qn::durationSeconds(kPort), 60, 0.05);
        EXPECT_FALSE(qn::durationEstimated(kPort));
        // A seek to a time three quarters in, paused, and the recorder's clock of its picture.
        QN_PLAY_Play(kPort, nullptr);
        QN_PLAY_Pause(kPort);
        ASSERT_TRUE(qn::seekTo(kPort, 45));
        ASSERT_TRUE(eventually([] { return portStatsOf(kPort).lastPts >= 45 && !portStatsOf(kPort).stepping; }));
        int number = -1;
        ASSERT_TRUE(qn::shownPicture(kPort, [&](const qn::Picture& p) {
            number = orvane::testing::numberInRow(p.plane[0] + p.stride[0] * (p.height / 2), p.width);
        }));
        EXPECT_EQ(number, 45 * kFps);
        std::int64_t ms = 0;
        ASSERT_TRUE(qn::recordedTime(kPort, QN_PLAY_GetPlayPos(kPort), ms));
        EXPECT_EQ(ms, startMs + number * 1000 / kFps);
        // Then all of it from the start.
        ASSERT_TRUE(qn::seekTo(kPort, 0));
        qn::setUnpaced(kPort, true);
        QN_PLAY_Play(kPort, nullptr);
        ASSERT_TRUE(eventually([] { return portStatsOf(kPort).ended; }, 120));
    };
    constexpr std::int64_t kMiB = 1 << 20;

    std::optional<qn::FileIndex> stored = catalogue.indexer().stored(file);
    ASSERT_TRUE(stored);
    qn::offerIndex(file, std::move(*stored));
    std::int64_t before = qn::recordingBytesRead();
    playOnce();
    EXPECT_FALSE(portStatsOf(kPort).indexScanned);
    QN_PLAY_CloseFile(kPort);
    const std::int64_t catalogued = qn::recordingBytesRead() - before;
    // The playing reads it once, its head as it opens and a block more at each of its jumps.
    EXPECT_GE(catalogued, size);
    EXPECT_LT(catalogued, size + 3 * kMiB) << size;

    before = qn::recordingBytesRead();
    playOnce();
    EXPECT_TRUE(portStatsOf(kPort).indexScanned);
    QN_PLAY_CloseFile(kPort);
    const std::int64_t scanned = qn::recordingBytesRead() - before;
    // The one scan on top: the file once, and the two looks at its head.
    EXPECT_GE(scanned - catalogued, size);
    EXPECT_LT(scanned - catalogued, size + 5 * kMiB / 2) << size;
}

// The offset `at` prints, given to the player's snapshot, shows the picture recorded then:
// each picture's number is in its pixels, at 25 a second from the file's start.
TEST_P(CatalogueBackends, snapshotAtTheOffsetThatAtGives_isThePictureRecordedThen)
{
    cat::Catalogue c(dbPath());
    c.indexer().index(s_dir);
    const struct {
        const char* channel;
        const char* time;
        int picture;
    } cases[] = {{"ch01", "2024-05-01 09:00:12.350", 58}, {"ch02", "2024-05-01 09:00:12.350", 183},
                 {"ch01", "2024-05-01 09:00:36.010", 150}};
    for (const auto& c2 : cases) {
        SCOPED_TRACE(std::string(c2.channel) + " " + c2.time);
        const auto hit = c.footage().at(c2.channel, at(c2.time));
        ASSERT_TRUE(hit);
        const std::string bmp = s_tmp + "/snap.bmp";
        fs::remove(bmp);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3fs", hit->seconds);
        ASSERT_EQ(run(qnplay() + " snapshot '" + hit->path + "' " + seconds + " '" + bmp + "'").status, 0);
        EXPECT_EQ(orvane::testing::numberInBmp(bmp), c2.picture);
    }
}

TEST_P(CatalogueBackends, reindex_readsOnlyWhatChanged_andGoneFilesLeave)
{
    const std::string dir = s_tmp + "/copy";
    fs::remove_all(dir);
    fs::copy(s_dir, dir, fs::copy_options::recursive);
    cat::Catalogue c(dbPath());
    cat::IndexReport first = c.indexer().index(dir);
    EXPECT_EQ(first.found, 6);
    EXPECT_EQ(first.read, 6);
    EXPECT_EQ(first.damaged, 1);

    int progress = 0;
    cat::IndexOptions counting;
    counting.progress = [&](int, int, const std::string&) { ++progress; };
    counting.indexer = [&](const std::string& path) { return qn::indexFile(path.c_str()); };
    cat::IndexReport again = c.indexer().index(dir, counting);
    EXPECT_EQ(again.found, 6);
    EXPECT_EQ(again.read, 0);
    EXPECT_EQ(progress, 0);

    // One file gone, one rewritten with another modification time.
    fs::remove(dir + "/ch01/ch01_0930.264");
    fs::last_write_time(dir + "/yard/clip.264", fs::last_write_time(dir + "/yard/clip.264") - std::chrono::hours(1));
    std::vector<std::string> read;
    counting.indexer = [&](const std::string& path) {
        read.push_back(path);
        return qn::indexFile(path.c_str());
    };
    const cat::IndexReport changed = c.indexer().index(dir, counting);
    EXPECT_EQ(changed.removed, 1);
    EXPECT_EQ(read, std::vector<std::string>{fs::weakly_canonical(dir + "/yard/clip.264").string()});
    c.setScope(dir);
    EXPECT_FALSE(c.footage().at("ch01", at("2024-05-01 09:00:35")));
    EXPECT_EQ(c.footage().recordings().size(), 4u);
}

// Notes and lists beside the recordings are passed over and counted, not listed as files
// that are not on the time line; a recording is taken by its content whatever its name.
TEST_F(CatalogueTest, index_passesOverFilesThatAreNoRecordings_andCountsThem)
{
    const std::string dir = s_tmp + "/mixed";
    fs::remove_all(dir);
    fs::create_directories(dir + "/ch01");
    fs::copy_file(s_dir + "/ch01/ch01_0930.264", dir + "/ch01/cam.bin");
    std::ofstream(dir + "/truth.tsv") << "ch01\t09:30:00\tperson crossing\n";
    std::ofstream(dir + "/ch01/notes.txt") << "the camera over the gate\n";
    cat::Catalogue c(s_tmp + "/mixed.sqlite");
    const cat::IndexReport report = c.indexer().index(dir);
    EXPECT_EQ(report.found, 1);
    EXPECT_EQ(report.passedOver, 2);
    c.setScope(dir);
    EXPECT_EQ(c.footage().recordings().size(), 1u);
    for (const cat::Unplaced& u : c.footage().unplaced())
        EXPECT_EQ(u.path.find(".tsv"), std::string::npos) << u.path;
}

TEST_P(CatalogueBackends, queries_followTheRecordings_shiftedByTheChannelsOffset)
{
    cat::Catalogue c(dbPath());
    c.indexer().index(s_dir);
    EXPECT_EQ(c.footage().channels(), (std::vector<std::string>{"ch01", "ch02", "yard"}));
    EXPECT_EQ(c.footage().days(), std::vector<std::int64_t>{at("2024-05-01 00:00:00")});

    const auto gaps = c.footage().gaps("ch01", at("2024-05-01 08:59:00"), at("2024-05-01 09:01:00"));
    ASSERT_EQ(gaps.size(), 3u);
    EXPECT_EQ(gaps[0].toMs, at("2024-05-01 09:00:00"));
    EXPECT_EQ(gaps[1].fromMs, at("2024-05-01 09:00:20"));
    EXPECT_EQ(gaps[1].toMs, at("2024-05-01 09:00:30"));
    EXPECT_EQ(gaps[2].fromMs, at("2024-05-01 09:00:40"));

    const auto next = c.footage().next("ch01", at("2024-05-01 09:00:15"));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next->startMs, at("2024-05-01 09:00:30"));
    const auto previous = c.footage().previous("ch01", at("2024-05-01 09:00:25"));
    ASSERT_TRUE(previous);
    EXPECT_EQ(*previous->endMs, at("2024-05-01 09:00:20"));
    EXPECT_EQ(c.footage().recordings("ch01", at("2024-05-01 09:00:19"), at("2024-05-01 09:00:31")).size(), 2u);

    // The yard camera's clock ran 90 s slow: the reviewer's time is the recorder's plus 90 s.
    c.annotations().setOffset("ch01", 90000);
    EXPECT_EQ(c.annotations().offset("ch01"), 90000);
    const auto shifted = c.footage().at("ch01", at("2024-05-01 09:01:42.350"));
    ASSERT_TRUE(shifted);
    EXPECT_EQ(fs::path(shifted->path).filename(), "ch01_0910.264");
    EXPECT_NEAR(shifted->seconds, 2.35, 1e-9);
    EXPECT_EQ(shifted->startMs, at("2024-05-01 09:01:40"));
    EXPECT_FALSE(c.footage().at("ch01", at("2024-05-01 09:00:12.350")));
    EXPECT_EQ(*c.footage().recordings().front().startMs, at("2024-05-01 09:01:30"));
    EXPECT_EQ(c.footage().gaps("ch01", at("2024-05-01 09:01:50"), at("2024-05-01 09:02:00")).size(), 1u);
}

TEST_F(CatalogueTest, aVersion1Catalogue_isMigrated_keepingFilesAndReadingThemAgain)
{
    const std::string dir = s_tmp + "/old";
    fs::create_directories(dir + "/ch01");
    fs::copy_file(s_dir + "/ch01/ch01_0900.264", dir + "/ch01/ch01_0900.264", fs::copy_options::overwrite_existing);
    const std::string file = fs::weakly_canonical(dir + "/ch01/ch01_0900.264").string();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    {
        // The first schema, as the first version wrote it, with one file in it.
        cat::Database old(dbPath());
        old.exec(kVersion1Sqlite);
        cat::Statement insert = old.prepare(
            "INSERT INTO files(path, size, mtime_ns, channel, container, codec, seconds, clock, start_ms, end_ms)"
            " VALUES(?1, ?2, ?3, 'ch01', 'h264', 'h264', 10, 'recorder', ?4, ?5)");
        insert.bind(1, file).bind(2, static_cast<std::int64_t>(st.st_size));
        insert.bind(3, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
        insert.bind(4, at("2024-05-01 09:00:00")).bind(5, at("2024-05-01 09:00:10")).run();
    }
    cat::Catalogue c(dbPath());
    EXPECT_EQ(c.schemaVersion(), cat::kSchemaVersion);
    EXPECT_EQ(c.footage().channels(), std::vector<std::string>{"ch01"});
    EXPECT_EQ(c.annotations().offset("ch01"), 0);
    ASSERT_TRUE(c.footage().next("ch01", at("2024-05-01 08:00:00")));
    EXPECT_TRUE(c.footage().activity(file).empty());  // version 1 kept no activity
    // Read again, though unchanged, for what version 1 did not keep.
    EXPECT_EQ(c.indexer().index(dir).read, 1);
    EXPECT_EQ(c.footage().activity(file).size(), 10u);
    EXPECT_EQ(c.indexer().index(dir).read, 0);
}

// A file without a clock and a damaged one are listed with why they are not on the time line;
// the first, given a start by hand, is placed (its keyframes on that clock) and stays placed
// when it is read again.
TEST_F(CatalogueTest, aFileWithoutAClock_isListed_andAStartGivenByHandPlacesItThroughAReindex)
{
    const std::string dir = s_tmp + "/unplaced";
    fs::remove_all(dir);
    fs::copy(s_dir, dir, fs::copy_options::recursive);
    cat::Catalogue c(dbPath());
    c.indexer().index(dir);
    c.setScope(dir);
    const std::string root = fs::weakly_canonical(dir).string();
    const std::vector<cat::Unplaced> before = c.footage().unplaced();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].path, root + "/ch01/ch01_broken.264");
    EXPECT_EQ(before[0].reason, "no video stream found");
    EXPECT_EQ(before[1].path, root + "/yard/clip.264");
    EXPECT_EQ(before[1].reason, "");
    EXPECT_EQ(before[1].channel, "yard");

    EXPECT_FALSE(c.indexer().setStart(before[0].path, at("2024-05-01 10:00:00")));  // unreadable
    EXPECT_FALSE(c.indexer().setStart(root + "/ch01/ch01_0900.264", at("2024-05-01 10:00:00")));  // has a clock
    ASSERT_TRUE(c.indexer().setStart(before[1].path, at("2024-05-01 10:00:00")));
    auto check = [&](const char* when) {
        ASSERT_EQ(c.footage().unplaced().size(), 1u) << when;
        const auto hit = c.footage().at("yard", at("2024-05-01 10:00:03.5"));
        ASSERT_TRUE(hit) << when;
        EXPECT_EQ(hit->path, before[1].path) << when;
        EXPECT_NEAR(hit->seconds, 3.5, 1e-9) << when;
        EXPECT_EQ(hit->endMs, at("2024-05-01 10:00:10")) << when;
        std::int64_t keyMs = 0;
        const auto key = c.footage().keyframeAt("yard", at("2024-05-01 10:00:03.5"), keyMs);
        ASSERT_TRUE(key) << when;
        EXPECT_DOUBLE_EQ(key->seconds, 3.0) << when;
        EXPECT_EQ(keyMs, at("2024-05-01 10:00:03")) << when;
        const auto footage = c.footage().extent();
        ASSERT_TRUE(footage) << when;
        EXPECT_EQ(footage->fromMs, at("2024-05-01 09:00:00")) << when;
        EXPECT_EQ(footage->toMs, at("2024-05-01 10:00:10")) << when;
        EXPECT_EQ(footage->newestMs, at("2024-05-01 10:00:00")) << when;
        EXPECT_EQ(footage->lastPictureMs, at("2024-05-01 10:00:09.960")) << when;
    };
    check("given");
    fs::last_write_time(dir + "/yard/clip.264", fs::last_write_time(dir + "/yard/clip.264") - std::chrono::hours(1));
    ASSERT_EQ(c.indexer().index(dir).read, 1);
    check("read again");
}

// Bookmarks through qnplay: listed by time whatever order they came in, one for a channel
// follows that channel's clock offset, they outlive a re-index, and a removed one is gone.
TEST_F(CatalogueTest, qnplayBookmark_addsListsInTimeOrderAndRemoves_outlivingAReindex)
{
    const std::string db = dbPath();
    ASSERT_EQ(run(qnplay() + " index '" + s_dir + "' --db '" + db + "' >/dev/null 2>&1").status, 0);
    const std::string bm = qnplay() + " bookmark '" + db + "' ";
    const Output first = run(bm + "add '2024-05-01 09:00:12.250' --channel ch01 --note 'a van at the gate'");
    ASSERT_EQ(first.status, 0);
    const Output second = run(bm + "add '2024-05-01 09:00:03' --note 'lights go out'");
    ASSERT_EQ(second.status, 0);
    EXPECT_NE(first.out, second.out);
    const std::string id1 = first.out.substr(0, first.out.size() - 1), id2 = second.out.substr(0, second.out.size() - 1);
    const std::string listed = id2 + "\t2024-05-01 09:00:03.000\t*\tlights go out\n" + id1 +
                               "\t2024-05-01 09:00:12.250\tch01\ta van at the gate\n";
    EXPECT_EQ(run(bm + "list").out, listed);

    ASSERT_EQ(run(qnplay() + " index '" + s_dir + "' --db '" + db + "' >/dev/null 2>&1").status, 0);
    {
        cat::Catalogue c(db);
        ASSERT_EQ(c.indexer().index(s_dir + "/ch01").removed, 0);
        c.annotations().setOffset("ch01", -10000);  // ch01's bookmark moves with its pictures
    }
    EXPECT_EQ(run(bm + "list").out, id1 + "\t2024-05-01 09:00:02.250\tch01\ta van at the gate\n" + id2 +
                                        "\t2024-05-01 09:00:03.000\t*\tlights go out\n");

    EXPECT_EQ(run(bm + "remove " + id1).status, 0);
    EXPECT_EQ(run(bm + "remove " + id1 + " 2>/dev/null").status, 1);
    EXPECT_EQ(run(bm + "list").out, id2 + "\t2024-05-01 09:00:03.000\t*\tlights go out\n");
    // Each change, and only a change, is in the audit log.
    std::vector<std::string> audited;
    for (const cat::AuditEntry& e : cat::Catalogue(db).audit().entries())
        if (e.action == "bookmark")
            audited.push_back(e.what);
    EXPECT_EQ(audited, (std::vector<std::string>{"export " + id1 + " added: 2024-05-01 09:00:12.250 ch01: a van at the gate",
                                                 "export " + id2 + " added: 2024-05-01 09:00:03.000 all channels: lights go out",
                                                 "export " + id1 + " removed"}));
    const char* bad[] = {"add '2024-05-01 9:00' --note x", "add '2024-05-01 09:00:00'", "remove x", "rename 1"};
    for (const char* args : bad)
        EXPECT_EQ(run(bm + args + " 2>/dev/null").status, 2) << args;
    // A folder stands for its catalogue, as for every command that takes one.
    EXPECT_EQ(run(qnplay() + " bookmark '" + s_dir + "' list --db '" + db + "' 2>/dev/null").out,
              id2 + "\t2024-05-01 09:00:03.000\t*\tlights go out\n");
    EXPECT_EQ(run(qnplay() + " bookmark '" + s_tmp + "/none.sqlite' list 2>/dev/null").status, 1);
    // A note's newlines and tabs forge no row or column, in the list or in the audit log.
    const Output forged = run(bm + "add '2024-05-01 09:00:04' --note \"$(printf 'x\\\\\\n99\\t2024-05-01 09:00:00.000\\t*\\tforged')\"");
    ASSERT_EQ(forged.status, 0);
    EXPECT_EQ(run(bm + "list").out, id2 + "\t2024-05-01 09:00:03.000\t*\tlights go out\n" + forged.out.substr(0, forged.out.size() - 1) +
                                        "\t2024-05-01 09:00:04.000\t*\tx\\\\\\n99\\t2024-05-01 09:00:00.000\\t*\\tforged\n");
    const std::string log = run(qnplay() + " audit '" + db + "'").out;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;
    EXPECT_NE(log.find("x\\\\\\n99\\t2024"), std::string::npos) << log;
    // Its messages in Chinese where the system's language is Chinese as used in China.
    const std::pair<const char*, std::string> languages[] = {
        {"zh_CN.UTF-8", "qnplay:没有这个文件夹或录像目录:" + s_tmp + "/none.sqlite\n"},
        {"zh_TW.UTF-8", "qnplay: no such folder or catalogue: " + s_tmp + "/none.sqlite\n"}};
    for (const auto& [language, said] : languages)
        EXPECT_EQ(run("LC_ALL=" + std::string(language) + " " + qnplay() + " bookmark '" + s_tmp + "/none.sqlite' list 2>&1").out,
                  said)
            << language;
}

} // namespace

namespace {

// Every failure of the catalogue is a failure, naming the catalogue and what to do.
// refresh() reads again just the files that changed since they were indexed, each with why;
// one indexed before first bytes were hashed is hashed then, as it is, and a change in place
// after that is found; what was read again is not read a second time.
TEST_F(CatalogueTest, refresh_readsAgainOnlyWhatChanged_andHashesFilesIndexedWithoutAHash)
{
    const std::string dir = s_tmp + "/refresh";
    fs::remove_all(dir);
    fs::copy(s_dir + "/ch01", dir, fs::copy_options::recursive);
    const std::string root = fs::weakly_canonical(dir).string();
    const std::string same = root + "/ch01_0900.264", grown = root + "/ch01_0910.264", inPlace = root + "/ch01_0930.264";
    const std::string gone = root + "/ch01_broken.264", unknown = root + "/later.264";
    cat::Catalogue c(dbPath());
    c.indexer().index(dir);
    cat::Database(dbPath()).exec(("UPDATE files SET head_sha256 = NULL WHERE path = '" + inPlace + "'").c_str());

    std::vector<std::string> read;
    cat::IndexOptions options;
    options.indexer = [&](const std::string& path) {
        read.push_back(path);
        return qn::indexFile(path.c_str());
    };
    std::vector<std::string> paths{same, grown, inPlace, gone, unknown, same};
    auto refresh = [&] {
        read.clear();
        std::vector<std::string> out;
        for (const cat::Damaged& d : c.indexer().refresh(paths, options))
            out.push_back(fs::path(d.path).filename().string() + ": " + d.reason);
        return out;
    };
    const auto size = fs::file_size(grown);
    std::ofstream(grown, std::ios::app) << "more";
    fs::remove(gone);
    fs::copy_file(root + "/ch01_0900.264", unknown);
    EXPECT_EQ(refresh(), (std::vector<std::string>{
                             "ch01_0910.264: its size was " + std::to_string(size) + " bytes and is " + std::to_string(size + 4),
                             "ch01_broken.264: it is gone", "later.264: it is not in the catalogue"}));
    EXPECT_EQ(read, (std::vector<std::string>{grown, unknown}));
    EXPECT_EQ(c.indexer().changedSinceIndexed(gone), "it is not in the catalogue");
    paths.erase(paths.begin() + 3);

    // Its first bytes changed, its size and modification time kept.
    struct stat st {};
    ASSERT_EQ(::stat(inPlace.c_str(), &st), 0);
    {
        std::fstream f(inPlace, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f.put('X');
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, inPlace.c_str(), times, 0), 0);
    EXPECT_EQ(refresh(), std::vector<std::string>{"ch01_0930.264: its first bytes changed"});
    EXPECT_EQ(read, std::vector<std::string>{inPlace});
    EXPECT_TRUE(refresh().empty());
    EXPECT_TRUE(read.empty());
}

TEST_F(CatalogueTest, failedCommit_isThrownAndRolledBack)
{
    cat::Database db(dbPath());
    db.exec("PRAGMA foreign_keys=ON; CREATE TABLE parent(id INTEGER PRIMARY KEY);"
            "CREATE TABLE child(parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
    try {
        cat::Transaction t(db);
        db.exec("INSERT INTO child VALUES(7)");  // refused only when committed
        t.commit();
        ADD_FAILURE() << "the commit did not fail";
    } catch (const cat::SqliteError& e) {
        EXPECT_NE(std::string(e.what()).find("catalogue " + dbPath() + ": "), std::string::npos) << e.what();
    }
    cat::Statement rows = db.prepare("SELECT COUNT(*) FROM child");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.integer(0), 0);
}

// An index whose writes fail half way (a full disk: files may grow no further) exits non-zero
// and says which catalogue and what to do.
// Only `index` makes a catalogue: a command on a catalogue that is not there (a typo of its
// name) says so and makes none.
TEST_F(CatalogueTest, qnplayCommands_onAMissingCatalogue_failAndMakeNone)
{
    const std::string missing = s_tmp + "/typo.sqlite";
    const std::string commands[] = {
        "zone '" + missing + "' ch01 Europe/Berlin",
        "bookmark '" + missing + "' add '2024-05-01 09:00:03' --note x",
        "bookmark '" + missing + "' remove 1",
        "audit '" + missing + "'",
        "at '" + missing + "' '2024-05-01 09:00:03'",
        "find '" + missing + "' 0 0 10 10",
        "status --db '" + missing + "'",
        "worker --db '" + missing + "' --until-empty",
    };
    for (const std::string& command : commands) {
        const Output o = run(qnplay() + " " + command + " 2>&1");
        EXPECT_EQ(o.status, 1) << command;
        EXPECT_NE(o.out.find("no such"), std::string::npos) << command << ": " << o.out;
        EXPECT_NE(o.out.find(missing), std::string::npos) << command << ": " << o.out;
        EXPECT_FALSE(fs::exists(missing)) << command;
    }
}

// Every command's words by one parser: options anywhere among the words, an option's value
// taken as given even when it looks like an option, and every number by one rule (the whole
// word in decimal, within the command's range), else the usage and 2.
TEST_F(CatalogueTest, qnplayCommandLine_readsWordsAndNumbersAlike)
{
    const std::string db = dbPath();
    ASSERT_EQ(run(qnplay() + " index '" + s_dir + "' --db '" + db + "' >/dev/null 2>&1").status, 0);
    const std::string bm = qnplay() + " bookmark '" + db + "' ";
    const Output added = run(bm + "add --note --force --channel=ch01 '2024-05-01 09:00:04'");
    ASSERT_EQ(added.status, 0) << added.out;
    EXPECT_EQ(run(bm + "list").out, added.out.substr(0, added.out.size() - 1) + "\t2024-05-01 09:00:04.000\tch01\t--force\n");
    const std::string bad[] = {
        "bookmark '" + db + "' remove 1.5",
        "bookmark '" + db + "' remove ' 1'",
        "worker --db '" + db + "' --jobs 0",
        "worker --db '" + db + "' --jobs 65",
        "worker --db '" + db + "' --jobs 0x10",
        "worker --db '" + db + "' --lease ''",
        "step clip.264 0.5 1x",
        "step clip.264 0.5 ''",
        "step clip.264 ' 0.5' 1",
        "step clip.264 0x1 1",
        "step clip.264 00:00:60 1",
        "motion clip.264 -1 0 10 10",
        "motion clip.264 0 0 10 65537",
        "find '" + db + "' 0 0 10 10 --min-share 0",
        "find '" + db + "' 0 0 10 10 --min-share 1.5",
        "find '" + db + "' 0 0 10 10 --min-share nan",
        "find '" + db + "' 0 0 10 10 --bogus",
        "info",
        "info a.264 b.264",
        "bench clip.264 no_such_figure",
        "no-such-command",
    };
    for (const std::string& command : bad) {
        const Output o = run(qnplay() + " " + command + " 2>&1");
        EXPECT_EQ(o.status, 2) << command << ": " << o.out;
        EXPECT_EQ(o.out.rfind("usage: qnplay", 0), 0u) << command << ": " << o.out;
    }
    // Asked for, a usage goes to stdout and ends with 0: the tool's, or the command's.
    const std::pair<const char*, const char*> asked[] = {{"--help", "usage: qnplay info"},
                                                         {"-h", "usage: qnplay info"},
                                                         {"bookmark -h", "usage: qnplay bookmark"},
                                                         {"find --help", "usage: qnplay find"}};
    for (const auto& [words, usage] : asked) {
        const Output o = run(qnplay() + " " + words + " 2>/dev/null");
        EXPECT_EQ(o.status, 0) << words;
        EXPECT_EQ(o.out.rfind(usage, 0), 0u) << words << ": " << o.out;
    }
    // A region without an area, and a mask that is not X,Y,W,H, are said as such.
    EXPECT_NE(run(qnplay() + " find '" + db + "' 0 0 0 10 2>&1").out.find("width and a height"), std::string::npos);
    EXPECT_NE(run(qnplay() + " motion clip.264 0 0 10 0 2>&1").out.find("width and a height"), std::string::npos);
    for (const char* mask : {"1,2,3", "1,2,3,4,5", "1,2,0,4", "1,2,3,x"}) {
        const Output o = run(qnplay() + " export '" + db + "' ch01 '2024-05-01 09:00:00' '2024-05-01 09:00:01' " + s_tmp +
                             "/m.mkv --mask " + mask + " 2>&1");
        EXPECT_EQ(o.status, 2) << mask;
        EXPECT_NE(o.out.find("--mask takes X,Y,W,H"), std::string::npos) << mask << ": " << o.out;
    }
}

TEST_F(CatalogueTest, qnplayIndex_onAFullDisk_fails)
{
    const std::string db = dbPath(), err = s_tmp + "/full.err";
    const Output o = run("bash -c \"trap '' XFSZ; ulimit -f 24; '" + qnplay() + "' index '" + s_dir + "' --db '" + db +
                         "'\" >/dev/null 2>'" + err + "'");
    EXPECT_NE(o.status, 0);
    std::ifstream in(err);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("catalogue " + db + ": "), std::string::npos) << said;
    EXPECT_NE(said.find("disk"), std::string::npos) << said;
}

// Programs that open a new catalogue at once all find it whole.
TEST_F(CatalogueTest, firstRunsAtOnce_allOpenTheNewCatalogue)
{
    for (int round = 0; round < 8; ++round) {
        const std::string db = dbPath() + std::to_string(round);
        std::vector<pid_t> runs;
        for (int i = 0; i < 4; ++i) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                try {
                    cat::Catalogue c(db);
                    _exit(0);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    _exit(1);
                }
            }
            runs.push_back(pid);
        }
        for (const pid_t pid : runs) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
    }
}

// Makes `folder` read-only for the calling process and its children, as a read-only disk is,
// by a read-only bind mount in a mount namespace of their own. False where that is not allowed
// (no CAP_SYS_ADMIN, as in an unprivileged container).
bool MountReadOnly(const std::string& folder)
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// A catalogue that may not be written (on a read-only disk, another user's) is read as it
// stands; indexing into it fails saying why. Root, whom permissions do not stop, finds it on a
// read-only mount; elsewhere it is run as an unprivileged user, for whom the permissions hold.
TEST_F(CatalogueTest, readOnlyCatalogue_isRead_andIndexingItSaysWhy)
{
    const std::string shared = s_tmp + "-shared", db = shared + "/catalogue.sqlite";
    fs::create_directories(shared);
    {
        cat::Catalogue c(db);
        c.indexer().index(s_dir);
    }
    const std::string key = s_tmp + "-readonly-key.pem", out = s_tmp + "-readonly-out/export.mkv";
    ASSERT_EQ(run("openssl genpkey -algorithm ed25519 -out '" + key + "'").status, 0);
    chmod(key.c_str(), 0644);
    fs::create_directories(s_tmp + "-readonly-out");
    chmod((s_tmp + "-readonly-out").c_str(), 0777);
    chmod(db.c_str(), 0444);
    chmod(shared.c_str(), 0555);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && !MountReadOnly(shared) && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        // A checkout inside a folder only its owner may enter (as mktemp -d makes) is out of
        // the unprivileged user's reach.
        if (access(db.c_str(), R_OK) != 0 || access(qnplay().c_str(), X_OK) != 0)
            _exit(77);
        try {
            cat::Catalogue c(db);
            if (c.footage().recordings().size() != 5)
                _exit(4);
            try {
                c.indexer().index(s_dir);
                _exit(5);
            } catch (const std::exception& e) {
                if (std::string(e.what()).find("catalogue " + db + ": it may not be written") != 0)
                    _exit(6);
            }
            // Nor is an export made that its audit log could not hold.
            const std::string exported = run(qnplay() + " export '" + db + "' ch01 '2024-05-01 09:00:01' '2024-05-01 09:00:03' '" +
                                             out + "' --key '" + key + "' 2>&1").out;
            _exit(exported.find("could not be put in its audit log") != std::string::npos && !fs::exists(out) ? 0 : 8);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(7);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    chmod(shared.c_str(), 0755);
    fs::remove_all(shared);
    fs::remove_all(s_tmp + "-readonly-out");
    fs::remove(key);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no read-only mount may be made here (no CAP_SYS_ADMIN), and an unprivileged user "
                        "cannot reach " << shared << " or the program";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Channels named from folders keep export names of their own, plain ones as they are.
TEST(ExportNames, differentChannels_neverShareAName)
{
    const std::int64_t from = at("2024-05-01 09:00:00"), to = at("2024-05-01 09:05:00");
    EXPECT_EQ(cat::exportName("ch01", from, to), "ch01_20240501-090000.000_20240501-090500.000.mkv");
    EXPECT_EQ(cat::exportName("cam_1", from, to), "cam_1_20240501-090000.000_20240501-090500.000.mkv");
    const std::string channels[] = {"cam_1", "cam.1", "cam 1", "cam/1", "../cam_1"};
    std::set<std::string> names;
    for (const std::string& channel : channels) {
        const std::string name = cat::exportName(channel, from, to);
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), std::size(channels));
}

TEST_F(CatalogueTest, noCatalogue_isSaidWithItsPathAndTheRemedy)
{
    const std::string garbage = s_tmp + "/garbage.sqlite";
    std::ofstream(garbage) << std::string(8192, 'x');
    try {
        cat::Catalogue c(garbage);
        ADD_FAILURE() << "opened";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("catalogue " + garbage + ": ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("move it away and index the folders again"), std::string::npos) << e.what();
    }
}

// The audit log's chain breaks at an entry changed, removed or slipped in, and at its last
// entry taken away; the log fails where it went back past the head this installation saw.
TEST_F(CatalogueTest, auditLog_breaksWhenAnEntryIsChangedRemovedOrInserted)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", nullptr},
        {"changed", "UPDATE audit SET what = 'ch01: nothing' WHERE id = 2"},
        {"removed", "DELETE FROM audit WHERE id = 2"},
        {"inserted", "UPDATE audit SET id = -id WHERE id >= 2; UPDATE audit SET id = 1 - id WHERE id < 0;"
                     " INSERT INTO audit SELECT 2, at_utc, user_name, host,"
                     " action, 'slipped in', hashes, prev, hash, signer, public_key, signature FROM audit WHERE id = 1"},
        {"the last removed", "DELETE FROM audit WHERE id = 3"},
        // Gone back past what this installation saw: wiped, or cut short with an older signed head put back.
        {"wiped", "DELETE FROM audit; DELETE FROM audit_head"},
        {"rolled back", "DELETE FROM audit WHERE id = 3; DELETE FROM audit_head; INSERT INTO audit_head SELECT * FROM old_head"},
    };
    for (const auto& [what, sql] : cases) {
        SCOPED_TRACE(what);
        const std::string db = dbPath() + what;
        cat::Catalogue c(db);
        fs::create_directories(s_tmp + "/site");
        c.indexer().index(s_tmp + "/site");
        c.annotations().setOffset("ch01", 1500);
        c.audit().append("bookmark", "ch01 2024-05-01 09:00:03.000: a car", "");
        cat::Database(db).exec("CREATE TABLE old_head AS SELECT * FROM audit_head");
        c.audit().append("export", "ch01 into /tmp/x.mkv", "x.mkv=00ff");
        ASSERT_EQ(c.audit().entries().size(), 3u);
        EXPECT_EQ(c.audit().entries()[0].action, "clock offset");
        if (sql)
            cat::Database(db).exec(sql);
        std::vector<std::string> report;
        EXPECT_EQ(c.audit().verify(report), sql == nullptr) << report.back();
    }
    // A catalogue this installation never saw has nothing to go back from.
    const std::string fresh = dbPath() + "fresh";
    std::vector<std::string> report;
    EXPECT_TRUE(cat::Catalogue(fresh).audit().verify(report)) << report.back();
}

} // namespace

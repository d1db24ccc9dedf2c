// The motion index over four channels of ten minutes made at test time (MotionArchive.h):
// every movement in the region found once, nothing beside it, the one over a file boundary as
// one hit; narrowing by channel and time; what the grid cannot tell searched in the pictures
// once; resuming, files changed, a damaged file, bad questions. The questions are asked of a
// catalogue in a file and of one on the PostgreSQL server the tests start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CatalogueTime.h"
#include "MotionArchive.h"
#include "ScratchSuite.h"
#include "ShellCommand.h"
#include "TestDatabase.h"
#include "VendorClip.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Motion.h"

namespace fs = std::filesystem;
namespace cat = orvane::catalogue;

namespace {

using orvane::testing::Backend;
using orvane::testing::Output;

// Standard output, then standard error.
Output run(const std::string& cmd) { return orvane::testing::run(cmd + " 2>&1"); }

std::string shellWord(const std::string& s) { return "'" + s + "'"; }

// A movement, in seconds from the archive's start (10:00:00).
struct Event {
    std::string channel;
    double from, to;
};

// The archive's movements inside the region x 50..190, y 30..140, or beside it in x 270..300
// (inside the grid cell that the strip x 262..274 covers in part), by start.
std::vector<Event> movements(bool inside)
{
    std::vector<Event> out;
    for (const orvane::testing::ArchiveChannel& c : orvane::testing::motionArchiveChannels())
        for (const orvane::testing::Movement& m : c.movements)
            if (m.inside == inside)
                out.push_back({c.name, m.from, m.to});
    std::sort(out.begin(), out.end(), [](const Event& a, const Event& b) { return a.from < b.from; });
    return out;
}

constexpr const char* kRegion = "50 30 140 110";
// Hits start at the last still picture before the movement and end at the first one after.
constexpr double kSlack = 0.6;

std::int64_t start() { return at("2024-05-17 10:00:00"); }

struct Line {
    std::string channel;
    double from, to;  // seconds from the start
};

// qnplay find's lines (what it says on stderr, each line after "qnplay: ", left out).
std::vector<Line> lines(const std::string& out)
{
    std::vector<Line> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("qnplay: "))
            continue;
        const auto tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
        std::int64_t a = 0, b = 0;
        EXPECT_TRUE(tab != std::string::npos && tab2 != std::string::npos) << line;
        if (tab2 == std::string::npos || !cat::parseTime(line.substr(tab + 1, tab2 - tab - 1), a) ||
            !cat::parseTime(line.substr(tab2 + 1), b)) {
            ADD_FAILURE() << "not CHANNEL<TAB>START<TAB>END: " << line;
            continue;
        }
        result.push_back({line.substr(0, tab), (a - start()) / 1000.0, (b - start()) / 1000.0});
    }
    return result;
}

// Each event found by exactly one line, in time order, and no other line.
void expectEvents(const std::vector<Line>& found, const std::vector<Event>& events)
{
    ASSERT_EQ(found.size(), events.size()) << "lines found";
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(events[i].channel + " at " + std::to_string(events[i].from));
        EXPECT_EQ(found[i].channel, events[i].channel);
        EXPECT_NEAR(found[i].from, events[i].from, kSlack);
        EXPECT_NEAR(found[i].to, events[i].to, kSlack);
    }
}

class MotionIndexTest : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        s_dir = s_tmp + "/archive";
        ASSERT_TRUE(orvane::testing::makeMotionArchive(s_dir));
        s_db = s_tmp + "/indexed.sqlite";
        const Output o = orvane::testing::indexMotionArchive(QNPLAY, s_dir, s_db);
        ASSERT_EQ(o.status, 0) << o.out;
        if (orvane::testing::testServer().empty())
            return;
        s_server = orvane::testing::freshDatabase(Backend::Postgres, s_tmp, "");
        const Output server = orvane::testing::indexMotionArchive(QNPLAY, s_dir, s_server);
        ASSERT_EQ(server.status, 0) << server.out;
    }
    static Output find(const std::string& args) { return run(std::string(QNPLAY) + " find " + shellWord(s_db) + " " + args); }

    static inline std::string s_dir, s_db, s_server;
};

// The questions, of either catalogue.
class MotionQuestions : public MotionIndexTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::Postgres && s_server.empty())
            GTEST_SKIP() << "no PostgreSQL server: run the tests through ctest";
    }
    static const std::string& db() { return GetParam() == Backend::Sqlite ? s_db : s_server; }
    static Output find(const std::string& args) { return run(std::string(QNPLAY) + " find " + shellWord(db()) + " " + args); }
};

INSTANTIATE_TEST_SUITE_P(Backends, MotionQuestions, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return std::string(orvane::testing::backendName(info.param)); });

TEST_P(MotionQuestions, find_givesEveryMovementInTheRegion_noneBeside_andTheBoundaryOneAsOneHit)
{
    const Output o = find(kRegion);
    ASSERT_EQ(o.status, 0) << o.out;
    expectEvents(lines(o.out), movements(true));
    // A region of 140 x 110 of a 320 x 180 picture: 1 % of it, 154 pixels, is the default.
    EXPECT_NE(o.out.find("qnplay: ch01: a change of 1.00 % of the region (154 pixels) or more counts"), std::string::npos) << o.out;
}

TEST_P(MotionQuestions, channelAndRange_narrowTheAnswer)
{
    struct Case {
        std::string args;
        std::vector<Event> events;
    } cases[] = {
        {"--channel ch01", {{"ch01", 60, 64}, {"ch01", 297, 303}, {"ch01", 500, 504}}},
        {"--channel ch04 --channel ch03", {{"ch04", 250, 252.5}, {"ch03", 580, 585}}},
        {"--from '2024-05-17 10:06:00'", {{"ch02", 400, 405}, {"ch01", 500, 504}, {"ch03", 580, 585}}},
        // A range that ends inside a movement cuts its hit there.
        {"--from '2024-05-17 10:00:40' --to '2024-05-17 10:05:00' --channel ch01", {{"ch01", 60, 64}, {"ch01", 297, 300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Output o = find(std::string(kRegion) + " " + c.args);
        ASSERT_EQ(o.status, 0) << o.out;
        expectEvents(lines(o.out), c.events);
    }
}

// The strip x 262..274 lies inside one cell of the grid, with boxes passing beside it in the
// same cell; x 252..266 covers that cell in part too, but no box reaches it.
TEST_P(MotionQuestions, regionTheGridCannotTell_isSearchedInThePicturesOnce_andKept)
{
    cat::Catalogue catalogue(db());
    cat::MotionQuestion strip;
    strip.x = 262, strip.y = 0, strip.width = 12, strip.height = 100;
    const cat::MotionAnswer first = catalogue.motion().find(strip);
    EXPECT_GT(first.decoded, 0);
    const std::vector<Event> beside = movements(false);
    ASSERT_EQ(first.moments.size(), beside.size());
    for (std::size_t i = 0; i < first.moments.size(); ++i) {
        EXPECT_EQ(first.moments[i].channel, beside[i].channel) << i;
        EXPECT_NEAR((first.moments[i].fromMs - start()) / 1000.0, beside[i].from, kSlack) << i;
    }
    const cat::MotionAnswer again = catalogue.motion().find(strip);
    EXPECT_EQ(again.decoded, 0) << "what was searched is kept";
    ASSERT_EQ(again.moments.size(), first.moments.size());
    for (std::size_t i = 0; i < again.moments.size(); ++i)
        EXPECT_EQ(again.moments[i].toMs, first.moments[i].toMs) << i;

    cat::MotionQuestion nextToIt = strip;
    nextToIt.x = 252;
    nextToIt.width = 14;
    const cat::MotionAnswer none = catalogue.motion().find(nextToIt);
    EXPECT_GT(none.decoded, 0);
    EXPECT_TRUE(none.moments.empty());
}

TEST_F(MotionIndexTest, badQuestions_getClearMessages)
{
    const std::string bare = s_tmp + "/bare.sqlite";
    ASSERT_EQ(run(std::string(QNPLAY) + " index " + shellWord(s_dir) + " --db " + shellWord(bare)).status, 0);
    struct Case {
        std::string command;
        int status;
        std::string says;
    } cases[] = {
        {"find " + shellWord(s_db) + " 400 0 50 50", 1, "lies outside the picture of ch01"},
        {"find " + shellWord(s_db) + " 0 0 0 50", 2, "width and a height"},
        {"find " + shellWord(s_db) + " " + kRegion + " --from '2024-05-17 10:05:00' --to '2024-05-17 10:05:00'", 2,
         "the range is empty"},
        {"find " + shellWord(s_db) + " " + kRegion + " --from 10:05", 2, "YYYY-MM-DD HH:MM:SS"},
        {"find " + shellWord(s_db) + " " + kRegion + " --channel ch09", 1, "no channel ch09"},
        {"find " + shellWord(s_db) + " " + kRegion + " --from '2024-05-18 00:00:00'", 0, "no recordings of any channel"},
        {"find " + shellWord(bare) + " " + kRegion, 1, "build it with: qnplay index DIR --db " + bare + " --motion"},
        {"find " + shellWord(s_dir) + " " + kRegion + " --db " + shellWord(bare), 1,
         "build it with: qnplay index " + s_dir + " --db " + bare + " --motion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Output o = run(std::string(QNPLAY) + " " + c.command);
        EXPECT_EQ(o.status, c.status) << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
    }
}

// A catalogue of its own: what a search needs first, then cancelled after a file, the next run
// does the rest; a file that changes loses its grid and gets a new one.
TEST_F(MotionIndexTest, indexing_resumesWhereItStopped_andRedoesChangedFiles)
{
    const std::string dir = s_tmp + "/resume";
    fs::create_directories(dir + "/ch01");
    for (const char* name : {"ch01_100000.mp4", "ch01_100500.mp4"})
        fs::copy_file(s_dir + "/ch01/" + name, dir + "/ch01/" + name);
    fs::create_directories(dir + "/ch02");
    fs::copy_file(s_dir + "/ch02/ch02_100000.mp4", dir + "/ch02/ch02_100000.mp4");
    cat::Catalogue catalogue(s_tmp + "/resume.sqlite");
    catalogue.indexer().index(dir);

    cat::MotionIndexOptions needed;  // as a search of ch01 after 10:05 has it
    needed.channels = {"ch01"};
    needed.fromMs = at("2024-05-17 10:05:30");
    EXPECT_EQ(catalogue.motion().index(dir, needed).analysed, 1) << "ch01's second file alone";

    std::atomic<bool> cancel{false};
    cat::MotionIndexOptions options;
    options.threads = 1;
    options.cancel = &cancel;
    options.progress = [&](int, int, const std::string&) { cancel = true; };
    // A file read to its end before the cancel came is kept; one it cut short is left.
    const int before = catalogue.motion().index(dir, options).analysed;
    EXPECT_GE(before, 1);
    EXPECT_LE(before, 2);
    EXPECT_EQ(catalogue.motion().index(dir).analysed, 2 - before) << "only the files left";
    EXPECT_EQ(catalogue.motion().index(dir).analysed, 0);

    cat::MotionQuestion q;
    q.x = 50, q.y = 30, q.width = 140, q.height = 110;
    q.channels = {"ch02"};
    ASSERT_EQ(catalogue.motion().find(q).moments.size(), 1u) << "ch02's movement at 30 s";
    // ch02's file replaced by ch04's first five minutes, where the box moves at 250 s.
    fs::copy_file(s_dir + "/ch04/ch04_100000.mp4", dir + "/ch02/ch02_100000.mp4", fs::copy_options::overwrite_existing);
    catalogue.indexer().index(dir);
    EXPECT_EQ(catalogue.motion().index(dir).analysed, 1);
    const cat::MotionAnswer changed = catalogue.motion().find(q);
    ASSERT_EQ(changed.moments.size(), 1u);
    EXPECT_NEAR((changed.moments[0].fromMs - start()) / 1000.0, 250, kSlack);
}

// One file of two recordings whose recorder's clock was set between them (10:00:00-10, then
// 10:00:30-40), as a recorder writes it: a box moves to the first one's end and on from the
// second one's start, and again in the second. Each hit is stated at its own recording's times,
// the one over the jump as one in each; a range inside the jump finds nothing.
TEST_F(MotionIndexTest, aFileWhoseClockJumps_statesEachHitAtItsRecordingsTimes_andNoneInTheJump)
{
    const std::string dir = s_tmp + "/jump", file = dir + "/ch09/ch09_100000.264";
    fs::create_directories(dir + "/ch09");
    {
        std::ofstream joined(file, std::ios::binary);
        const std::pair<int, std::vector<orvane::testing::Movement>> parts[] = {
            {0, {{7, 10.1, true}}}, {30, {{-0.1, 2, true}, {5, 7, true}}}};
        for (const auto& [startSecond, moves] : parts) {
            const std::string bare = s_tmp + "/jump-part.264", framed = s_tmp + "/jump-part.framed";
            std::vector<std::string> args = {"-f", "lavfi", "-i", "smptehdbars=size=320x180:rate=25:duration=10"};
            std::string graph = "[0]null[v0]";
            for (std::size_t i = 0; i < moves.size(); ++i) {
                const std::string from = std::to_string(moves[i].from), to = std::to_string(moves[i].to);
                args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=white:size=30x30:rate=25"});
                graph += ";[v" + std::to_string(i) + "][" + std::to_string(i + 1) + "]overlay=x='60+(t-" + from + ")*90/(" +
                         to + "-" + from + ")':y=60:enable='between(t," + from + "," + to + ")'[v" + std::to_string(i + 1) + "]";
            }
            graph += ";[v" + std::to_string(moves.size()) + "]noise=alls=12:allf=t[v]";
            args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-t", "10", "-pix_fmt", "yuv420p", "-c:v",
                                     "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "25", "-f", "h264", bare});
            ASSERT_TRUE(orvane::testing::runFfmpeg(args));
            ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(bare, framed, start() + startSecond * 1000, 25, false));
            joined << std::ifstream(framed, std::ios::binary).rdbuf();
        }
    }
    const std::string db = s_tmp + "/jump.sqlite";
    ASSERT_EQ(orvane::testing::indexMotionArchive(QNPLAY, dir, db).status, 0);
    const Output all = run(std::string(QNPLAY) + " find " + shellWord(db) + " " + kRegion);
    ASSERT_EQ(all.status, 0) << all.out;
    expectEvents(lines(all.out), {{"ch09", 7, 10}, {"ch09", 30, 32}, {"ch09", 35, 37}});
    const Output gap = run(std::string(QNPLAY) + " find " + shellWord(db) + " " + kRegion +
                           " --from '2024-05-17 10:00:12' --to '2024-05-17 10:00:28'");
    ASSERT_EQ(gap.status, 0) << gap.out;
    EXPECT_TRUE(lines(gap.out).empty()) << gap.out;
}

// An MP4 whose index comes first, cut at half: the grid holds the first half, and says so.
TEST_F(MotionIndexTest, damagedFile_keepsWhatItGave_andSaysWhy)
{
    const std::string dir = s_tmp + "/damaged/ch02";
    fs::create_directories(dir);
    const std::string file = dir + "/ch02_100000.mp4";
    ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -i " + shellWord(s_dir + "/ch02/ch02_100000.mp4") +
                  " -c copy -movflags +faststart -metadata creation_time=2024-05-17T10:00:00Z " + shellWord(file))
                  .status,
              0);
    fs::resize_file(file, fs::file_size(file) / 2);
    const std::string db = s_tmp + "/damaged.sqlite";
    const Output o = run(std::string(QNPLAY) + " index " + shellWord(s_tmp + "/damaged") + " --motion --db " + shellWord(db));
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find(file + ": the pictures end at"), std::string::npos) << o.out;
    const Output found = run(std::string(QNPLAY) + " find " + shellWord(db) + " " + kRegion);
    ASSERT_EQ(found.status, 0) << found.out;
    expectEvents(lines(found.out), {{"ch02", 30, 33}});
}

} // namespace

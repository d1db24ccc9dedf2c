// Motion search on recordings with known events (tests/support/make_test_media.cpp), its parts
// that need no file, and its quiet end on damaged recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineMedia.h"
#include "engine/motion/src/motion.h"
#include "qnmotion.h"
#include "qnmotion_grid.h"

namespace {


struct Span {
    double from, to;
};

// What moves in the region x 20..170, y 40..190 of the made recordings: a box crossing it and
// a small box creeping inside it. A box moving beside the region and the light rising later
// must find nothing.
const Span kEvents[] = {{4.5, 9.0}, {13.0, 17.0}};
constexpr int kX = 20, kY = 40, kW = 150, kH = 150;
// Hits start at the last still picture compared before the motion and end where the region
// settles (or at the reference of the last moving picture): within this of the event's times.
constexpr double kSlack = 0.5;

std::vector<qn::MotionHit> search(const std::string& file, qn::MotionQuery q, qn::MotionStats* stats = nullptr,
                                  long long* result = nullptr)
{
    std::vector<qn::MotionHit> hits;
    q.onHit = [&](const qn::MotionHit& h) { hits.push_back(h); };
    const long long n = qn::searchMotion(file.c_str(), q, stats);
    if (result)
        *result = n;
    return hits;
}

qn::MotionQuery region()
{
    qn::MotionQuery q;
    q.x = kX;
    q.y = kY;
    q.width = kW;
    q.height = kH;
    return q;
}

struct Clip {
    const char* file;
    bool keyframesClose;  // keyframes 2 s apart: the pictures between them are decoded only near motion
};

class MotionClipTest : public testing::TestWithParam<Clip> {};

TEST_P(MotionClipTest, findsEveryEvent_andNothingForDistractorOrLight)
{
    qn::MotionStats stats;
    long long n = 0;
    const std::vector<qn::MotionHit> hits = search(media(GetParam().file), region(), &stats, &n);
    ASSERT_EQ(n, static_cast<long long>(hits.size()));
    ASSERT_EQ(hits.size(), std::size(kEvents)) << "hits: " << testing::PrintToString(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_NEAR(hits[i].from, kEvents[i].from, kSlack) << i;
        EXPECT_NEAR(hits[i].to, kEvents[i].to, kSlack) << i;
        EXPECT_GT(hits[i].peak, qn::kDefaultMotionShare) << i;
        EXPECT_LE(hits[i].peak, 1.0) << i;
        EXPECT_EQ(hits[i].pictureWidth, 75) << "half the region's size";
        EXPECT_EQ(hits[i].picture.size(), static_cast<std::size_t>(hits[i].pictureWidth * hits[i].pictureHeight)) << i;
    }
    EXPECT_EQ(stats.packets, 1000);
    if (GetParam().keyframesClose)
        EXPECT_LT(stats.densePictures, stats.packets * 3 / 4) << "the keyframe tier skipped nothing";
    else
        EXPECT_EQ(stats.densePictures, stats.packets) << "keyframes 10 s apart could hide an event";
}

// The grid of the whole picture, made by the same tiers: the region's events read back from it
// (the region covers cells in part, so a movement there may also be only a stretch to search).
TEST_P(MotionClipTest, grid_givesTheRegionsEvents_andSkipsWhatTheRegionSearchSkips)
{
    qn::MotionGrid grid;
    qn::MotionStats stats;
    qn::GridOptions options;
    options.stats = &stats;
    ASSERT_TRUE(qn::analyseMotion(media(GetParam().file).c_str(), grid, options));
    EXPECT_EQ(grid.width, 320);
    EXPECT_EQ(grid.height, 240);
    qn::GridAnswer answer;
    ASSERT_TRUE(qn::answerFromGrid(grid, kX, kY, kW, kH, qn::kDefaultMotionShare, answer));
    std::vector<qn::MotionHit> hits = answer.hits;
    for (const auto& [from, to] : answer.unsure)
        for (const Span& e : kEvents)
            if (from <= e.to && to >= e.from)
                hits.push_back({std::max(from, e.from), std::min(to, e.to), 0, {}, 0, 0});
    hits = qn::mergeHits(hits);
    ASSERT_EQ(hits.size(), std::size(kEvents));
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_NEAR(hits[i].from, kEvents[i].from, kSlack) << i;
        EXPECT_NEAR(hits[i].to, kEvents[i].to, kSlack) << i;
    }
    // Light that saturates in part of a cell can leave it unsure too, but the grid tells most.
    double unsure = 0;
    for (const auto& [from, to] : answer.unsure)
        unsure += to - from;
    EXPECT_LT(unsure, 10.0) << "of 40 s";
    EXPECT_EQ(stats.packets, 1000);
    if (GetParam().keyframesClose)
        EXPECT_LT(stats.densePictures, stats.packets * 3 / 4) << "the keyframe tier skipped nothing";
    else
        EXPECT_EQ(stats.densePictures, stats.packets);
}

INSTANTIATE_TEST_SUITE_P(Clips, MotionClipTest,
                         testing::Values(Clip{"motion_k2.264", true}, Clip{"motion_k10.mp4", false}),
                         [](const auto& info) { return std::string(info.param.keyframesClose ? "keyframes2s" : "keyframes10s"); });

// A frame-threaded decoder gives pictures out some packets late, more with more threads: the
// pictures compared, and so the hits and the grid, must not depend on it (on the light-change
// clip, pictures still in the decoder after a stretch settled once made a false hit).
TEST(MotionSearch, resultsDoNotDependOnDecoderThreads)
{
    auto runWith = [](int threads, std::vector<qn::MotionHit>& hits, qn::MotionGrid& grid) {
        qn::MotionQuery q = region();
        q.decoderThreads = threads;
        hits = search(media("motion_k2.264"), q);
        qn::GridOptions options;
        options.decoderThreads = threads;
        ASSERT_TRUE(qn::analyseMotion(media("motion_k2.264").c_str(), grid, options));
    };
    // Raw streams' times are added up picture by picture, those left out at once: the last bits
    // may differ.
    constexpr double kSame = 1e-9;
    std::vector<qn::MotionHit> single;
    qn::MotionGrid singleGrid;
    runWith(1, single, singleGrid);
    ASSERT_EQ(single.size(), std::size(kEvents));
    for (int threads : {2, 8, 16}) {
        std::vector<qn::MotionHit> hits;
        qn::MotionGrid grid;
        runWith(threads, hits, grid);
        ASSERT_EQ(hits.size(), single.size()) << threads << " threads";
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_NEAR(hits[i].from, single[i].from, kSame) << threads << " threads, hit " << i;
            EXPECT_NEAR(hits[i].to, single[i].to, kSame) << threads << " threads, hit " << i;
            EXPECT_EQ(hits[i].peak, single[i].peak) << threads << " threads, hit " << i;
            EXPECT_EQ(hits[i].picture, single[i].picture) << threads << " threads, hit " << i;
        }
        ASSERT_EQ(grid.samples.size(), singleGrid.samples.size()) << threads << " threads";
        for (std::size_t i = 0; i < grid.samples.size(); ++i) {
            const qn::GridSample &a = grid.samples[i], &b = singleGrid.samples[i];
            EXPECT_TRUE(std::abs(a.t - b.t) < kSame && std::abs(a.ref - b.ref) < kSame && a.cells == b.cells &&
                        a.between == b.between && a.asNext == b.asNext)
                << threads << " threads, the sample at " << b.t << " s";
        }
    }
}

TEST(MotionSearch, range_reportsOnlyMotionInside_andCutsHitAtItsEnd)
{
    qn::MotionQuery q = region();
    q.from = 10;
    q.to = 15;
    qn::MotionStats stats;
    const std::vector<qn::MotionHit> hits = search(media("motion_k2.264"), q, &stats);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].from, 13.0, kSlack);
    EXPECT_NEAR(hits[0].to, 15.0, 0.01);
    EXPECT_LT(stats.packets, 500) << "reading should stop soon after the range";
}

TEST(MotionSearch, higherMinShare_dropsTheSmallObject)
{
    qn::MotionQuery q = region();
    q.minShare = 0.05;
    const std::vector<qn::MotionHit> hits = search(media("motion_k2.264"), q);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].from, kEvents[0].from, kSlack);
}

// The small box changes about 0.4 % of the picture: a whole-picture region finds it by
// default, where 1 % of the region, the default for a small one, misses it.
TEST(MotionSearch, wholePicture_findsTheSmallBoxByDefault)
{
    qn::MotionQuery q;
    q.width = 320;
    q.height = 240;
    auto smallBox = [](const std::vector<qn::MotionHit>& hits) {
        return std::count_if(hits.begin(), hits.end(), [](const qn::MotionHit& h) {
            return std::abs(h.from - kEvents[1].from) < kSlack && std::abs(h.to - kEvents[1].to) < kSlack;
        });
    };
    EXPECT_EQ(smallBox(search(media("motion_k2.264"), q)), 1);
    q.minShare = qn::kDefaultMotionShare;
    EXPECT_EQ(smallBox(search(media("motion_k2.264"), q)), 0);
    EXPECT_DOUBLE_EQ(qn::defaultMotionShare(0, 0, 320, 240, 320, 240), qn::kPersonShare);
    EXPECT_DOUBLE_EQ(qn::defaultMotionShare(kX, kY, kW, kH, 320, 240), qn::kDefaultMotionShare);
}

TEST(MotionSearch, cancel_endsEarlyWithProgressSoFar)
{
    std::atomic<bool> cancel{false};
    std::vector<double> progress;
    qn::MotionQuery q = region();
    q.cancel = &cancel;
    // Progress comes as stretches are weighed, each waiting for the keyframe after it, which
    // a decoder of many frame threads gives out keyframes later: 2, whatever the machine.
    q.decoderThreads = 2;
    q.onProgress = [&](double f) {
        progress.push_back(f);
        if (f > 0.2)
            cancel = true;
    };
    qn::MotionStats stats;
    long long n = -2;
    search(media("motion_k2.264"), q, &stats, &n);
    EXPECT_GE(n, 0);
    EXPECT_LT(stats.packets, 500);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(MotionSearch, failsQuietly_withoutPictureOrRegion)
{
    struct Case {
        std::string file;
        int x, y, w, h;
    } cases[] = {
        {"/nonexistent.264", kX, kY, kW, kH},
        {media("motion_k2.264"), 400, 0, 50, 50},  // beside the picture
        {media("motion_k2.264"), 316, 0, 50, 50},  // 4 pixels wide inside it
        {media("motion_k2.264"), 0, 0, -5, 50},
    };
    for (const Case& c : cases) {
        qn::MotionQuery q;
        q.x = c.x, q.y = c.y, q.width = c.w, q.height = c.h;
        long long n = 0;
        search(c.file, q, nullptr, &n);
        EXPECT_EQ(n, -1) << c.file << " " << c.x;
    }
}

// Field-coded streams (each picture as two fields, or fields and frames mixed) play, and are
// searched: a keyframe's picture is both its fields.
TEST(MotionSearch, fieldCodedStreams_areSearched)
{
    const std::string data = "../shared/testdata/conformance/";
    if (!std::filesystem::exists(data + "CAPA1_TOSHIBA_B.264"))
        GTEST_SKIP() << "shared test recordings not found at " << data;
    qn::MotionQuery q;
    q.width = 100;
    q.height = 100;
    long long n = -1;
    const std::vector<qn::MotionHit> hits = search(data + "CAPA1_TOSHIBA_B.264", q, nullptr, &n);
    ASSERT_EQ(n, 1);  // the scene moves all along its 3.6 s
    EXPECT_LT(hits[0].from, 0.5);
    EXPECT_GT(hits[0].to, 3.0);
    EXPECT_LE(hits[0].to, 3.6);
    search(data + "CVFI1_SVA_C.264", q, nullptr, &n);
    EXPECT_EQ(n, 0);  // 0.28 s: too short to tell motion
}

// Damaged and hostile recordings end the search (a failure or some hits), never the process.
TEST(MotionSearch, damagedRecordings_endQuietly)
{
    const std::filesystem::path bad = "../shared/testdata/bad";
    if (!std::filesystem::exists(bad))
        GTEST_SKIP() << "shared test recordings not found at " << bad;
    std::vector<std::string> files = {media("truncated.264")};
    for (const auto& e : std::filesystem::directory_iterator(bad))
        files.push_back(e.path().string());
    for (const std::string& f : files) {
        qn::MotionQuery q;
        q.width = 64;
        q.height = 64;
        long long n = -2;
        search(f, q, nullptr, &n);
        EXPECT_GE(n, -1) << f;
    }
}

// The parts without a file.

qn::GreyPicture flat(int value, std::size_t size = 400)
{
    return qn::GreyPicture(size, static_cast<std::uint8_t>(value));
}

TEST(MotionParts, changedShare_ignoresLight_countsWhatChangesInPlace)
{
    qn::GreyPicture box = flat(100);
    for (std::size_t i = 0; i < 40; ++i)
        box[i] = 200;
    qn::GreyPicture brighter = box;
    for (auto& v : brighter)
        v = static_cast<std::uint8_t>(v + 30);
    qn::GreyPicture noisy = flat(100);
    for (std::size_t i = 0; i < noisy.size(); ++i)
        noisy[i] = static_cast<std::uint8_t>(100 + (i % 2 ? 4 : -4));
    EXPECT_DOUBLE_EQ(qn::changedShare(flat(100), box), 0.1);
    EXPECT_DOUBLE_EQ(qn::changedShare(box, brighter), 0.0);
    EXPECT_DOUBLE_EQ(qn::changedShare(flat(100), noisy), 0.0);
    EXPECT_DOUBLE_EQ(qn::changedShare(flat(100), flat(100, 10)), 0.0) << "samples of other sizes";
}

qn::GreyPicture boxAt(std::size_t first)
{
    qn::GreyPicture g = flat(100);
    for (std::size_t i = first; i < first + 40; ++i)
        g[i] = 200;
    return g;
}

TEST(MotionParts, detector_dropsFlickers_mergesRunsUnderASecondApart)
{
    std::vector<qn::MotionHit> hits;
    qn::MotionDetector d(0.05, 0, -1, [&](const qn::MotionHit& h) { hits.push_back(h); });
    double t = 0;
    auto feed = [&](const qn::GreyPicture& g, int samples) {
        for (int i = 0; i < samples; ++i, t += 0.2)
            d.add(t, g);
    };
    feed(flat(100), 10);
    feed(boxAt(0), 1);  // one picture, and its after-image a memory later: moving, but never twice in a row
    feed(flat(100), 15);
    EXPECT_TRUE(hits.empty());

    const double appear = t;
    feed(boxAt(0), 7);    // moves for a memory, then stands
    feed(boxAt(100), 10);  // moves on 0.6 s after the run ended: the same hit
    const double stands = t;
    feed(boxAt(100), 10);
    feed(boxAt(300), 3);  // moves again 1.2 s after, up to the end: a hit of its own
    d.finish();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(hits[0].from, appear - 0.2, 1e-6);
    EXPECT_NEAR(hits[0].to, appear + 1.2, 1e-6) << "the reference of the last moving sample";
    EXPECT_NEAR(hits[0].peak, 0.2, 1e-9) << "the box left one place and took another";
    EXPECT_NEAR(hits[1].from, stands + 1.8, 1e-6);
    EXPECT_NEAR(hits[1].to, t - 0.2, 1e-6) << "still changing where the samples end";
}

// A box that appears and stays: its change is seen for a memory, then the samples are still up
// to the end. The hit ends where the box appeared, not where its after-image was last seen.
TEST(MotionParts, detector_endsALastHitThatWentStill_whereItsChangeBegan)
{
    std::vector<qn::MotionHit> hits;
    qn::MotionDetector d(0.05, 0, -1, [&](const qn::MotionHit& h) { hits.push_back(h); });
    double t = 0;
    for (int i = 0; i < 10; ++i, t += 0.2)
        d.add(t, flat(100));
    const double appear = t;
    for (int i = 0; i < 9; ++i, t += 0.2)  // the samples end less than a second after the last moving one
        d.add(t, boxAt(0));
    d.finish();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].from, appear - 0.2, 1e-6);
    EXPECT_NEAR(hits[0].to, appear, 1e-6);
}

} // namespace

// The motion search worker: results reach the UI thread in order, a new search replaces the
// one running, and a cancelled search says so and sends nothing after.
#include "playback/MotionSearch.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The path is built from an environment variable that must name the build directory; without it
// the path starts at /media and the searches find no recording to open.
QByteArray Clip()
{
    return qEnvironmentVariable("ORVANE_BUILD_DIR").toUtf8() + "/media/motion_k2.264";
}

// The region of the recording where two things move (tests/support/make_test_media.cpp).
const QRect kRegion(20, 40, 150, 150);

// Keeps what a search sends, for checking afterwards. The lambdas capture this, so a Recorder must
// stay where it was built, and it is made before Start so that no signal is missed.
struct Recorder {
    explicit Recorder(MotionSearch& search)
    {
        // No context object is given, so the lambdas run in whichever thread emits; the vectors
        // have no lock and rely on the search emitting on the UI thread.
        QObject::connect(&search, &MotionSearch::Hit, [this](double from, double, double, const QImage& picture) {
            hits.push_back(from);
            pictures.push_back(picture);
        });
        QObject::connect(&search, &MotionSearch::Progress, [this](double f) { progress.push_back(f); });
        QObject::connect(&search, &MotionSearch::Finished, [this](bool ok, bool cancelled) {
            ++finished;
            lastOk = ok;
            lastCancelled = cancelled;
        });
    }
    std::vector<double> hits;
    std::vector<QImage> pictures;
    std::vector<double> progress;
    int finished = 0;
    bool lastOk = false;
    bool lastCancelled = false;
};

TEST(MotionSearchWorker, restart_replacesTheRunningSearch_andItsResultsArriveInOrder)
{
    MotionSearch search;
    Recorder r(search);
    search.Start(Clip(), QRect(0, 0, 300, 240), 0.01);
    search.Start(Clip(), kRegion, 0.01);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.finished > 0; }, 30000));
    // The wait ends at the first Finished. One more round of events lets a late signal of the
    // replaced search arrive before the counts are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(r.finished, 1);
    EXPECT_TRUE(r.lastOk);
    EXPECT_FALSE(r.lastCancelled);
    ASSERT_EQ(r.hits.size(), 2u) << "hits of the replaced search came through";
    EXPECT_LT(r.hits[0], r.hits[1]);
    // The picture sent with a hit is half the region's size each way: 150 x 150 becomes 75 x 75.
    EXPECT_EQ(r.pictures[0].size(), QSize(75, 75));
    EXPECT_FALSE(search.Running());
    ASSERT_FALSE(r.progress.empty());
    EXPECT_DOUBLE_EQ(r.progress.back(), 1.0);
}

TEST(MotionSearchWorker, cancel_endsAtOnce_andNothingComesAfter)
{
    MotionSearch search;
    Recorder r(search);
    search.Start(Clip(), kRegion, 0.01);
    search.Cancel();
    // No events are processed between Start and here, so Cancel itself must report the end before
    // it returns.
    EXPECT_EQ(r.finished, 1);
    EXPECT_TRUE(r.lastCancelled);
    EXPECT_FALSE(search.Running());
    // Compared with a later count, not with zero: the rule is only that nothing is added after
    // Cancel.
    const std::size_t hits = r.hits.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(r.hits.size(), hits);
    EXPECT_EQ(r.finished, 1);
}

TEST(MotionSearchWorker, fileThatDoesNotOpen_endsAsFailed)
{
    MotionSearch search;
    Recorder r(search);
    search.Start("/nonexistent.264", kRegion, 0.01);
    // Start does not report the failure to its caller; it comes through Finished, with ok false
    // and no hits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.finished > 0; }, 10000));
    EXPECT_FALSE(r.lastOk);
    EXPECT_TRUE(r.hits.empty());
}

} // namespace

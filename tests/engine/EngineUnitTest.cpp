// The engine's value classes and stages without threads: the clock, the speed cycles,
// Annex-B peeking, the recorder's wall clock, zoom geometry and zoomed scaling, the stage
// queue, sound decoding and the sound device's mixing, outputs written whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/play/src/audio.h"
#include "engine/play/src/clock.h"
#include "engine/play/src/decoder_stage.h"
#include "engine/play/src/queue.h"
#include "engine/play/src/scaler.h"
#include "engine/play/src/wakeup.h"
#include "engine/play/src/zoom.h"
#include "media/annexb.h"
#include "media/decoder.h"
#include "media/output_file.h"
#include "media/picture.h"
#include "media/wallclock.h"
#include "qnplayer.h"
#include "qntesting.h"

namespace {

TEST(Clock, runsAtItsRateOnlyWhileResumed)
{
    qn::Clock c;
    c.set(5.0, 100.0);
    EXPECT_DOUBLE_EQ(c.get(101.0), 5.0);  // starts paused
    c.resume(101.0);
    EXPECT_DOUBLE_EQ(c.get(102.0), 6.0);
    c.setRate(4.0, 102.0);
    EXPECT_DOUBLE_EQ(c.get(102.5), 8.0);
    c.pause(102.5);
    EXPECT_DOUBLE_EQ(c.get(200.0), 8.0);
    c.resume(200.0);
    EXPECT_DOUBLE_EQ(c.get(200.25), 9.0);
}

TEST(Clock, timeOfMediaTime_followsRate_andIsInfiniteWhilePaused)
{
    qn::Clock c;
    c.set(0.0, 10.0);
    EXPECT_TRUE(std::isinf(c.timeOf(1.0, 10.0)));
    c.resume(10.0);
    c.setRate(0.25, 10.0);
    EXPECT_DOUBLE_EQ(c.timeOf(1.0, 10.0), 14.0);
    c.setRate(16.0, 10.0);
    EXPECT_DOUBLE_EQ(c.timeOf(2.0, 10.0), 10.125);
}

TEST(Clock, syncTo_ignoresJitter_butFollowsDrift)
{
    qn::Clock c;
    c.set(0.0, 0.0);
    c.resume(0.0);
    EXPECT_FALSE(c.syncTo(1.02, 1.0, 0.04));
    EXPECT_DOUBLE_EQ(c.get(1.0), 1.0);
    EXPECT_TRUE(c.syncTo(1.2, 1.0, 0.04));
    EXPECT_DOUBLE_EQ(c.get(2.0), 2.2);
}

struct SpeedCase {
    const char* presses;  // s = slow, f = fast
    int step;
    double rate;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << "presses \"" << c.presses << "\""; }

class SpeedStepsTest : public testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedStepsTest, cyclesLikeTheButtons)
{
    qn::SpeedSteps s;
    for (const char* p = GetParam().presses; *p; ++p)
        *p == 's' ? s.slow() : s.fast();
    EXPECT_EQ(s.step(), GetParam().step);
    EXPECT_DOUBLE_EQ(s.rate(), GetParam().rate);
}

INSTANTIATE_TEST_SUITE_P(Cycles, SpeedStepsTest,
                         testing::Values(SpeedCase{"", 0, 1.0}, SpeedCase{"f", 1, 2.0}, SpeedCase{"ffff", 4, 16.0},
                                         SpeedCase{"fffff", 1, 2.0}, SpeedCase{"s", -1, 0.5},
                                         SpeedCase{"ssss", -4, 1.0 / 16}, SpeedCase{"sssss", -1, 0.5},
                                         SpeedCase{"ssf", 1, 2.0}, SpeedCase{"fffs", -1, 0.5}));

TEST(AnnexB, findStartCode_findsThreeAndFourByteCodes)
{
    std::vector<std::uint8_t> d = {0xff, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x68, 0, 0};
    EXPECT_EQ(qn::annexb::findStartCode(d.data(), d.size(), 0), 1u);
    EXPECT_EQ(qn::annexb::findStartCode(d.data(), d.size(), 4), 6u);
    EXPECT_EQ(qn::annexb::findStartCode(d.data(), d.size(), 7), d.size());
}

TEST(AnnexB, inspect_tellsVendorHeadersPictureStartsAndIntraSlices)
{
    const std::uint8_t vendor[] = {0xfc, 0x02};
    EXPECT_FALSE(qn::annexb::inspect(vendor, sizeof vendor).valid);
    const std::uint8_t idr[] = {0x65, 0x88};  // first_mb 0, slice_type 7 (I)
    auto f = qn::annexb::inspect(idr, sizeof idr);
    EXPECT_TRUE(f.valid && f.firstSlice && f.intraSlice);
    EXPECT_EQ(f.type, 5);
    const std::uint8_t pSlice[] = {0x41, 0x9a};  // first_mb 0, slice_type 5 (P)
    f = qn::annexb::inspect(pSlice, sizeof pSlice);
    EXPECT_TRUE(f.firstSlice);
    EXPECT_FALSE(f.intraSlice);
    const std::uint8_t second[] = {0x41, 0x40};  // first_mb 1
    EXPECT_FALSE(qn::annexb::inspect(second, sizeof second).firstSlice);
}

TEST(AnnexB, vendorSoundUnits_areRecognisedWithTheirLength)
{
    const std::uint8_t sound[] = {0xfa, 0x0e, 0x02, 0xa0, 0x00, 0xd5, 0x55};
    EXPECT_EQ(qn::annexb::vendorSoundLength(sound, sizeof sound), 160u);
    const std::uint8_t frameHeader[] = {0xfd, 0x7d, 0x00, 0x00, 0x00};
    EXPECT_EQ(qn::annexb::vendorSoundLength(frameHeader, sizeof frameHeader), 0u);
    const std::uint8_t withSound[] = {0, 0, 1, 0xfc, 2, 0, 0, 1, 0xfa, 0x0e, 2, 0xa0, 0, 0xd5};
    EXPECT_TRUE(qn::annexb::hasVendorSound(withSound, sizeof withSound));
    EXPECT_FALSE(qn::annexb::hasVendorSound(withSound, 8));
}

std::int64_t civilMs(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0)
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(sys_days{year{y} / mo / d}.time_since_epoch() + hours{h} + minutes{mi} +
                                       seconds{s} + milliseconds{ms}).count();
}

TEST(AnnexB, vendorPictureHeaders_giveKeyframesAndTheirTime)
{
    // The first header of a recorder export: 2020-08-06 09:26:34 packed into 0x520c96a2.
    const std::uint8_t key[] = {0xfc, 0x02, 0x4d, 0x50, 0x2d, 0xa2, 0x96, 0x0c, 0x52, 0x93, 0x0f};
    qn::annexb::VendorPicture v;
    ASSERT_TRUE(qn::annexb::vendorPicture(key, sizeof key, v));
    EXPECT_TRUE(v.key && v.timed);
    EXPECT_EQ(v.ms, civilMs(2020, 8, 6, 9, 26, 34));
    EXPECT_TRUE(qn::annexb::vendorPicture(key, 5, v));  // cut short: a keyframe without time
    EXPECT_TRUE(v.key && !v.timed);
    const std::uint8_t noMonth[] = {0xfc, 0x02, 0x4d, 0x50, 0x2d, 0xa2, 0x96, 0x0c, 0x50};
    EXPECT_TRUE(qn::annexb::vendorPicture(noMonth, sizeof noMonth, v));
    EXPECT_FALSE(v.timed);
    const std::uint8_t other[] = {0xfd, 0x7d, 0x00, 0x00, 0x00};
    EXPECT_TRUE(qn::annexb::vendorPicture(other, sizeof other, v));
    EXPECT_FALSE(v.key || v.timed);
    const std::uint8_t sound[] = {0xfa, 0x0e, 0x02, 0xa0, 0x00};
    EXPECT_FALSE(qn::annexb::vendorPicture(sound, sizeof sound, v));
}

TEST(WallClock, readsContainerTimes_andWritesThemBack)
{
    struct Case {
        const char* text;
        bool ok;
        std::int64_t ms;
    } cases[] = {{"2021-03-04T05:06:07.000000Z", true, civilMs(2021, 3, 4, 5, 6, 7)},
                 {"2021-03-04 05:06:07", true, civilMs(2021, 3, 4, 5, 6, 7)},
                 {"1999-12-31T23:59:59.25Z", true, civilMs(1999, 12, 31, 23, 59, 59, 250)},
                 {"2021-02-29T00:00:00Z", false, 0},
                 {"2021-03-04T24:00:00Z", false, 0},
                 {"2021-03-04", false, 0},
                 {"", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t ms = -1;
        EXPECT_EQ(qn::wallclock::parse(c.text, ms), c.ok);
        if (c.ok) {
            EXPECT_EQ(ms, c.ms);
        }
    }
    EXPECT_EQ(qn::wallclock::format(civilMs(2020, 8, 6, 9, 26, 34, 40)), "2020-08-06T09:26:34.040000Z");
    std::int64_t back = 0;
    ASSERT_TRUE(qn::wallclock::parse(qn::wallclock::format(civilMs(2020, 8, 6, 9, 26, 34, 40)).c_str(), back));
    EXPECT_EQ(back, civilMs(2020, 8, 6, 9, 26, 34, 40));
}

TEST(AnnexB, findSps_skipsVendorHeadersAndImplausibleUnits)
{
    std::vector<std::uint8_t> d = {0, 0, 1, 0xfc, 0x67, 0x42, 0, 0, 1, 0x67, 0x07, 0, 0x1e, 0,
                                   0, 0, 1, 0x67, 0x4d, 0x00, 0x1f, 0x8d};
    EXPECT_EQ(qn::annexb::findSps(d.data(), d.size()), 13u);  // the 4-byte code of the Main SPS
    const std::uint8_t none[] = {0, 0, 1, 0x65, 0x88, 0x84, 0, 0};
    EXPECT_EQ(qn::annexb::findSps(none, sizeof none), sizeof none);
}

// The picture point under a target point, for a picture at rectangle r.
std::pair<double, double> pictureAt(const qn::ViewRect& r, double x, double y)
{
    return {(x - r.x) / r.w, (y - r.y) / r.h};
}

TEST(ZoomView, fitsThePictureWithBars)
{
    const qn::ViewRect wide = qn::ZoomView::fit(16.0 / 9, 4.0 / 3);  // bars above and below
    EXPECT_DOUBLE_EQ(wide.w, 1.0);
    EXPECT_DOUBLE_EQ(wide.h, 0.75);
    EXPECT_DOUBLE_EQ(wide.y, 0.125);
    const qn::ViewRect tall = qn::ZoomView::fit(4.0 / 3, 16.0 / 9);  // bars beside
    EXPECT_DOUBLE_EQ(tall.w, 0.75);
    EXPECT_DOUBLE_EQ(tall.x, 0.125);
    EXPECT_DOUBLE_EQ(tall.h, 1.0);
}

TEST(ZoomView, zoomKeepsThePointUnderTheCursor_untilAnEdgeStopsIt)
{
    struct Case {
        double x, y;         // the cursor, over the target
        int notches;         // wheel notches of 1.25 (negative: out)
        double zoom;
        bool pointKept;
    } cases[] = {{0.3, 0.6, 3, 1.953125, true}, {0.5, 0.5, 1, 1.25, true}, {0.95, 0.5, 20, 8.0, true},
                 {0.9, 0.14, 20, 8.0, true},  // just inside the picture's top edge
                 // Over the top bar: the picture's edge stops where it was.
                 {0.5, 0.05, 4, 2.44140625, false}, {0.0, 0.0, 5, 3.0517578125, false},
                 {0.3, 0.6, -2, 1.0, false}};
    const double picture = 16.0 / 9, target = 4.0 / 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " x" << c.notches);
        qn::ZoomView view;
        const auto before = pictureAt(view.rect(picture, target), c.x, c.y);
        double zoom = 1;
        for (int i = 0; i < std::abs(c.notches); ++i)
            zoom = view.zoomAt(c.x, c.y, c.notches > 0 ? 1.25 : 1 / 1.25, picture, target);
        EXPECT_DOUBLE_EQ(zoom, c.zoom);
        const qn::ViewRect r = view.rect(picture, target);
        const auto after = pictureAt(r, c.x, c.y);
        if (c.pointKept) {
            EXPECT_NEAR(after.first, before.first, 1e-9);
            EXPECT_NEAR(after.second, before.second, 1e-9);
        }
        // No edge of the picture further in than unzoomed: none across, the bars' height down.
        EXPECT_LE(r.x, 0.0);
        EXPECT_GE(r.x + r.w, 1.0);
        EXPECT_LE(r.y, 0.125 + 1e-12);
        EXPECT_GE(r.y + r.h, 0.875 - 1e-12);
    }
}

TEST(ZoomView, panMovesTheZoomedPicture_asFarAsItsEdges)
{
    qn::ZoomView view;
    EXPECT_FALSE(view.panBy(0.1, 0, 1.0, 1.0));  // not zoomed
    view.zoomAt(0.5, 0.5, 2, 1.0, 1.0);
    const qn::ViewRect start = view.rect(1.0, 1.0);
    EXPECT_DOUBLE_EQ(start.x, -0.5);
    EXPECT_TRUE(view.panBy(0.2, -0.1, 1.0, 1.0));
    EXPECT_DOUBLE_EQ(view.rect(1.0, 1.0).x, -0.3);
    EXPECT_DOUBLE_EQ(view.rect(1.0, 1.0).y, -0.6);
    EXPECT_TRUE(view.panBy(5, -5, 1.0, 1.0));
    EXPECT_DOUBLE_EQ(view.rect(1.0, 1.0).x, 0.0);   // its left edge at the target's
    EXPECT_DOUBLE_EQ(view.rect(1.0, 1.0).y, -1.0);  // its bottom edge at the target's
    view.zoomAt(0.5, 0.5, 0.1, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0);
    EXPECT_DOUBLE_EQ(view.rect(1.0, 1.0).x, 0.0);
    EXPECT_DOUBLE_EQ(view.rect(1.0, 1.0).w, 1.0);
}

// A 4:2:0 picture whose luma columns alternate dark and light: detail finer than a target
// pixel once the picture is scaled down.
qn::av::FramePtr stripes(int width, int height)
{
    qn::av::FramePtr f = qn::av::makeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f->data[0][y * f->linesize[0] + x] = x % 2 ? 235 : 60;
    for (int i = 1; i < 3; ++i)
        for (int y = 0; y < height / 2; ++y)
            std::fill_n(f->data[i] + y * f->linesize[i], width / 2, 128);
    return f;
}

// The largest difference between neighbouring pixels along the middle row.
int contrast(const std::uint8_t* bgra, int width, int height, int stride)
{
    int most = 0;
    const std::uint8_t* row = bgra + (height / 2) * stride;
    for (int x = 1; x < width; ++x)
        most = std::max(most, std::abs(row[x * 4 + 1] - row[(x - 1) * 4 + 1]));
    return most;
}

TEST(Scaler, zoomed_scalesTheVisiblePartFromTheSourcePixels)
{
    const qn::av::FramePtr picture = stripes(640, 360);
    qn::Scaler scaler;
    int stride = 0;
    // Shrunk, every source column counts: the stripes average to grey, at a whole ratio or
    // at a grid view's (a 1080p picture to 353 pixels).
    const qn::av::FramePtr large = stripes(1920, 1080);
    EXPECT_LT(contrast(scaler.scale(large.get(), 353, 218, stride), 353, 218, stride), 40);
    const std::uint8_t* whole = scaler.scale(picture.get(), 160, 90, stride);
    ASSERT_NE(whole, nullptr);
    EXPECT_LT(contrast(whole, 160, 90, stride), 40);  // four source columns to a target pixel
    qn::ZoomView view;
    view.zoomAt(0.5, 0.5, 8, 16.0 / 9, 16.0 / 9);
    const std::uint8_t* zoomed = scaler.scale(picture.get(), 160, 90, stride, view);
    ASSERT_NE(zoomed, nullptr);
    EXPECT_GT(contrast(zoomed, 160, 90, stride), 100);  // two target pixels to a column: the stripes show
    // Every pixel of the target is picture: no bar is left at 8x.
    for (int y : {0, 45, 89})
        for (int x : {0, 80, 159})
            EXPECT_GT(zoomed[y * stride + x * 4 + 1], 0) << x << "," << y;
}

TEST(Scaler, zoomed_keepsThePicturePointUnderTheCursor)
{
    // Luma rising by one step per column: a target pixel's level tells its source column.
    qn::av::FramePtr ramp = stripes(200, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ramp->data[0][y * ramp->linesize[0] + x] = static_cast<std::uint8_t>(16 + x);
    qn::Scaler scaler;
    int stride = 0;
    auto level = [&](const std::uint8_t* bgra, int x) { return bgra[45 * stride + x * 4 + 1]; };
    const int under = level(scaler.scale(ramp.get(), 200, 100, stride), 150);
    qn::ZoomView view;
    for (int i = 0; i < 6; ++i)
        view.zoomAt(0.75, 0.45, 1.25, 2.0, 2.0);
    const std::uint8_t* zoomed = scaler.scale(ramp.get(), 200, 100, stride, view);
    EXPECT_NEAR(level(zoomed, 150), under, 2);
    EXPECT_LT(level(zoomed, 149), level(zoomed, 151));
    EXPECT_LT(level(zoomed, 151) - level(zoomed, 149), 3);  // about a quarter of a column per pixel
}

// SPS units of real streams, and whether they tell the reorder depth (as FFmpeg's
// trace_headers reads them): their VUI carries it, or (x264's baseline) their picture order
// count is of type 2.
TEST(AnnexB, spsTellsReorderDepth_withTheVuisBitstreamRestrictionOrPictureOrderType2)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> sps;
        bool tells;
    } cases[] = {
        {"x264 baseline, picture order type 2, emulation prevention bytes",
         {0x67, 0x42, 0xc0, 0x0a, 0xda, 0x0a, 0x11, 0xf9, 0x70, 0x11, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03,
          0x00, 0x14, 0x0f, 0x12, 0x26, 0xa0},
         true},
        {"main, no VUI", {0x67, 0x4d, 0x40, 0x0d, 0xec, 0xa0, 0xb0, 0x4b, 0x20}, false},
        {"camera main, VUI without restriction",
         {0x67, 0x4d, 0x00, 0x1e, 0x96, 0x35, 0x41, 0x40, 0x7b, 0x4d, 0xc1, 0x40, 0x41, 0x40, 0x80},
         false},
        {"camera high, scaling matrices, HRD",
         {0x67, 0x64, 0x00, 0x32, 0xad, 0x84, 0x05, 0x45, 0x62, 0xb8, 0xac, 0x54, 0x74, 0x20, 0x2a, 0x2b, 0x15, 0xc5,
          0x62, 0xa3, 0xa1, 0x01, 0x51, 0x58, 0xae, 0x2b, 0x15, 0x1d, 0x08, 0x0a, 0x8a, 0xc5, 0x71, 0x58, 0xa8, 0xe8,
          0x40, 0x54, 0x56, 0x2b, 0x8a, 0xc5, 0x47, 0x42, 0x02, 0xa2, 0xb1, 0x5c, 0x56, 0x2a, 0x3a, 0x10, 0x24, 0x85,
          0x21, 0x39, 0x3c, 0x9f, 0x27, 0xe4, 0xfe, 0x4f, 0xc9, 0xf2, 0x79, 0xb9, 0xb3, 0x4d, 0x08, 0x12, 0x42, 0x90,
          0x9c, 0x9e, 0x4f, 0x93, 0xf2, 0x7f, 0x27, 0xe4, 0xf9, 0x3c, 0xdc, 0xd9, 0xa6, 0xb4, 0x01, 0x44, 0x07, 0x8d,
          0x2a, 0x40, 0x00, 0x00, 0x1e, 0x00, 0x00, 0x03, 0x02, 0xd0, 0x18, 0x10, 0x00, 0x1f, 0x40, 0x00, 0x00, 0x23,
          0x28, 0x1b, 0xde, 0xf8, 0x5e, 0x11, 0x08, 0xd4},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qn::annexb::spsTellsReorderDepth(c.sps.data(), c.sps.size()), c.tells);
        // Cut before its picture order, the same SPS cannot tell.
        EXPECT_FALSE(qn::annexb::spsTellsReorderDepth(c.sps.data(), 4));
    }
}

TEST(StageQueue, isFullByCountOrByBytes)
{
    qn::StageQueue<int> byCount(2, 1000);
    byCount.push(1, 1, 10);
    EXPECT_FALSE(byCount.full());
    byCount.push(2, 1, 10);
    EXPECT_TRUE(byCount.full());
    qn::StageQueue<int> byBytes(10, 100);
    byBytes.push(1, 1, 60);
    EXPECT_FALSE(byBytes.full());
    byBytes.push(2, 1, 40);
    EXPECT_TRUE(byBytes.full());
    ASSERT_NE(byBytes.front(1), nullptr);
    EXPECT_EQ(byBytes.take(), 1);
    EXPECT_FALSE(byBytes.full());  // the bytes of what was taken are free again
}

TEST(StageQueue, dropsOlderGenerationsAsTheyReachTheFront)
{
    qn::StageQueue<std::string> q(10, 1000);
    q.push("old a", 1, 300);
    q.push("old b", 1, 300);
    q.push("new", 2, 300);
    q.push("late old", 1, 300);  // pushed by a stage still working on the old generation
    ASSERT_NE(q.front(2), nullptr);
    EXPECT_EQ(*q.front(2), "new");
    EXPECT_EQ(q.size(), 2u);
    EXPECT_EQ(q.second(2), nullptr);  // the item behind is not of this generation
    EXPECT_EQ(q.take(), "new");
    EXPECT_EQ(q.front(2), nullptr);
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(q.full());
}

TEST(StageQueue, trimKeepsTheNewest_andClearEmpties)
{
    qn::StageQueue<int> q(10, 1000);
    for (int i = 0; i < 6; ++i)
        q.push(i, 1, 100);
    q.trim(2);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(*q.front(1), 4);
    EXPECT_EQ(*q.second(1), 5);
    q.push(6, 1, 800);
    EXPECT_TRUE(q.full());
    q.clear();
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(q.full());
}

TEST(LinkQueue, aJumpRefusesOlderWork_andWakesBothSides)
{
    qn::Wakeup producer, consumer;
    qn::LinkQueue<int> q(2, 1000, producer, consumer);
    const qn::Wakeup::Ticket forConsumer = consumer.ticket();
    ASSERT_TRUE(q.push(1, 1));
    consumer.wait(forConsumer);  // returns: the push woke the consumer
    const qn::Wakeup::Ticket forProducer = producer.ticket();
    q.clear(2);
    producer.wait(forProducer);
    EXPECT_FALSE(q.push(5, 1));  // a stage still on the old generation
    EXPECT_TRUE(q.push(6, 2));
    EXPECT_TRUE(q.push(7, 2));
    EXPECT_TRUE(q.full());
    // A caller behind the queue finds nothing and leaves the newer items alone.
    EXPECT_EQ(q.take(1), std::nullopt);
    EXPECT_EQ(q.peek(2, [](const int* a, const int* b) { return a && b ? *a * 10 + *b : -1; }), 67);
    const qn::Wakeup::Ticket forRoom = producer.ticket();
    EXPECT_EQ(q.take(2), 6);
    producer.wait(forRoom);
    EXPECT_FALSE(q.full());
}

TEST(Wakeup, aPokeAfterTheTicket_endsTheWaitWhenEverItComes)
{
    for (int i = 0; i < 200; ++i) {
        qn::Wakeup w;
        const qn::Wakeup::Ticket ticket = w.ticket();
        std::thread waiter([&] { w.wait(ticket); });  // a lost poke would hang here
        w.poke();
        waiter.join();
    }
    qn::Wakeup w;
    w.poke();
    const qn::Wakeup::Ticket ticket = w.ticket();
    w.poke();
    w.waitUntil(ticket, INFINITY);  // poked after the ticket: returns at once
}

// G.711 A-law as a recorder writes it: 8 kHz mono, timed in samples.
std::unique_ptr<qn::SoundStage> alawStage()
{
    qn::av::ParametersPtr par = qn::av::makeParameters();
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_ALAW;
    par->sample_rate = 8000;
    av_channel_layout_default(&par->ch_layout, 1);
    return qn::SoundStage::create(par.get(), {1, 8000});
}

qn::av::PacketPtr alawPacket(std::int64_t pts, int samples, std::uint8_t value)
{
    qn::av::PacketPtr pkt = qn::av::makePacket();
    EXPECT_EQ(av_new_packet(pkt.get(), samples), 0);
    std::fill(pkt->data, pkt->data + samples, value);
    pkt->pts = pts;
    return pkt;
}

TEST(SoundStage, decodesToTheDevicesFormat_withTheMediaTimeOfEachPacket)
{
    auto stage = alawStage();
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->streamFormat(), (qn::SoundFormat{8000, 1}));
    EXPECT_STREQ(stage->codecName(), "pcm_alaw");
    std::vector<qn::SoundChunk> chunks;
    stage->decode(alawPacket(0, 160, 0xd5).get(), {8000, 1}, chunks);
    stage->decode(alawPacket(160, 160, 0xd5).get(), {8000, 1}, chunks);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].data.size(), 320u);  // 160 samples of 16 bits
    EXPECT_DOUBLE_EQ(chunks[0].pts, 0.0);
    EXPECT_DOUBLE_EQ(chunks[1].pts, 0.02);
    // 0xd5 is A-law's smallest positive step: 8 in 16-bit samples.
    const auto* samples = reinterpret_cast<const std::int16_t*>(chunks[0].data.data());
    EXPECT_EQ(samples[0], 8);
    EXPECT_EQ(samples[159], 8);

    // A device of another format: resampled and spread over two channels, same times.
    chunks.clear();
    stage->restart();
    for (int i = 0; i < 10; ++i)
        stage->decode(alawPacket(8000 + 160 * i, 160, 0xd5).get(), {48000, 2}, chunks);
    ASSERT_FALSE(chunks.empty());
    EXPECT_DOUBLE_EQ(chunks[0].pts, 1.0);
    std::size_t bytes = 0;
    for (const auto& c : chunks) {
        EXPECT_EQ(c.data.size() % 4, 0u);
        bytes += c.data.size();
    }
    EXPECT_NEAR(static_cast<double>(bytes), 0.2 * 48000 * 4, 48 * 4 * 2);  // 0.2 s, less the converter's delay
}

TEST(SoundStage, isNull_forStreamsWithoutADecoder)
{
    qn::av::ParametersPtr par = qn::av::makeParameters();
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_NONE;
    EXPECT_FALSE(qn::SoundStage::create(par.get(), {1, 8000}));
    EXPECT_FALSE(qn::SoundStage::create(nullptr, {1, 8000}));
}

std::atomic<double> g_now{100.0};
double testNow() { return g_now.load(); }

// The device's mixing, called as SDL's callback would, without a device and on a test clock.
class SoundMixing : public testing::Test {
protected:
    void SetUp() override { qn::setTestClock(testNow); }
    void TearDown() override { qn::setTestClock(nullptr); }

    // A chunk of 0.1 s of one 16-bit value at 8 kHz mono.
    static qn::SoundChunk chunk(double pts, std::int16_t value)
    {
        qn::SoundChunk c;
        c.pts = pts;
        c.data.resize(1600);
        for (std::size_t i = 0; i < 800; ++i)
            reinterpret_cast<std::int16_t*>(c.data.data())[i] = value;
        return c;
    }
    std::vector<std::int16_t> fill(int samples)
    {
        std::vector<std::int16_t> out(static_cast<std::size_t>(samples), -1);
        output.fill(reinterpret_cast<std::uint8_t*>(out.data()), samples * 2);
        return out;
    }

    int woken = 0;
    qn::AudioOutput output{{8000, 1}, [this] { ++woken; }};
};

TEST_F(SoundMixing, playsWhatIsDueAtTheVolume_andWakesTheStage)
{
    std::vector<qn::SoundChunk> chunks{chunk(0.0, 1000), chunk(0.1, 2000)};
    output.queue(chunks);
    EXPECT_TRUE(chunks.empty());
    output.setVolume(65535 / 2);
    output.follow(0.0, g_now);
    std::vector<std::int16_t> out = fill(80);
    EXPECT_EQ(out.front(), 499);
    EXPECT_EQ(out.back(), 499);
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(output.room());
    output.setVolume(0);
    EXPECT_EQ(fill(80).front(), 0);
}

TEST_F(SoundMixing, silence_whilePausedOrBeforeThePicturesTimeIsKnown)
{
    std::vector<qn::SoundChunk> chunks{chunk(0.0, 1000)};
    output.queue(chunks);
    EXPECT_EQ(fill(80).front(), 0);  // no picture clock yet
    output.follow(0.0, g_now);
    output.setPaused(true);
    EXPECT_EQ(fill(80).front(), 0);
    output.setPaused(false);
    output.follow(0.0, g_now);
    EXPECT_EQ(fill(80).front(), 1000 * 32767 / 65535);
}

TEST_F(SoundMixing, soundOutOfStepWithThePicture_isDroppedOrWaits)
{
    std::vector<qn::SoundChunk> chunks{chunk(0.0, 1000), chunk(0.5, 3000), chunk(0.6, 4000)};
    output.queue(chunks);
    output.setVolume(65535);
    output.follow(0.55, g_now);  // the picture is at 0.55 s: the first chunk is past
    EXPECT_EQ(fill(8).front(), 3000);
    output.dropQueued();
    chunks = {chunk(2.0, 5000)};
    output.queue(chunks);
    output.follow(1.0, g_now);  // a second ahead of the picture: it waits
    EXPECT_EQ(fill(8).front(), 0);
    g_now = g_now + 1.0;
    EXPECT_EQ(fill(8).front(), 5000);
}

// The video stage driven as the player's decoder thread drives it, but by hand: the first
// picture comes out of the first packet, every picture comes out once, and the backlog of
// kept packets puts no more than two pictures out at a time before the end.
void playThroughStage(const std::string& path, long long pictures)
{
    SCOPED_TRACE(path);
    qn::ReadGuard guard;
    std::unique_ptr<qn::Source> source = qn::openSource(path.c_str(), guard);
    ASSERT_TRUE(source);
    qn::VideoStage stage;
    ASSERT_TRUE(stage.open(*source, 2, true));  // frame-threaded, as a playing port decodes
    std::vector<qn::av::FramePtr> out;
    std::set<std::int64_t> tags;
    std::int64_t tag = 0;
    bool ended = false;
    auto take = [&] {
        if (!ended) {  // the end drains what the decoder still holds
            EXPECT_LE(out.size(), 2u);
        }
        for (const auto& f : out)
            EXPECT_TRUE(tags.insert(f->reordered_opaque).second) << "picture of packet " << f->reordered_opaque << " twice";
        out.clear();
    };
    qn::SourcePacket sp;
    while (!ended && source->read(sp)) {
        if (sp.audio)
            continue;
        ended = stage.decode(sp.pkt.get(), ++tag, out);
        if (tag == 1) {
            EXPECT_EQ(out.size(), 1u) << "the first picture comes at once";
        }
        take();
        while (stage.backlog() && !ended) {
            ended = stage.catchUp(out);
            take();
        }
    }
    if (!ended)
        ended = stage.decode(nullptr, ++tag, out);
    take();
    while (!ended && stage.backlog()) {
        ended = stage.catchUp(out);
        take();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(static_cast<long long>(tags.size()), pictures);
}

TEST(VideoStage, givesTheFirstPictureAtOnce_andEveryPictureOnce)
{
    const char* dir = std::getenv("ORVANE_BUILD_DIR");
    playThroughStage(std::string(dir ? dir : "build") + "/media/rate10.264", 30);
    const std::string bframes = "../shared/testdata/conformance/bframes_cabac_novui.264";
    if (std::filesystem::exists(bframes))
        playThroughStage(bframes, 50);  // reorder depth learned by the probe, then replayed
}

} // namespace

// A port's frame threads: the cores for one port (up to eight), a share each for several,
// never one alone.
TEST(DecoderThreads, shareTheCoresAmongThePortsDecoding)
{
    struct Case {
        int stages, cores, threads;
    };
    for (const Case& c : {Case{1, 6, 6}, Case{1, 15, 8}, Case{4, 15, 3}, Case{9, 15, 2}, Case{18, 15, 2},
                          Case{1, 64, 8}, Case{1, 1, 2}, Case{0, 8, 8}}) {
        SCOPED_TRACE(testing::Message() << c.stages << " ports on " << c.cores << " cores");
        EXPECT_EQ(qn::DecoderStage::threadsFor(c.stages, c.cores), c.threads);
    }
}

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> hiddenIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.')
            names.push_back(entry.path().filename().string());
    return names;
}

std::string g_folder;  // where the writer started from a step hook writes

// Another writer of the same name, starting at the moment this one's temporary file is made
// (when it cleans what dead writers left), takes nothing of this one's: both end whole.
TEST(OutputFile, writerStartingBesideAnother_leavesItsTemporaryAlone)
{
    g_folder = testing::TempDir() + "qn_output_race/";
    fs::remove_all(g_folder);
    fs::create_directories(g_folder);
    qn::setOutputStepHook([](const char* step) {
        static bool inside = false;
        if (inside || std::string(step) != "temp")
            return;
        inside = true;
        qn::OutputFile other;
        std::string error;
        EXPECT_TRUE(other.create(g_folder + "race.bin", {}, error) && other.write("B", 1) && other.commit(true, error))
            << error;
    });
    qn::OutputFile file;
    std::string error;
    EXPECT_TRUE(file.create(g_folder + "race.bin", {}, error) && file.write("A", 1) && file.commit(true, error)) << error;
    qn::setOutputStepHook(nullptr);
    EXPECT_EQ(readAll(g_folder + "race.bin"), "A");
    EXPECT_TRUE(hiddenIn(g_folder).empty());
    fs::remove_all(g_folder);
}

// A folder made by several writes: what a failure or a kill left half made goes (by the
// writer itself, or by the next write into the folder), the user's files and a finished
// folder's stay.
TEST(FolderTransaction, halfMadeFolder_isTakenOut_andNothingElse)
{
    const std::string folder = testing::TempDir() + "qn_folder_tx/";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder + "user.txt") << "the user's";
    auto make = [&](const std::vector<std::string>& names, bool commit) {
        qn::FolderTransaction tx;
        std::string error;
        ASSERT_TRUE(tx.begin(folder, error)) << error;
        for (const std::string& name : names) {
            std::ofstream(folder + name) << name;
            ASSERT_TRUE(tx.add(folder + name, error)) << error;
        }
        if (commit)
            tx.commit();
    };
    fs::create_directories(folder + "case");
    make({"a.mkv", "case/report.pdf"}, false);
    EXPECT_FALSE(fs::exists(folder + "a.mkv"));
    EXPECT_FALSE(fs::exists(folder + "case/report.pdf"));

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        qn::setOutputStepHook([](const char* step) {
            static int added = 0;
            if (std::string(step) == "added" && ++added == 2)
                _exit(9);
        });
        make({"a.mkv", "b.mkv", "c.mkv"}, true);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9);
    EXPECT_TRUE(fs::exists(folder + "b.mkv")) << "the kill left its half";
    qn::recoverAbandonedWrites(folder);
    EXPECT_FALSE(fs::exists(folder + "a.mkv"));
    EXPECT_FALSE(fs::exists(folder + "b.mkv"));
    EXPECT_EQ(readAll(folder + "user.txt"), "the user's");
    EXPECT_TRUE(hiddenIn(folder).empty());

    make({"a.mkv"}, true);
    qn::recoverAbandonedWrites(folder);
    EXPECT_EQ(readAll(folder + "a.mkv"), "a.mkv");
    fs::remove_all(folder);
}

} // namespace

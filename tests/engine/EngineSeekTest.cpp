// Seeks land on the picture asked for. The made clips carry each picture's number in their
// pixels (16 columns, one bit each), so the picture on screen says where a seek landed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "EngineMedia.h"
#include "NumberedClip.h"
#include "PortWait.h"
#include "qnplay.h"
#include "qnplaytime.h"
#include "qnplay_target.h"
#include "qnplayer.h"
#include "qntesting.h"

namespace {

const std::string kData = "../shared/testdata/";
constexpr int kPort = 101;
constexpr int kOther = 102;  // a second channel, in step with the first

std::atomic<double> g_now{500.0};
double testNow() { return g_now.load(); }

qn::PortStats stats(int port = kPort) { return portStatsOf(port); }

// The number the picture on screen carries; -1 when none is shown.
long shownNumber(int port = kPort)
{
    long number = -1;
    qn::shownPicture(port, [&](const qn::Picture& p) {
        const std::uint8_t* row = p.plane[0] + static_cast<std::ptrdiff_t>(p.height / 2) * p.stride[0];
        number = orvane::testing::numberInRow(row, p.width);
    });
    return number;
}

// The picture whose time on screen holds `seconds`.
long pictureAt(double seconds, double fps) { return static_cast<long>(std::floor(seconds * fps + 1e-6)); }

class SeekTest : public ::testing::Test {
protected:
    void SetUp() override { qn::setTestClock(testNow); }
    void TearDown() override
    {
        for (int port : {kPort, kOther}) {
            QN_PLAY_Stop(port);
            QN_PLAY_CloseFile(port);
        }
        qn::detachTarget(&m_target);
        qn::setTestClock(nullptr);
    }
    bool open(const std::string& path, int port = kPort)
    {
        if (QN_PLAY_OpenFile(port, path.c_str()) <= 0 || QN_PLAY_Play(port, qn::toWindow(&m_target)) <= 0)
            return false;
        // The first picture on screen first: a seek must not be told apart from it by count.
        return eventually([port] { return stats(port).presented > 0; });
    }
    // Paused, then moved by `seek`: the picture that comes on screen.
    long pausedAfter(const std::function<void()>& seek)
    {
        QN_PLAY_Pause(kPort);
        const std::uint64_t before = stats().presented;
        seek();
        if (!eventually([&] { const qn::PortStats s = stats(); return !s.stepping && s.presented > before; }))
            return -2;
        return shownNumber();
    }

    NullTarget m_target;
};

struct Clip {
    const char* name;
    double fps;
    double seconds;
};

// Times all over each clip, also backwards, just before and after keyframes and near both
// ends, paused.
TEST_F(SeekTest, seekTo_showsThePictureOfThatTime_paused)
{
    const Clip clips[] = {{"numbered2.264", 25, 20}, {"numbered10.264", 12, 30}, {"numbered.mp4", 25, 20}};
    const double times[] = {6.6, 0.0, 19.96, 1.99, 2.0, 2.01, 15.3, 9.95, 10.0, 0.04, 12.5, 3.3};
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(media(c.name)));
        for (double t : times) {
            if (t >= c.seconds)
                continue;
            SCOPED_TRACE(t);
            EXPECT_EQ(pausedAfter([&] { qn::seekTo(kPort, t); }), pictureAt(t, c.fps));
        }
        TearDown();
        SetUp();
    }
}

// While playing, the first picture after the seek is the one of that time, and the clock
// goes on from it.
TEST_F(SeekTest, seekTo_whilePlaying_startsFromThatPicture)
{
    ASSERT_TRUE(open(media("numbered10.264")));
    for (double t : {17.5, 4.25, 29.0}) {
        SCOPED_TRACE(t);
        const std::uint64_t before = stats().presented;
        ASSERT_TRUE(qn::seekTo(kPort, t));
        ASSERT_TRUE(eventually([&] { return stats().presented > before; }));
        EXPECT_EQ(shownNumber(), pictureAt(t, 12));
        EXPECT_NEAR(stats().lastPts, pictureAt(t, 12) / 12.0, 1e-3);
    }
}

// Where a relative seek starts: the target of a seek still on its way (also of two asked at
// once), then the time of the picture it showed; on a raw stream and a container.
TEST_F(SeekTest, playTime_isTheSeekOnItsWay_thenThePictureShown)
{
    for (const char* name : {"numbered2.264", "numbered.mp4"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(open(media(name)));
        double t = -1;
        EXPECT_EQ(pausedAfter([&] {
                      qn::seekTo(kPort, 4.0);
                      ASSERT_TRUE(qn::playTime(kPort, t));
                      EXPECT_DOUBLE_EQ(t, 4.0);
                      qn::seekTo(kPort, t + 5);
                      ASSERT_TRUE(qn::playTime(kPort, t));
                      EXPECT_DOUBLE_EQ(t, 9.0);
                  }),
                  225);
        ASSERT_TRUE(qn::playTime(kPort, t));
        EXPECT_NEAR(t, 9.0, 1e-6) << "the picture shown";
        // A seek between two pictures lands on the one before; the time is that picture's.
        EXPECT_EQ(pausedAfter([&] { qn::seekTo(kPort, 3.33); }), 83);
        ASSERT_TRUE(qn::playTime(kPort, t));
        EXPECT_NEAR(t, 83 / 25.0, 1e-6);
        TearDown();
        SetUp();
    }
    double t = 0;
    EXPECT_FALSE(qn::playTime(kPort, t)) << "not open";
}

// A fraction of a container is a fraction of its duration; of a raw stream, of its bytes:
// the picture is the one at that byte, never the next keyframe, and the position and media
// time reported afterwards are that picture's.
TEST_F(SeekTest, setPlayPos_landsAtTheFraction_notOnAKeyframe)
{
    ASSERT_TRUE(open(media("numbered.mp4")));
    for (double f : {0.51, 0.33, 0.9}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(pausedAfter([&] { QN_PLAY_SetPlayPos(kPort, static_cast<float>(f)); }),
                  pictureAt(f * qn::durationSeconds(kPort), 25));
    }
    TearDown();
    SetUp();
    ASSERT_TRUE(open(media("numbered10.264")));
    ASSERT_TRUE(eventually([] { return !qn::durationCounting(kPort); }));
    long last = -1;
    for (double f : {0.05, 0.2, 0.5, 0.9}) {
        SCOPED_TRACE(f);
        const long n = pausedAfter([&] { QN_PLAY_SetPlayPos(kPort, static_cast<float>(f)); });
        EXPECT_GT(n, last);
        EXPECT_NE(n % 120, 0) << "a keyframe";
        EXPECT_NEAR(QN_PLAY_GetPlayPos(kPort), f, 0.02);
        EXPECT_NEAR(stats().lastPts, n / 12.0, 1e-6) << "timed as the picture it is, past what time seeks scanned";
        last = n;
    }
}

// Streams whose later I pictures are not IDR, field-coded and MBAFF streams: each seeks to
// the quarters and shows a picture there, paused and playing.
TEST_F(SeekTest, everyConformanceStream_showsAPictureAtTheQuarters)
{
    if (!std::filesystem::exists(kData + "conformance"))
        GTEST_SKIP() << kData << " is missing";
    for (const auto& entry : std::filesystem::directory_iterator(kData + "conformance")) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().string());
        ASSERT_TRUE(open(entry.path().string()));
        for (double f : {0.25, 0.5, 0.75}) {
            SCOPED_TRACE(f);
            EXPECT_NE(pausedAfter([&] { QN_PLAY_SetPlayPos(kPort, static_cast<float>(f)); }), -2);
            QN_PLAY_Play(kPort, qn::toWindow(&m_target));
            const std::uint64_t before = stats().presented;
            QN_PLAY_SetPlayPos(kPort, static_cast<float>(f));
            EXPECT_TRUE(eventually([&] { return stats().presented > before; }));
            EXPECT_FALSE(stats().ended);
        }
        TearDown();
        SetUp();
    }
}

// A picture coded as two fields is one picture: a stream of them lasts as long as its
// pictures, and a seek near its end shows a picture there.
TEST_F(SeekTest, fieldCodedStreams_lastAsLongAsTheirPictures)
{
    if (!std::filesystem::exists(kData + "conformance"))
        GTEST_SKIP() << kData << " is missing";
    const std::pair<const char*, int> streams[] = {{"CAPA1_TOSHIBA_B.264", 90}, {"CVFI1_SVA_C.264", 7}};
    for (const auto& [name, pictures] : streams) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(open(kData + "conformance/" + name));
        qn::StreamInfo info;
        ASSERT_TRUE(qn::streamInfo(kPort, info));
        const double duration = pictures / info.fps;
        EXPECT_NEAR(qn::durationSeconds(kPort), duration, 1e-6);
        EXPECT_NE(pausedAfter([&] { qn::seekTo(kPort, duration - 1.5 / info.fps); }), -2);
        EXPECT_NEAR(stats().lastPts, duration - 2 / info.fps, 1e-6);
        TearDown();
        SetUp();
    }
}

// Two channels of other rates follow one clock at their own offsets: each shows the picture
// of the clock's time, also after a pause, at another rate, and after the clock ran ahead of
// what it had decoded (it skips to keyframes to catch up rather than lag behind).
TEST_F(SeekTest, portsFollowingOneClock_showThePictureOfItsTime)
{
    struct Channel {
        int port;
        const char* name;
        double fps;
        double offset;  // the clock's time of the channel's media time 0
    };
    const Channel channels[] = {{kPort, "numbered2.264", 25, 1000 - 3.0}, {kOther, "numbered10.264", 12, 1000 - 10.5}};
    auto clock = std::make_shared<qn::GroupClock>();
    clock->set(1000);
    for (const Channel& c : channels) {
        ASSERT_TRUE(open(media(c.name), c.port));
        ASSERT_TRUE(qn::followClock(c.port, clock, c.offset));
        QN_PLAY_Pause(c.port);
        ASSERT_TRUE(qn::seekTo(c.port, clock->now() - c.offset));
    }
    const auto inStep = [&] {
        for (const Channel& c : channels) {
            // A picture within half a millisecond of its time is shown already.
            const long want = pictureAt(clock->now() - c.offset + 0.0005, c.fps);
            if (!eventually([&] { return shownNumber(c.port) == want; }, 10)) {
                ADD_FAILURE() << c.name << " shows " << shownNumber(c.port) << ", not " << want << " at "
                              << clock->now();
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(inStep());

    clock->play();
    for (const Channel& c : channels)
        QN_PLAY_Play(c.port, qn::toWindow(&m_target));
    for (int i = 0; i < 30; ++i) {
        g_now = g_now + 0.037;
        ASSERT_TRUE(inStep()) << "playing, step " << i;
    }
    clock->pause();
    g_now = g_now + 1.0;  // held: the clock does not move
    ASSERT_TRUE(inStep());
    clock->play();
    clock->setRate(2);
    g_now = g_now + 0.5;
    ASSERT_TRUE(inStep());
    clock->setRate(1);

    const std::uint64_t dropped = stats(kPort).dropped;
    g_now = g_now + 5.0;
    ASSERT_TRUE(inStep()) << "after the clock ran ahead";
    EXPECT_GT(stats(kPort).dropped, dropped);
    EXPECT_TRUE(stats(kPort).behind);
    g_now = g_now + 0.1;  // on time again from the next picture
    ASSERT_TRUE(inStep());
    EXPECT_TRUE(eventually([] { return !stats(kPort).behind && !stats(kOther).behind; }, 10));
}

} // namespace

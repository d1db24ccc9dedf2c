// The QN_PLAY interface against a fake render target. Engine time is a test clock that the
// tests move, so pacing, pause, speeds and the end are checked without waiting real time;
// real waits only let the engine's threads catch up.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EngineMedia.h"
#include "frames.h"
#include "qnmedia.h"
#include "qnplay.h"
#include "qnplay_target.h"
#include "qnplayer.h"
#include "qnplaytime.h"
#include "qntesting.h"

namespace {

const std::string kData = "../shared/testdata/";
constexpr int kPort = 100;

std::atomic<double> g_now{1000.0};
double testNow() { return g_now.load(); }


class FakeTarget final : public qn::RenderTarget {
public:
    explicit FakeTarget(int w = 320, int h = 240) : m_w(w), m_h(h) {}
    void present(const std::uint8_t* bgra, int width, int height, int stride) override
    {
        std::lock_guard lock(m_mutex);
        ++m_presents;
        m_sizeOk = m_sizeOk && width == m_w && height == m_h && stride >= width * 4;
        // Black bars: the left column of a 4:3 picture in a wide target is black.
        m_leftColumnBlack = bgra[(height / 2) * stride] == 0 && bgra[(height / 2) * stride + 1] == 0;
    }
    void size(int& width, int& height) const override
    {
        std::lock_guard lock(m_mutex);
        width = m_w;
        height = m_h;
    }
    void postMessage(unsigned message) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
    }
    long presents() const
    {
        std::lock_guard lock(m_mutex);
        return m_presents;
    }
    std::vector<unsigned> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    bool sizeOk() const
    {
        std::lock_guard lock(m_mutex);
        return m_sizeOk;
    }
    bool leftColumnBlack() const
    {
        std::lock_guard lock(m_mutex);
        return m_leftColumnBlack;
    }

private:
    mutable std::mutex m_mutex;
    int m_w, m_h;
    long m_presents = 0;
    bool m_sizeOk = true;
    bool m_leftColumnBlack = false;
    std::vector<unsigned> m_messages;
};

// Polls until the condition holds; the engine's threads need real time to run.
// Waits for `done`. An end is marked before its message is posted outside the engine's lock,
// so the tests that read the message wait for both.
bool eventually(const std::function<bool()>& done, double seconds = 10)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A condition to poll while the test clock runs on, a millisecond per poll.
std::function<bool()> movingClockUntil(std::function<bool()> done)
{
    return [done] {
        g_now = g_now + 0.001;
        return done();
    };
}

// Lets the engine's threads run for a moment, to see that nothing more happens.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

qn::PortStats stats(int port = kPort)
{
    qn::PortStats s;
    qn::portStats(port, s);
    return s;
}

class EnginePlay : public testing::Test {
protected:
    void SetUp() override
    {
        g_now = 1000.0;
        qn::setTestClock(testNow);
    }
    void TearDown() override
    {
        for (int port : {0, 1, kPort, 511}) {
            QN_PLAY_Stop(port);
            QN_PLAY_CloseFile(port);
        }
        qn::setTestClock(nullptr);
    }
    void open(const std::string& path, int port = kPort)
    {
        ASSERT_GT(QN_PLAY_OpenFile(port, path.c_str()), 0) << path;
    }
    // Plays from the first picture, which is shown at once.
    void startPlaying(const std::string& path)
    {
        open(path);
        ASSERT_EQ(QN_PLAY_Play(kPort, qn::toWindow(&target)), 1);
        ASSERT_TRUE(eventually([&] { return target.presents() >= 1; }));
    }
    // Moves the test clock and waits until the picture of that time is shown.
    void advanceTo(double mediaSeconds, double step = 0.04)
    {
        while (stats().lastPts + 1e-6 < mediaSeconds - 0.02) {
            g_now = g_now + step;
            double want = std::min(mediaSeconds, stats().lastPts + step);
            if (!eventually([&] { return stats().lastPts + 0.021 >= want || stats().ended; }, 5))
                return;
            if (stats().ended)
                return;
        }
    }

    FakeTarget target;
};

TEST_F(EnginePlay, callsOnPortsThatAreNotOpen_returnZero)
{
    for (int port : {-1, 7, 512}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(QN_PLAY_OpenFile(port, port == 7 ? "" : media("long.264").c_str()), 0);
        EXPECT_EQ(QN_PLAY_Play(port, nullptr), 0);
        EXPECT_EQ(QN_PLAY_Pause(port), 0);
        EXPECT_EQ(QN_PLAY_Stop(port), 0);
        EXPECT_EQ(QN_PLAY_OpenSound(port), 0);
        EXPECT_EQ(QN_PLAY_CloseSound(port), 0);
        EXPECT_EQ(QN_PLAY_Slow(port), 0);
        EXPECT_EQ(QN_PLAY_Fast(port), 0);
        EXPECT_EQ(QN_PLAY_SetVolume(port, 100), 0);
        EXPECT_EQ(QN_PLAY_SetPlayPos(port, 0.5f), 0);
        EXPECT_EQ(QN_PLAY_GetPlayPos(port), 0.0f);
        EXPECT_EQ(QN_PLAY_SnapShot(port, "/tmp/x.bmp"), 0);
        EXPECT_EQ(QN_PLAY_CloseFile(port), 0);
    }
}

TEST_F(EnginePlay, firstAndLastPort_holdFilesIndependently)
{
    FakeTarget other;
    open(media("rate10.264"), 0);
    open(media("long.264"), 511);
    QN_PLAY_Play(0, qn::toWindow(&target));
    QN_PLAY_Play(511, qn::toWindow(&other));
    ASSERT_TRUE(eventually([&] { return target.presents() >= 1 && other.presents() >= 1; }));
    QN_PLAY_Pause(511);
    g_now = g_now + 0.5;
    ASSERT_TRUE(eventually([&] { return stats(0).lastPts >= 0.49; }));
    settle();
    EXPECT_EQ(stats(511).lastPts, 0.0);
    EXPECT_EQ(QN_PLAY_CloseFile(0), 1);
    EXPECT_EQ(QN_PLAY_Pause(0), 0);
    EXPECT_EQ(QN_PLAY_Pause(511), 1);
}

TEST_F(EnginePlay, open_failsAtOnce_forPathsThatAreNotRegularFiles)
{
    std::string fifo = testing::TempDir() + "qnengine_fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string(""), std::string("."), std::string("/dev/zero"), fifo,
                                    std::string("/nonexistent/file.264")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(QN_PLAY_OpenFile(kPort, path.c_str()), 0);
    }
    ::unlink(fifo.c_str());
    EXPECT_EQ(QN_PLAY_OpenFile(kPort, nullptr), 0);
}

// The parameter sets at the start of a made stream: what a hostile file puts first so
// that it looks like a recording.
std::string parameterSets()
{
    std::ifstream in(media("rate10.264"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::size_t sei = bytes.find(std::string("\0\0\1\6", 4));  // x264's SEI follows SPS and PPS
    return bytes.substr(0, sei == std::string::npos ? 0 : sei);
}

// Files no recorder writes: an SPS followed by some hundred MB of access-unit delimiters, and a
// picture whose unit never ends (a sparse GB of zeros). Each fails to open within the open
// budget; bench/hostile-opens.sh measures the time and memory that takes.
TEST_F(EnginePlay, hostileFiles_failToOpen)
{
    const std::string sets = parameterSets();
    ASSERT_FALSE(sets.empty());
    const std::string flood = testing::TempDir() + "qnengine_delimiter_flood.264";
    {
        std::ofstream out(flood, std::ios::binary);
        out << sets;
        std::string delimiters;
        for (int i = 0; i < (1 << 20); ++i)
            delimiters.append("\0\0\0\1\x09\xf0", 6);
        for (int i = 0; i < 50; ++i)  // 300 MB
            out << delimiters;
    }
    const std::string endless = testing::TempDir() + "qnengine_endless_unit.264";
    {
        std::ofstream out(endless, std::ios::binary);
        out << sets << std::string("\0\0\0\1\x65\x88\x84\xff\xff", 9);
    }
    std::filesystem::resize_file(endless, 1ull << 30);
    for (const std::string& path : {flood, endless}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(QN_PLAY_OpenFile(kPort, path.c_str()), 0);
        std::remove(path.c_str());
    }
}

TEST_F(EnginePlay, badFiles_failToOpenOrPlayToTheirEndQuietly)
{
    if (!std::filesystem::exists(kData + "bad"))
        GTEST_SKIP() << "shared test recordings not found";
    struct Case {
        const char* file;
        bool opens;
    } cases[] = {{"0-timescale.mp4", false},           {"bug1079747.mp4", false},
                 {"empty.264", false},                 {"garbage_4MiB.264", false},
                 {"ipcam_640x480_bitflips.264", true}, {"ipcam_640x480_starts_mid_gop.264", true},
                 {"mp4_faststart_truncated_40pct.mp4", true}, {"mp4_moov_missing.mp4", false},
                 {"mp4_named_as.264", false},          {"one_byte.264", false},
                 {"raw_h264_named_as.mp4", true},      {"sps_pps_only.264", false},
                 {"startcodes_only.264", false},       {"testcase.264", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FakeTarget t;
        int opened = QN_PLAY_OpenFile(kPort, (kData + "bad/" + c.file).c_str());
        EXPECT_EQ(opened > 0, c.opens);
        if (opened <= 0)
            continue;
        qn::setUnpaced(kPort, true);
        QN_PLAY_Play(kPort, qn::toWindow(&t));
        EXPECT_TRUE(eventually([&] { return stats().ended && !t.messages().empty(); }, 30));
        EXPECT_EQ(t.messages(), std::vector<unsigned>{QN_WM_VIDEOEND});
        EXPECT_EQ(QN_PLAY_GetPlayPos(kPort), 1.0f);
        QN_PLAY_Stop(kPort);
        QN_PLAY_CloseFile(kPort);
    }
}

// Also the streams whose reorder depth only the first pictures tell: the first picture is
// shown from the probe, and none is lost or shown twice.
TEST_F(EnginePlay, rawStreams_playEveryPictureToTheirEnd)
{
    if (!std::filesystem::exists(kData + "dvr"))
        GTEST_SKIP() << "shared test recordings not found";
    struct Case {
        const char* file;
        std::uint64_t pictures;
    } cases[] = {{"dvr/xm_nvr_sub_640x360.h264", 250}, {"dvr/ipcam_rtsp_640x480.h264", 297},
                 {"dvr/ipcam_rtsp_2592x1920_high.h264", 14}, {"conformance/bframes_cabac_novui.264", 50},
                 {"conformance/bframes_cavlc_novui.264", 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FakeTarget t(558, 393);
        open(kData + c.file);
        qn::setUnpaced(kPort, true);
        QN_PLAY_Play(kPort, qn::toWindow(&t));
        EXPECT_TRUE(eventually([&] { return stats().ended && !t.messages().empty(); }, 60));
        EXPECT_EQ(stats().presented, c.pictures);
        EXPECT_EQ(t.messages(), std::vector<unsigned>{QN_WM_VIDEOEND});
        EXPECT_TRUE(t.sizeOk());
        QN_PLAY_CloseFile(kPort);
    }
}

TEST_F(EnginePlay, recorderSoundInVendorHeaders_isFoundAndTimesThePictures)
{
    if (!std::filesystem::exists(kData + "dvr"))
        GTEST_SKIP() << "shared test recordings not found";
    open(kData + "dvr/xm_nvr_sub_640x360.h264");
    qn::StreamInfo info;
    ASSERT_TRUE(qn::streamInfo(kPort, info));
    EXPECT_EQ(info.audio, "pcm_alaw");
    EXPECT_EQ(info.fps, 25.0);  // what the stream claims; its sound says otherwise
    qn::setUnpaced(kPort, true);
    QN_PLAY_Play(kPort, nullptr);
    ASSERT_TRUE(eventually([] { return stats().ended; }));
    EXPECT_NEAR(stats().lastPts, 16.3, 0.2);  // 250 pictures over the 16 s of the recorder's clock
}

std::int64_t civilMs(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0)
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(sys_days{year{y} / mo / d}.time_since_epoch() + hours{h} + minutes{mi} +
                                       seconds{s} + milliseconds{ms}).count();
}

// The recorder writes its clock into every keyframe's header; a picture after a keyframe
// stands at that time plus its media time since the keyframe (from the file's own sound).
TEST_F(EnginePlay, recordedTime_ofARecorderExport_comesFromItsPictureHeaders)
{
    if (!std::filesystem::exists(kData + "dvr"))
        GTEST_SKIP() << "shared test recordings not found";
    const std::string file = kData + "dvr/xm_nvr_sub_640x360.h264";
    const auto size = static_cast<double>(std::filesystem::file_size(file));
    open(file);
    struct Case {
        double byte;  // inside the picture; -1: the end
        std::int64_t ms;
    } cases[] = {{0, civilMs(2020, 8, 6, 9, 26, 34)},              // the first keyframe
                 {11389, civilMs(2020, 8, 6, 9, 26, 34, 760)},     // its tenth picture after
                 {222889, civilMs(2020, 8, 6, 9, 26, 44, 460)},    // within the GOP of 09:26:44
                 {429428, civilMs(2020, 8, 6, 9, 26, 49, 280)},    // the last picture before ...
                 {432869, civilMs(2020, 8, 6, 9, 26, 49)},         // ... a keyframe whose clock is behind
                 {-1, civilMs(2020, 8, 6, 9, 26, 50, 900)}};       // the last picture
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        std::int64_t ms = 0;
        ASSERT_TRUE(qn::recordedTime(kPort, c.byte < 0 ? 1.0 : c.byte / size, ms));
        EXPECT_EQ(ms, c.ms);
    }
    EXPECT_NEAR(qn::durationSeconds(kPort), 16.34, 0.005);  // its last picture at 16.30 s of sound, and its own time
    EXPECT_FALSE(qn::durationEstimated(kPort));
    // The picture on screen, through the position as the player reads it.
    QN_PLAY_Pause(kPort);
    QN_PLAY_SetPlayPos(kPort, 0.37f);  // in the GOP of 09:26:42, the keyframe of 09:26:43 follows
    ASSERT_TRUE(eventually([] { return stats().presented == 1 && !stats().stepping; }));
    // The position reported is the shown picture's own: the one that stands at that byte.
    std::int64_t shown = 0, asked = 0;
    ASSERT_TRUE(qn::recordedTime(kPort, QN_PLAY_GetPlayPos(kPort), shown));
    ASSERT_TRUE(qn::recordedTime(kPort, 0.37, asked));
    EXPECT_EQ(shown, asked);
    EXPECT_GE(shown, civilMs(2020, 8, 6, 9, 26, 42));
    EXPECT_LT(shown, civilMs(2020, 8, 6, 9, 26, 43));
}

TEST_F(EnginePlay, recordedTime_ofAContainer_isItsCreationTimePlusThePosition)
{
    open(media("clock.mp4"));  // 2 s, made with creation_time 2021-03-04T05:06:07Z
    for (double fraction : {0.0, 0.5, 1.0}) {
        std::int64_t ms = 0;
        ASSERT_TRUE(qn::recordedTime(kPort, fraction, ms)) << fraction;
        EXPECT_EQ(ms, civilMs(2021, 3, 4, 5, 6, 7) + static_cast<std::int64_t>(fraction * 2000)) << fraction;
    }
    EXPECT_DOUBLE_EQ(qn::durationSeconds(kPort), 2.0);
    for (const char* name : {"aac.mp4", "rate10.264"}) {
        open(media(name));
        std::int64_t ms = 0;
        EXPECT_FALSE(qn::recordedTime(kPort, 0.5, ms)) << name;
    }
    std::int64_t ms = 0;
    EXPECT_FALSE(qn::recordedTime(7, 0.5, ms));  // not open
    EXPECT_EQ(qn::durationSeconds(7), 0.0);
}

// A file's recorded span without a port: the first and the last picture's times, as the
// playing port gives them, from the recorder's headers or a container's creation time.
TEST(FileClock, isTheFirstAndLastPicturesRecordedTime_ofEachKindOfClock)
{
    struct Case {
        std::string path;
        qn::ClockKind clock;
        std::int64_t startMs, endMs;
    };
    std::vector<Case> cases = {
        {media("clock.mp4"), qn::ClockKind::Estimated, civilMs(2021, 3, 4, 5, 6, 7), civilMs(2021, 3, 4, 5, 6, 9)},
        {media("rate10.264"), qn::ClockKind::None, 0, 0},
        {media("aac.mp4"), qn::ClockKind::None, 0, 0},
        {media("missing.264"), qn::ClockKind::None, 0, 0},
        {media(""), qn::ClockKind::None, 0, 0}};  // a folder
    if (std::filesystem::exists(kData + "dvr"))
        cases.push_back({kData + "dvr/xm_nvr_sub_640x360.h264", qn::ClockKind::Recorder, civilMs(2020, 8, 6, 9, 26, 34),
                         civilMs(2020, 8, 6, 9, 26, 50, 900)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const qn::FileClock clock = qn::fileClock(c.path.c_str());
        EXPECT_EQ(clock.clock, c.clock);
        EXPECT_EQ(clock.startMs, c.startMs);
        EXPECT_EQ(clock.endMs, c.endMs);
    }
}

// A raw stream too long to count at once opens with an estimate from samples of its bytes;
// its pictures are counted in the background meanwhile, and then the duration is the count.
TEST_F(EnginePlay, durationOfALongRawStream_isCountedInTheBackground)
{
    const std::string path = testing::TempDir() + "qnengine_twenty_times.264";
    {
        std::ifstream in(media("long.264"), std::ios::binary);
        const std::string once((std::istreambuf_iterator<char>(in)), {});
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 20; ++i)  // 7.6 MB, 5000 pictures at 25 fps
            out << once;
    }
    open(path);
    EXPECT_NEAR(qn::durationSeconds(kPort), 200.0, 4.0);
    ASSERT_TRUE(eventually([] { return !qn::durationCounting(kPort); }));
    EXPECT_DOUBLE_EQ(qn::durationSeconds(kPort), 200.0);
    EXPECT_FALSE(qn::durationEstimated(kPort));
    QN_PLAY_CloseFile(kPort);
    std::remove(path.c_str());
}

// A thread that fails (a failed allocation) ends the file's playback as its end would: the
// last picture stays, WM_VIDEOEND comes once, the position stands at the end; a seek plays on.
TEST_F(EnginePlay, aFailingThread_endsThePlaybackQuietly_andASeekPlaysOn)
{
    for (qn::Stage stage : {qn::Stage::Reader, qn::Stage::Decoder, qn::Stage::Sound}) {
        SCOPED_TRACE(static_cast<int>(stage));
        FakeTarget t;
        open(media("alaw.mov"));  // with sound: all three threads run
        QN_PLAY_Play(kPort, qn::toWindow(&t));
        ASSERT_TRUE(eventually([&] { return t.presents() >= 1; }));
        ASSERT_TRUE(qn::failNext(kPort, stage));
        ASSERT_TRUE(eventually(movingClockUntil([] { return stats().ended; })));
        EXPECT_LT(stats().lastPts, 1.0);  // ended there, not at the end of its 2 s
        // The message follows the counters' end as soon as the presenter reaches the target.
        ASSERT_TRUE(eventually([&] { return !t.messages().empty(); }));
        EXPECT_EQ(t.messages(), std::vector<unsigned>{QN_WM_VIDEOEND});
        EXPECT_EQ(QN_PLAY_GetPlayPos(kPort), 1.0f);
        const long shown = t.presents();
        QN_PLAY_SetPlayPos(kPort, 0.0f);
        EXPECT_TRUE(eventually(movingClockUntil([&] { return t.presents() > shown + 2; })));
        QN_PLAY_CloseFile(kPort);
        qn::detachTarget(&t);
    }
}

// A window that throws while it is given a picture.
class ThrowingTarget final : public qn::RenderTarget {
public:
    void present(const std::uint8_t*, int, int, int) override { throw std::runtime_error("cannot draw"); }
    void size(int& width, int& height) const override
    {
        width = 100;
        height = 80;
    }
    void postMessage(unsigned message) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
    }
    std::vector<unsigned> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<unsigned> m_messages;  // written by the presenter, read by the test
};

TEST_F(EnginePlay, aTargetThatThrows_endsThePlaybackQuietly)
{
    ThrowingTarget t;
    open(media("rate10.264"));
    QN_PLAY_Play(kPort, qn::toWindow(&t));
    ASSERT_TRUE(eventually(movingClockUntil([&] { return stats().ended && !t.messages().empty(); })));
    settle();
    EXPECT_EQ(t.messages(), std::vector<unsigned>{QN_WM_VIDEOEND});
    QN_PLAY_CloseFile(kPort);
}

TEST_F(EnginePlay, pacing_showsOnePictureEachFrameIntervalOfTheStream)
{
    startPlaying(media("rate10.264"));  // 10 fps from its SPS
    for (int k = 1; k <= 5; ++k) {
        g_now = g_now + 0.1;
        ASSERT_TRUE(eventually([&] { return target.presents() == k + 1; })) << k;
        settle();
        EXPECT_EQ(target.presents(), k + 1);
        EXPECT_NEAR(stats().lastPts, 0.1 * k, 1e-9);
    }
    EXPECT_TRUE(target.sizeOk());
    EXPECT_EQ(stats().dropped, 0u);
}

TEST_F(EnginePlay, picture_keepsItsAspectWithBlackBars)
{
    FakeTarget wide(400, 120);  // a 4:3 picture in a wide target
    open(media("rate10.264"));
    QN_PLAY_Play(kPort, qn::toWindow(&wide));
    ASSERT_TRUE(eventually([&] { return wide.presents() >= 1; }));
    EXPECT_TRUE(wide.leftColumnBlack());
    EXPECT_TRUE(wide.sizeOk());
}

TEST_F(EnginePlay, pause_holdsPictureAndPosition_andPlayResumes)
{
    startPlaying(media("long.264"));
    advanceTo(1.0);
    QN_PLAY_Pause(kPort);
    settle();
    const float pos = QN_PLAY_GetPlayPos(kPort);
    const long shown = target.presents();
    const double pts = stats().lastPts;
    g_now = g_now + 3.0;
    settle();
    EXPECT_EQ(QN_PLAY_GetPlayPos(kPort), pos);
    EXPECT_EQ(target.presents(), shown);
    EXPECT_EQ(stats().lastPts, pts);
    QN_PLAY_Play(kPort, qn::toWindow(&target));
    g_now = g_now + 0.4;
    ASSERT_TRUE(eventually([&] { return stats().lastPts >= pts + 0.39; }));
    EXPECT_GT(QN_PLAY_GetPlayPos(kPort), pos);
}

// Paused the moment it plays, before its first picture was on screen: it shows that picture.
TEST_F(EnginePlay, pauseRightAfterPlay_showsTheFirstPicture)
{
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        open(media("long.264"));
        const long before = target.presents();
        ASSERT_EQ(QN_PLAY_Play(kPort, qn::toWindow(&target)), 1);
        QN_PLAY_Pause(kPort);
        ASSERT_TRUE(eventually([&] { return target.presents() > before; }));
        EXPECT_EQ(stats().lastPts, 0);
        QN_PLAY_CloseFile(kPort);
    }
}

TEST_F(EnginePlay, seekWhilePlaying_showsThePictureAtTheFraction_atNormalSpeed)
{
    startPlaying(media("long.264"));  // a keyframe each second of 10
    QN_PLAY_Fast(kPort);
    QN_PLAY_SetPlayPos(kPort, 0.5f);
    ASSERT_TRUE(eventually([&] { return QN_PLAY_GetPlayPos(kPort) >= 0.45f && target.presents() >= 2; }));
    EXPECT_LE(QN_PLAY_GetPlayPos(kPort), 0.5f);  // the picture at that byte, not the keyframe after it
    const double pts = stats().lastPts;
    g_now = g_now + 0.4;
    ASSERT_TRUE(eventually([&] { return stats().lastPts >= pts + 0.39; }));
    settle();
    EXPECT_NEAR(stats().lastPts, pts + 0.4, 0.041);  // normal speed again
}

TEST_F(EnginePlay, seekWhilePaused_showsOnePicture_andStaysPaused)
{
    startPlaying(media("long.264"));
    QN_PLAY_Pause(kPort);
    const long before = target.presents();
    QN_PLAY_SetPlayPos(kPort, 0.3f);
    ASSERT_TRUE(eventually([&] { return target.presents() == before + 1; }));
    g_now = g_now + 2.0;
    settle();
    EXPECT_EQ(target.presents(), before + 1);
    EXPECT_GT(QN_PLAY_GetPlayPos(kPort), 0.27f);
    EXPECT_LE(QN_PLAY_GetPlayPos(kPort), 0.3f);
}

TEST_F(EnginePlay, seekInMp4_usesTimePositions)
{
    open(media("aac.mp4"));  // 4 s, a keyframe each second
    QN_PLAY_Pause(kPort);
    QN_PLAY_SetPlayPos(kPort, 0.5f);
    ASSERT_TRUE(eventually([] { return stats().presented == 1; }));
    EXPECT_NEAR(stats().lastPts, 2.0, 1e-6);
    EXPECT_FLOAT_EQ(QN_PLAY_GetPlayPos(kPort), 0.5f);
    QN_PLAY_SetPlayPos(kPort, 1.0f);  // the last picture, not its keyframe
    ASSERT_TRUE(eventually([] { return stats().presented == 2; }));
    EXPECT_NEAR(stats().lastPts, 3.96, 1e-6);
}

TEST_F(EnginePlay, rawStream_positionsAreBytes_risingToOneAndStayingThere)
{
    const auto size = static_cast<double>(std::filesystem::file_size(media("long.264")));
    startPlaying(media("long.264"));
    EXPECT_LT(QN_PLAY_GetPlayPos(kPort), 0.01f);
    float last = 0;
    for (int s = 1; s <= 10; ++s) {
        advanceTo(s);
        float pos = QN_PLAY_GetPlayPos(kPort);
        EXPECT_GE(pos, last);
        last = pos;
    }
    advanceTo(11);
    ASSERT_TRUE(eventually([] { return stats().ended; }));
    EXPECT_EQ(QN_PLAY_GetPlayPos(kPort), 1.0f);
    g_now = g_now + 5;
    settle();
    EXPECT_EQ(QN_PLAY_GetPlayPos(kPort), 1.0f);
    // After a seek the position is the keyframe's byte offset over the file size.
    QN_PLAY_Pause(kPort);
    QN_PLAY_SetPlayPos(kPort, 0.25f);
    ASSERT_TRUE(eventually([] { return !stats().ended && QN_PLAY_GetPlayPos(kPort) < 1.0f; }));
    ASSERT_TRUE(eventually([&] { return stats().presented > 250; }));
    double offset = QN_PLAY_GetPlayPos(kPort) * size;
    std::ifstream in(media("long.264"), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    unsigned char head[5] = {};
    in.read(reinterpret_cast<char*>(head), 5);
    EXPECT_TRUE(head[0] == 0 && head[1] == 0 && (head[2] == 1 || (head[2] == 0 && head[3] == 1)))
        << "position does not fall on a start code";
}

TEST_F(EnginePlay, playIntoAnotherTarget_movesThePicture_keepingPosition)
{
    FakeTarget second(200, 100);
    startPlaying(media("long.264"));
    advanceTo(1.0);
    const double pts = stats().lastPts;
    QN_PLAY_Play(kPort, qn::toWindow(&second));
    settle();
    const long firstCount = target.presents();
    advanceTo(pts + 0.4);
    EXPECT_GE(second.presents(), 9);
    settle();
    EXPECT_EQ(target.presents(), firstCount);
    EXPECT_GE(stats().lastPts, pts + 0.39);
    EXPECT_LT(stats().lastPts, pts + 0.45);
    EXPECT_TRUE(second.sizeOk());
}

// Presses as the window sends them: s slow, f fast, p pause, r resume, k seek; `step` is where
// the engine's cycle stands afterwards, as the window's counter does. A pause, a resume and a
// seek each bring it back to normal speed.
struct Presses {
    const char* actions;
    int step;
};

void PrintTo(const Presses& c, std::ostream* os) { *os << "actions \"" << c.actions << "\""; }

class EnginePresses : public EnginePlay, public testing::WithParamInterface<Presses> {
protected:
    void press()
    {
        for (const char* a = GetParam().actions; *a; ++a) {
            switch (*a) {
            case 's': EXPECT_EQ(QN_PLAY_Slow(kPort), 1); break;
            case 'f': EXPECT_EQ(QN_PLAY_Fast(kPort), 1); break;
            case 'p': QN_PLAY_Pause(kPort); break;
            case 'r': QN_PLAY_Play(kPort, qn::toWindow(&target)); break;
            default: QN_PLAY_SetPlayPos(kPort, 0.5f); break;
            }
        }
    }
};

class EngineSpeed : public EnginePresses {};

TEST_P(EngineSpeed, mediaTimeAdvancesAtTheStepsRate)
{
    startPlaying(media("long.264"));
    press();
    const double rate = std::ldexp(1.0, GetParam().step);
    const double span = std::min(8.0, rate * 4.0);  // media seconds to play
    const double before = stats().lastPts;
    // A slow machine (a sanitizer build) may decode keyframes only at high speed: then the
    // picture moves a keyframe (1 s) at a time.
    auto slack = [] { return stats().keyframesOnly ? 1.0 : 0.041; };
    for (double t = 0; t < span / rate - 1e-9; t += 0.05) {
        g_now = g_now + 0.05;
        double want = before + std::min(span, (t + 0.05) * rate);
        ASSERT_TRUE(eventually([&] { return stats().lastPts >= want - slack(); }, 5)) << t;
    }
    settle();
    EXPECT_NEAR(stats().lastPts - before, span, slack());
}

INSTANTIATE_TEST_SUITE_P(Steps, EngineSpeed,
                         testing::Values(Presses{"f", 1}, Presses{"ffff", 4}, Presses{"fffff", 1}, Presses{"s", -1},
                                         Presses{"ssss", -4}, Presses{"sssss", -1}, Presses{"ssf", 1},
                                         Presses{"ffs", -1}));

class EngineCycle : public EnginePresses {};

TEST_P(EngineCycle, stepFollowsTheWindowsCounter)
{
    startPlaying(media("long.264"));
    press();
    EXPECT_EQ(stats().speedStep, GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Presses, EngineCycle,
                         testing::Values(Presses{"ssss", -4}, Presses{"sssss", -1}, Presses{"ssssss", -2},
                                         Presses{"ffff", 4}, Presses{"fffff", 1}, Presses{"ssf", 1},
                                         Presses{"ffffs", -1}, Presses{"ffr", 2}, Presses{"ffpr", 0},
                                         Presses{"ffps", -1}, Presses{"sspss", -2}, Presses{"sspssr", 0},
                                         Presses{"fffk", 0}, Presses{"ffpfk", 0}, Presses{"ffkf", 1}));

TEST_F(EnginePlay, fastest_keyframesOnly_keepTheirTimeAndPosition)
{
    startPlaying(media("long.264"));  // a keyframe each second
    qn::forceKeyframesOnly(kPort, true);
    for (int i = 0; i < 4; ++i)
        QN_PLAY_Fast(kPort);
    ASSERT_TRUE(stats().keyframesOnly);
    std::vector<double> shown;
    for (int step = 1; step <= 9; ++step) {
        g_now = g_now + 1.0 / 16;  // one second of media
        ASSERT_TRUE(eventually([&] { return stats().lastPts >= step - 1.0 - 1e-6; })) << step;
        shown.push_back(stats().lastPts);
    }
    settle();
    EXPECT_NEAR(stats().lastPts, 9.0, 1.0 + 1e-6);
    // Pictures read ahead before the speed change (up to about 5 s here) are still decoded
    // in full; after them only keyframes come, and they keep their own time.
    int keyframes = 0;
    for (double pts : shown)
        if (pts > 5.5) {
            EXPECT_NEAR(pts, std::round(pts), 1e-6) << "keyframes stand on whole seconds";
            ++keyframes;
        }
    EXPECT_GE(keyframes, 3);
    EXPECT_GT(QN_PLAY_GetPlayPos(kPort), 0.75f);
    QN_PLAY_Play(kPort, qn::toWindow(&target));  // normal speed decodes every picture again
    QN_PLAY_Pause(kPort);
    QN_PLAY_Play(kPort, qn::toWindow(&target));
    EXPECT_FALSE(stats().keyframesOnly);
}

TEST_F(EnginePlay, stepsWhilePaused_holdThePicture_andResumeIsAtNormalSpeed)
{
    startPlaying(media("long.264"));
    QN_PLAY_Fast(kPort);
    QN_PLAY_Pause(kPort);
    settle();
    const long shown = target.presents();
    const double held = stats().lastPts;
    EXPECT_EQ(QN_PLAY_Fast(kPort), 1);
    EXPECT_EQ(QN_PLAY_Fast(kPort), 1);
    EXPECT_EQ(stats().speedStep, 2);
    g_now = g_now + 2.0;
    settle();
    EXPECT_EQ(target.presents(), shown);
    EXPECT_EQ(stats().lastPts, held);
    QN_PLAY_Play(kPort, qn::toWindow(&target));
    g_now = g_now + 0.4;
    ASSERT_TRUE(eventually([&] { return stats().lastPts >= held + 0.39; }));
    settle();
    EXPECT_NEAR(stats().lastPts, held + 0.4, 0.041);
}

// The digest of every picture the plain decoding path gives, in display order.
std::vector<std::string> pictureDigests(const std::string& path)
{
    std::vector<std::string> digests;
    qn::decodePictures(path.c_str(), [&](const qn::Picture& p) { digests.push_back(qn::pictureSha1(p)); });
    return digests;
}

std::string shownDigest()
{
    std::string digest;
    qn::shownPicture(kPort, [&](const qn::Picture& p) { digest = qn::pictureSha1(p); });
    return digest;
}

// One step while paused, waiting until its picture is on screen.
bool step(bool back)
{
    const std::uint64_t before = stats().presented;
    return (back ? qn::stepBack(kPort) : qn::stepForward(kPort)) &&
           eventually([&] { return stats().presented > before || !stats().stepping; }) && stats().presented > before;
}

struct StepCase {
    const char* file;  // in the shared recordings, or made
    float from;        // seek there (a keyframe), step forward `ahead` pictures, then `steps`
    int ahead;
    int steps;         // back when negative
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.file << " " << c.steps; }

class EngineStep : public EnginePlay, public testing::WithParamInterface<StepCase> {};

// Each step shows the next or the previous picture of the sequence that the plain decoding
// path gives; steps back go through the keyframe they start behind.
TEST_P(EngineStep, showsTheNeighbouringPicturesOfTheDecodedSequence)
{
    const StepCase& c = GetParam();
    const bool shared = std::string(c.file).find('/') != std::string::npos;
    if (shared && !std::filesystem::exists(kData + c.file))
        GTEST_SKIP() << "shared test recordings not found";
    const std::string path = shared ? kData + c.file : media(c.file);
    const std::vector<std::string> digests = pictureDigests(path);
    open(path);
    QN_PLAY_Pause(kPort);
    QN_PLAY_SetPlayPos(kPort, c.from);
    ASSERT_TRUE(eventually([] { return stats().presented == 1; }));
    const auto at = std::find(digests.begin(), digests.end(), shownDigest());
    ASSERT_NE(at, digests.end());
    ASSERT_EQ(std::count(digests.begin(), digests.end(), *at), 1);
    const long first = at - digests.begin();
    long index = first;
    for (int k = 0; k < c.ahead + std::abs(c.steps); ++k) {
        const bool back = k >= c.ahead && c.steps < 0;
        SCOPED_TRACE(k);
        ASSERT_TRUE(step(back));
        index += back ? -1 : 1;
        ASSERT_GE(index, 0);
        ASSERT_LT(index, static_cast<long>(digests.size()));
        EXPECT_EQ(shownDigest(), digests[static_cast<std::size_t>(index)]);
    }
    EXPECT_EQ(index, first + c.ahead + c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EngineStep,
    testing::Values(StepCase{"long.264", 0.3f, 0, 10}, StepCase{"long.264", 0.3f, 3, -10},
                    StepCase{"aac.mp4", 0.5f, 3, -10}, StepCase{"clip.ts", 0.5f, 2, -5},
                    StepCase{"dvr/xm_nvr_sub_640x360.h264", 0.5f, 0, 10},
                    StepCase{"dvr/xm_nvr_sub_640x360.h264", 0.5f, 3, -10},
                    StepCase{"conformance/bframes_cabac_novui.264", 0.5f, 3, -8}));

// A key held down asks for steps faster than a step back decodes: they all count, in order.
TEST_F(EnginePlay, stepsAskedForDuringAStepBack_allCount)
{
    const std::vector<std::string> digests = pictureDigests(media("long.264"));
    open(media("long.264"));
    QN_PLAY_Pause(kPort);
    QN_PLAY_SetPlayPos(kPort, 0.5f);
    ASSERT_TRUE(eventually([] { return stats().presented == 1 && !stats().stepping; }));
    const long first = std::find(digests.begin(), digests.end(), shownDigest()) - digests.begin();
    ASSERT_LT(first, static_cast<long>(digests.size()));
    for (bool back : {true, true, true, false, true})
        EXPECT_TRUE(back ? qn::stepBack(kPort) : qn::stepForward(kPort));
    ASSERT_TRUE(eventually([] { return !stats().stepping; }));
    EXPECT_EQ(shownDigest(), digests[static_cast<std::size_t>(first - 3)]);
}

TEST_F(EnginePlay, steps_areRefused_whenNotPaused_orAtTheStartOrEnd)
{
    EXPECT_FALSE(qn::stepForward(kPort));  // not open
    EXPECT_FALSE(qn::stepBack(kPort));
    startPlaying(media("rate10.264"));  // 30 pictures, a keyframe every 10
    EXPECT_FALSE(qn::stepForward(kPort));
    EXPECT_FALSE(qn::stepBack(kPort));
    QN_PLAY_Pause(kPort);
    QN_PLAY_SetPlayPos(kPort, 0.0f);
    ASSERT_TRUE(eventually([] { return stats().presented == 2 && !stats().stepping; }));
    EXPECT_FALSE(qn::stepBack(kPort));  // the first picture
    qn::seekTo(kPort, 2.0);  // the last keyframe, 9 pictures before the end
    ASSERT_TRUE(eventually([] { return stats().presented == 3 && !stats().stepping; }));
    const double key = stats().lastPts;
    EXPECT_NEAR(key, 2.0, 1e-6);
    for (int k = 0; k < 9; ++k)
        ASSERT_TRUE(step(false)) << k;
    EXPECT_NEAR(stats().lastPts, key + 0.9, 1e-6);
    ASSERT_TRUE(eventually([] { return !qn::stepForward(kPort); }));  // once the decoder knows the end
    EXPECT_FALSE(stats().ended);  // the last picture stays, paused: no end
    ASSERT_TRUE(step(true));
    EXPECT_NEAR(stats().lastPts, key + 0.8, 1e-6);
    // Playing on from a picture stepped to goes on from there, at normal speed.
    QN_PLAY_Play(kPort, qn::toWindow(&target));
    g_now = g_now + 0.1;
    ASSERT_TRUE(eventually([&] { return stats().lastPts >= key + 0.9 - 1e-6; }));
    settle();
    EXPECT_NEAR(stats().lastPts, key + 0.9, 1e-6);
}

TEST_F(EnginePlay, end_postsVideoEndOnce_afterTheLastPicture)
{
    startPlaying(media("rate10.264"));  // 30 pictures at 10 fps
    advanceTo(2.9, 0.1);
    EXPECT_EQ(target.presents(), 30);
    EXPECT_TRUE(target.messages().empty());  // the last picture still has its time on screen
    g_now = g_now + 0.1;
    ASSERT_TRUE(eventually([&] { return !target.messages().empty(); }));
    EXPECT_EQ(target.messages(), std::vector<unsigned>{QN_WM_VIDEOEND});
    EXPECT_EQ(QN_PLAY_GetPlayPos(kPort), 1.0f);
    // Playing the end again does not post a second message for the same file.
    const long shown = target.presents();
    QN_PLAY_SetPlayPos(kPort, 0.5f);
    ASSERT_TRUE(eventually([&] { return target.presents() > shown; }));
    g_now = g_now + 5;
    ASSERT_TRUE(eventually([] { return stats().ended; }));
    settle();
    EXPECT_EQ(target.messages().size(), 1u);
    EXPECT_EQ(target.presents(), stats().presented);
}

TEST_F(EnginePlay, playIntoAnotherTargetAtTheEnd_showsTheLastPictureThere_andPostsNoSecondEnd)
{
    startPlaying(media("rate10.264"));
    advanceTo(3.0, 0.1);
    ASSERT_TRUE(eventually([&] { return !target.messages().empty(); }));
    FakeTarget second(200, 100);
    QN_PLAY_Play(kPort, qn::toWindow(&second));
    ASSERT_TRUE(eventually([&] { return second.presents() == 1; }));
    EXPECT_TRUE(second.sizeOk());
    g_now = g_now + 1;
    settle();
    EXPECT_EQ(second.presents(), 1);
    EXPECT_TRUE(second.messages().empty());
    EXPECT_EQ(target.messages().size(), 1u);
}

TEST_F(EnginePlay, stopThenPlay_startsAgainFromTheBeginning)
{
    startPlaying(media("long.264"));
    advanceTo(2.0);
    QN_PLAY_Stop(kPort);
    EXPECT_EQ(QN_PLAY_GetPlayPos(kPort), 0.0f);
    const long shown = target.presents();
    g_now = g_now + 1;
    settle();
    EXPECT_EQ(target.presents(), shown);
    QN_PLAY_Play(kPort, qn::toWindow(&target));
    ASSERT_TRUE(eventually([&] { return target.presents() > shown; }));
    EXPECT_LT(QN_PLAY_GetPlayPos(kPort), 0.05f);
}

struct Bmp {
    int width = 0, height = 0, bits = 0, headerSize = 0, offset = 0;
    std::vector<unsigned char> bytes;
};

Bmp readBmp(const std::string& path)
{
    Bmp b;
    std::ifstream in(path, std::ios::binary);
    b.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (b.bytes.size() < 54 || b.bytes[0] != 'B' || b.bytes[1] != 'M')
        return b;
    auto u32 = [&](int at) {
        return int(b.bytes[at]) | int(b.bytes[at + 1]) << 8 | int(b.bytes[at + 2]) << 16 | int(b.bytes[at + 3]) << 24;
    };
    b.offset = u32(10);
    b.headerSize = u32(14);
    b.width = u32(18);
    b.height = u32(22);
    b.bits = b.bytes[28] | b.bytes[29] << 8;
    return b;
}

TEST_F(EnginePlay, snapshot_writesTheShownPictureAsPadded24BitBmp)
{
    const std::string path = testing::TempDir() + "qnengine_snap.bmp";
    std::remove(path.c_str());
    open(media("odd90.264"));  // 90 x 60: rows of 270 bytes padded to 272
    EXPECT_EQ(QN_PLAY_SnapShot(kPort, path.c_str()), 0);  // nothing shown yet
    EXPECT_FALSE(std::filesystem::exists(path));
    QN_PLAY_Pause(kPort);
    QN_PLAY_SetPlayPos(kPort, 0.0f);
    ASSERT_TRUE(eventually([] { return stats().presented == 1; }));
    ASSERT_EQ(QN_PLAY_SnapShot(kPort, path.c_str()), 1);
    EXPECT_EQ(QN_PLAY_SnapShot(kPort, "/nonexistent/dir/snap.bmp"), 0);

    Bmp bmp = readBmp(path);
    ASSERT_EQ(bmp.width, 90);
    ASSERT_EQ(bmp.height, 60);
    EXPECT_EQ(bmp.bits, 24);
    EXPECT_EQ(bmp.headerSize, 40);
    EXPECT_EQ(bmp.offset, 54);
    ASSERT_EQ(bmp.bytes.size(), 54u + 272u * 60u);

    // Against the first decoded picture, converted with BT.601 limited-range maths.
    std::vector<std::array<int, 3>> rgb;
    bool first = true;
    qn::decodePictures(media("odd90.264").c_str(), [&](const qn::Picture& p) {
        if (!first)
            return;
        first = false;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                double Y = p.plane[0][y * p.stride[0] + x] - 16;
                double U = p.plane[1][(y / 2) * p.stride[1] + x / 2] - 128;
                double V = p.plane[2][(y / 2) * p.stride[2] + x / 2] - 128;
                auto c = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
                rgb.push_back({c(1.164 * Y + 1.596 * V), c(1.164 * Y - 0.392 * U - 0.813 * V), c(1.164 * Y + 2.017 * U)});
            }
    });
    ASSERT_EQ(rgb.size(), 90u * 60u);
    double sum = 0;
    int worst = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x) {
            const unsigned char* px = &bmp.bytes[54 + (59 - y) * 272 + x * 3];  // bottom-up, BGR
            const auto& want = rgb[static_cast<std::size_t>(y * 90 + x)];
            for (int ch = 0; ch < 3; ++ch) {
                int d = std::abs(px[2 - ch] - want[static_cast<std::size_t>(ch)]);
                sum += d;
                worst = std::max(worst, d);
            }
        }
    EXPECT_LT(sum / (90 * 60 * 3), 3.0);
    EXPECT_LT(worst, 64);  // chroma edges of the test pattern
    std::remove(path.c_str());
}

TEST_F(EnginePlay, zoom_redrawsAPausedPicture_clampsAndPans_andResetsOnOpen)
{
    EXPECT_EQ(qn::zoomAt(kPort, 0.5, 0.5, 1.25), 1.0);  // not open
    EXPECT_FALSE(qn::panBy(kPort, 0.1, 0.1));
    startPlaying(media("long.264"));
    QN_PLAY_Pause(kPort);
    ASSERT_TRUE(eventually([] { return !stats().stepping; }));
    settle();
    const long shown = target.presents();
    const std::uint64_t pictures = stats().presented;
    EXPECT_FALSE(qn::panBy(kPort, 0.1, 0.1));  // not zoomed
    EXPECT_DOUBLE_EQ(qn::zoomAt(kPort, 0.2, 0.7, 1.25), 1.25);
    ASSERT_TRUE(eventually([&] { return target.presents() == shown + 1; }));  // drawn again at once
    EXPECT_EQ(stats().presented, pictures);                                  // the same picture
    EXPECT_TRUE(target.sizeOk());
    double zoom = 0;
    for (int i = 0; i < 20; ++i)
        zoom = qn::zoomAt(kPort, 0.2, 0.7, 1.25);
    EXPECT_DOUBLE_EQ(zoom, 8.0);
    EXPECT_TRUE(qn::panBy(kPort, -0.3, 0.2));
    // A snapshot is the whole picture at its own size, as without zoom.
    const std::string zoomed = testing::TempDir() + "qnengine_zoomed.bmp";
    const std::string whole = testing::TempDir() + "qnengine_whole.bmp";
    ASSERT_EQ(QN_PLAY_SnapShot(kPort, zoomed.c_str()), 1);
    for (int i = 0; i < 10; ++i)
        zoom = qn::zoomAt(kPort, 0.5, 0.5, 1 / 1.25);
    EXPECT_DOUBLE_EQ(zoom, 1.0);
    EXPECT_FALSE(qn::panBy(kPort, 0.1, 0.1));
    ASSERT_EQ(QN_PLAY_SnapShot(kPort, whole.c_str()), 1);
    EXPECT_EQ(readBmp(zoomed).width, 160);
    EXPECT_EQ(readBmp(zoomed).bytes, readBmp(whole).bytes);
    std::remove(zoomed.c_str());
    std::remove(whole.c_str());
    qn::zoomAt(kPort, 0.5, 0.5, 4);
    open(media("rate10.264"));
    EXPECT_DOUBLE_EQ(qn::zoomAt(kPort, 0.5, 0.5, 1), 1.0);
}

TEST_F(EnginePlay, detachTarget_returnsOnlyWhenNoThreadUsesIt)
{
    auto doomed = std::make_unique<FakeTarget>();
    open(media("long.264"));
    qn::setUnpaced(kPort, true);
    QN_PLAY_Play(kPort, qn::toWindow(doomed.get()));
    ASSERT_TRUE(eventually([&] { return doomed->presents() >= 3; }));
    qn::detachTarget(doomed.get());
    const long count = doomed->presents();
    doomed.reset();  // a use after this is caught by the address sanitizer
    ASSERT_TRUE(eventually([] { return stats().ended; }));
    EXPECT_GT(stats().presented, static_cast<std::uint64_t>(count));  // played on without a picture
}

TEST_F(EnginePlay, nullWindow_playsWithoutPicture_andSnapshotStillWorks)
{
    open(media("rate10.264"));
    qn::setUnpaced(kPort, true);
    EXPECT_EQ(QN_PLAY_Play(kPort, nullptr), 1);
    ASSERT_TRUE(eventually([] { return stats().ended; }));
    EXPECT_EQ(stats().presented, 30u);
    const std::string path = testing::TempDir() + "qnengine_null.bmp";
    EXPECT_EQ(QN_PLAY_SnapShot(kPort, path.c_str()), 1);
    EXPECT_EQ(readBmp(path).width, 160);
    std::remove(path.c_str());
}

TEST_F(EnginePlay, soundWithoutRealDevice_videoPlaysOnToTheEnd)
{
    qn::setTestClock(nullptr);  // the sound card's time is real: play only the last 0.6 s
    for (const char* name : {"aac.mp4", "alaw.mov", "clip.ts"}) {
        SCOPED_TRACE(name);
        FakeTarget t;
        open(media(name));
        qn::StreamInfo info;
        ASSERT_TRUE(qn::streamInfo(kPort, info));
        EXPECT_FALSE(info.audio.empty());
        QN_PLAY_OpenSound(kPort);  // the dummy driver, or none at all: either way video goes on
        EXPECT_EQ(QN_PLAY_SetVolume(kPort, 40000), 1);
        QN_PLAY_Pause(kPort);
        QN_PLAY_SetPlayPos(kPort, 0.75f);
        QN_PLAY_Play(kPort, qn::toWindow(&t));
        EXPECT_TRUE(eventually([&] { return stats().ended && !t.messages().empty(); }, 5));
        EXPECT_EQ(t.messages(), std::vector<unsigned>{QN_WM_VIDEOEND});
        EXPECT_EQ(QN_PLAY_CloseSound(kPort), 1);
        QN_PLAY_Stop(kPort);
        QN_PLAY_CloseFile(kPort);
    }
}

// SDL would otherwise take SIGINT and SIGTERM once sound is on, and the program would no
// longer end on them.
TEST_F(EnginePlay, soundOn_leavesTheSignalsToTheProgram)
{
    open(media("alaw.mov"));
    QN_PLAY_OpenSound(kPort);
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
    QN_PLAY_CloseSound(kPort);
}

// Also sound on and off from threads that end afterwards: under the address sanitizer, SDL's
// storage for such threads shows up as leaks unless the engine releases it.
TEST_F(EnginePlay, callsFromManyThreads_atOnce_areSafe)
{
    open(media("alaw.mov"));
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] {
            std::mt19937 rng(static_cast<unsigned>(i));
            FakeTarget own;
            while (!stop) {
                switch (rng() % 11) {
                case 0: QN_PLAY_Play(kPort, qn::toWindow(&own)); break;
                case 1: QN_PLAY_Pause(kPort); break;
                case 2: QN_PLAY_Fast(kPort); break;
                case 3: QN_PLAY_Slow(kPort); break;
                case 4: QN_PLAY_SetPlayPos(kPort, static_cast<float>(rng() % 100) / 100.0f); break;
                case 5: QN_PLAY_GetPlayPos(kPort); break;
                case 6: QN_PLAY_Stop(kPort); break;
                case 7: g_now = g_now + 0.05; break;
                case 8: QN_PLAY_OpenSound(kPort); break;
                case 9: QN_PLAY_CloseSound(kPort); break;
                default: QN_PLAY_OpenFile(kPort, media(rng() % 2 ? "rate10.264" : "alaw.mov").c_str()); break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            qn::detachTarget(&own);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(QN_PLAY_Stop(kPort), 1);
    EXPECT_EQ(QN_PLAY_CloseFile(kPort), 1);
}

} // namespace

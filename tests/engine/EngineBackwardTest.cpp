// Backward play against pictures that carry their own number: every picture once, in exact
// reverse order, each on time by the test clock, down to the file's start and across a file
// boundary into the channel's previous file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "EngineMedia.h"
#include "NumberedClip.h"
#include "PortWait.h"
#include "VendorClip.h"
#include "qnplay.h"
#include "qnplay_target.h"
#include "qnplayer.h"
#include "qntesting.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::NumberedClip;

constexpr int kPort = 120;
constexpr int kPrevious = 121;  // the channel's file before
constexpr int kFps = 10;

std::atomic<double> g_now{2000.0};
double testNow() { return g_now.load(); }

qn::PortStats stats(int port = kPort) { return portStatsOf(port); }

// The numbers of the pictures presented, in order, by every target that shares the log.
class Log {
public:
    void add(int n)
    {
        std::lock_guard lock(m_mutex);
        m_numbers.push_back(n);
    }
    std::vector<int> numbers() const
    {
        std::lock_guard lock(m_mutex);
        return m_numbers;
    }
    int last() const
    {
        std::lock_guard lock(m_mutex);
        return m_numbers.empty() ? -1 : m_numbers.back();
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_numbers.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_numbers;
};

class NumberTarget final : public qn::RenderTarget {
public:
    NumberTarget(Log& log, int width, int height) : m_log(log), m_width(width), m_height(height) {}
    void present(const std::uint8_t* bgra, int width, int height, int stride) override
    {
        // Green of the middle row: the bars are grey.
        m_log.add(orvane::testing::numberInRow(bgra + static_cast<std::ptrdiff_t>(height / 2) * stride + 1, width, 4));
    }
    void size(int& width, int& height) const override
    {
        width = m_width;
        height = m_height;
    }
    void postMessage(unsigned) override {}

private:
    Log& m_log;
    int m_width, m_height;
};

// The number of the picture on screen, at the size the port holds it.
int shownNumber(int port, int* width = nullptr)
{
    int number = -1;
    qn::shownPicture(port, [&](const qn::Picture& p) {
        number = orvane::testing::numberInRow(p.plane[0] + static_cast<std::ptrdiff_t>(p.height / 2) * p.stride[0], p.width);
        if (width)
            *width = p.width;
    });
    return number;
}

std::string dir()
{
    const std::string d = media("backward/");
    fs::create_directories(d);
    return d;
}

// 24 s at 10 fps, numbered from `first`: a raw stream as the recorder frames it (its clock in a
// header before each picture, G.711 sound between; "plain" ones bare), or a container of the
// name's extension with two B pictures between the others.
std::string clip(const std::string& name, int keyEvery, int first = 0, int pictures = 240)
{
    const std::string out = dir() + name;
    if (fs::exists(out))
        return out;
    NumberedClip c;
    c.fps = kFps;
    c.pictures = pictures;
    c.first = first;
    c.keyframeEvery = keyEvery;
    const std::string extension = fs::path(name).extension().string();
    const bool raw = extension == ".264", framed = raw && name.rfind("plain", 0) != 0;
    c.bframes = raw ? 0 : 2;
    const std::string made = out + ".tmp" + extension;
    bool ok = orvane::testing::makeNumberedClip(made, c);
    if (ok && framed) {
        ok = orvane::testing::wrapInVendorHeaders(made, out + ".tmp", 1714550400000 + first * 100, kFps, true);
        fs::remove(made);
        if (ok)
            fs::rename(out + ".tmp", out);
    } else if (ok) {
        fs::rename(made, out);
    }
    return ok ? out : std::string();
}

struct Case {
    const char* name;
    int keyEvery;  // pictures
    int from;      // the picture shown when backward play starts
    int hold;      // pictures a stretch holds (0: as its bytes allow)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " hold " << c.hold; }

class Backward : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { qn::setTestClock(testNow); }
    void TearDown() override
    {
        for (int port : {kPort, kPrevious}) {
            QN_PLAY_Stop(port);
            QN_PLAY_CloseFile(port);
        }
        qn::detachTarget(&m_target);
        qn::detachTarget(&m_previousTarget);
        qn::setTestClock(nullptr);
    }
    // Open and paused on the picture of `seconds`.
    void openAt(int port, const std::string& path, qn::RenderTarget& target, double seconds)
    {
        ASSERT_FALSE(path.empty());
        ASSERT_GT(QN_PLAY_OpenFile(port, path.c_str()), 0) << path;
        ASSERT_TRUE(QN_PLAY_Play(port, qn::toWindow(&target)));
        QN_PLAY_Pause(port);
        ASSERT_TRUE(qn::seekTo(port, seconds));
        ASSERT_TRUE(eventually([&] { return stats(port).presented > 0 && !stats(port).stepping; }));
    }
    // Moves the clock `step` at a time and waits each time for the picture `expected` gives for
    // the time (-1: none new); then every picture was presented once, in that order.
    void follow(const std::function<int(int)>& expected, int steps, double step)
    {
        std::vector<int> want;
        for (int i = 0; i < steps; ++i) {
            const int n = expected(i);
            if (n >= 0 && (want.empty() || want.back() != n))
                want.push_back(n);
            if (!want.empty()) {
                ASSERT_TRUE(eventually([&] { return m_log.last() == want.back(); }))
                    << "step " << i << ": shows " << m_log.last() << ", not " << want.back();
            }
            g_now = g_now + step;
        }
        EXPECT_EQ(m_log.numbers(), want);
    }

    Log m_log;
    NumberTarget m_target{m_log, 160, 120};
    NumberTarget m_previousTarget{m_log, 160, 120};
};

// From a picture mid-file down to the first, each for its own time: the recorder's raw stream
// bare and as the recorder frames it, an MP4 and a transport stream with B pictures, keyframes
// every 2 s and every 10 s, stretches whole and in parts.
TEST_P(Backward, showsEveryPictureOnceInReverseOrder_toTheFilesStart)
{
    const Case& c = GetParam();
    openAt(kPort, clip(c.name, c.keyEvery), m_target, c.from / double(kFps));
    ASSERT_EQ(shownNumber(kPort), c.from);
    ASSERT_TRUE(qn::holdBackwardPictures(kPort, c.hold));
    m_log.clear();
    ASSERT_TRUE(qn::playBackward(kPort, qn::toWindow(&m_target)));
    ASSERT_TRUE(eventually([&] { return m_log.last() == c.from - 1; }));
    g_now = g_now + 0.5 / kFps;  // the middle of each picture's time from now on
    follow([&](int i) { return c.from - 1 - i; }, c.from, 1.0 / kFps);
    EXPECT_NEAR(stats().lastPts, 0, 1e-6);
    EXPECT_TRUE(stats().backward);
    EXPECT_TRUE(eventually([] { return stats().atStart; }));
    EXPECT_FALSE(stats().ended);
}

INSTANTIATE_TEST_SUITE_P(Clips, Backward,
                         testing::Values(Case{"vendor_k2.264", 20, 215, 0}, Case{"vendor_k10.264", 100, 215, 30},
                                         Case{"bframes_k2.mp4", 20, 133, 7}, Case{"bframes_k10.mp4", 100, 215, 0},
                                         Case{"bframes_k10.mp4", 100, 178, 16}, Case{"plain_k10.264", 100, 150, 40},
                                         Case{"bframes_k2.ts", 20, 97, 0}));

class BackwardPlay : public Backward {};

// Fast backwards shows keyframes only, each once, at the speed's pace; the sound is off.
TEST_F(BackwardPlay, fastBackwards_showsTheKeyframesInReverseOrder)
{
    openAt(kPort, clip("vendor_k2.264", 20), m_target, 13.5);
    ASSERT_TRUE(qn::forceKeyframesOnly(kPort, true));
    m_log.clear();
    ASSERT_TRUE(qn::playBackward(kPort, qn::toWindow(&m_target)));
    for (int i = 0; i < 3; ++i)
        QN_PLAY_Fast(kPort);  // 8x
    ASSERT_TRUE(eventually([] { return stats().keyframesOnly && stats().speedStep == 3; }));
    // On to the first keyframe after the pictures decoded before the speed went up.
    ASSERT_TRUE(eventually([&] {
        g_now = g_now + 0.002;
        return m_log.last() >= 0 && m_log.last() % 20 == 0 && m_log.last() < 120;
    }));
    const int first = m_log.last();
    m_log.clear();
    m_log.add(first);
    // A keyframe shows for 2 s of media: a quarter of a second at 8x.
    follow([&](int i) { return first - 20 * i; }, first / 20 + 1, 0.25);
    EXPECT_TRUE(eventually([] { return stats().atStart; }));
}

// Paused, the picture of the moment is the file's own at its own size (backward play holds
// smaller ones), and playing goes forwards from it.
TEST_F(BackwardPlay, pause_holdsThePictureOfTheMomentWhole_andPlayGoesForwards)
{
    NumberTarget small(m_log, 80, 60);
    openAt(kPort, clip("bframes_k10.mp4", 100), small, 15.0);
    m_log.clear();
    ASSERT_TRUE(qn::playBackward(kPort, qn::toWindow(&small)));
    ASSERT_TRUE(eventually([&] { return m_log.last() == 149; }));
    int width = 0;
    EXPECT_EQ(shownNumber(kPort, &width), 149);
    EXPECT_EQ(width, 80) << "held at the size shown";
    g_now = g_now + 2.05;
    ASSERT_TRUE(eventually([&] { return m_log.last() == 129; }));
    QN_PLAY_Pause(kPort);
    ASSERT_TRUE(eventually([&] { return !stats().stepping && shownNumber(kPort, &width) == 129 && width == 160; }));
    EXPECT_NEAR(stats().lastPts, 12.9, 1e-6);
    m_log.clear();
    QN_PLAY_Play(kPort, qn::toWindow(&small));
    g_now = g_now + 0.25;
    ASSERT_TRUE(eventually([&] { return m_log.last() == 131; }));
    EXPECT_FALSE(stats().backward);
    qn::detachTarget(&small);
}

// Where a run's times mislead (a hole of 5 s in them from picture 150 on, so that its times
// promise more pictures than it has), the run is still shown in parts, every picture once,
// each for its own time: 149 until the hole's end.
TEST_F(BackwardPlay, runWithAHoleInItsTimes_isShownInParts_everyPictureOnce)
{
    const std::string holed = dir() + "hole_k10.mp4";
    if (!fs::exists(holed)) {
        NumberedClip c;
        c.fps = kFps;
        c.pictures = 240;
        c.keyframeEvery = 100;
        const std::string plain = holed + ".plain.mp4";
        ASSERT_TRUE(orvane::testing::makeNumberedClip(plain, c));
        ASSERT_TRUE(orvane::testing::runFfmpeg(
            {"-i", plain, "-c", "copy", "-bsf:v", "setts=ts=TS+if(gte(N\\,150)\\,5/TB\\,0)", holed + ".tmp.mp4"}));
        fs::remove(plain);
        fs::rename(holed + ".tmp.mp4", holed);
    }
    openAt(kPort, holed, m_target, 26.5);
    ASSERT_EQ(shownNumber(kPort), 215);
    ASSERT_TRUE(qn::holdBackwardPictures(kPort, 30));
    m_log.clear();
    ASSERT_TRUE(qn::playBackward(kPort, qn::toWindow(&m_target)));
    ASSERT_TRUE(eventually([&] { return m_log.last() == 214; }));
    g_now = g_now + 0.5 / kFps;
    const auto expected = [](int i) {
        const double t = 26.45 - i * 0.1;
        return t >= 20 ? static_cast<int>((t - 5) * kFps + 1e-6) : std::min(149, static_cast<int>(t * kFps + 1e-6));
    };
    follow(expected, 265, 0.1);
    EXPECT_TRUE(eventually([] { return stats().atStart; }));
}

// Two files of a channel with a gap between them follow one clock running backwards: the
// later from mid-file to its start, nothing in the gap, then the earlier from its end.
TEST_F(BackwardPlay, groupClockBackwards_goesOnInThePreviousFile_acrossTheGap)
{
    constexpr double kEarlier = 5000, kLater = kEarlier + 12 + 3;  // clock times of their media time 0
    const std::string earlier = clip("channel_a.264", 100, 0, 120);
    const std::string later = clip("channel_b.264", 100, 120, 60);
    auto clock = std::make_shared<qn::GroupClock>();
    clock->set(kLater + 4.05);
    openAt(kPort, later, m_target, 4.05);
    openAt(kPrevious, earlier, m_previousTarget, 11.9);
    ASSERT_TRUE(qn::followClock(kPort, clock, kLater));
    ASSERT_TRUE(qn::followClock(kPrevious, clock, kEarlier));
    m_log.clear();
    clock->setRate(-1);
    clock->play();
    QN_PLAY_Play(kPort, qn::toWindow(&m_target));
    QN_PLAY_Play(kPrevious, qn::toWindow(&m_previousTarget));
    g_now = g_now + 0.1;
    // At the clock's time: the later file's picture, none in the gap, then the earlier one's.
    const auto expected = [&](int i) {
        const double t = kLater + 3.95 - i * 0.1;
        if (t >= kLater)
            return 120 + static_cast<int>((t - kLater) * kFps + 1e-6);
        if (t >= kEarlier + 12)
            return -1;
        return static_cast<int>((t - kEarlier) * kFps + 1e-6);
    };
    follow(expected, 40 + 30 + 120, 0.1);
    EXPECT_TRUE(eventually([] { return stats(kPort).atStart && stats(kPrevious).atStart; }));
}

} // namespace

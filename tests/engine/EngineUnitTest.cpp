// The engine's value classes and stages without threads: the clock, the speed cycles,
// Annex-B peeking, the stage queue, sound decoding and the sound device's mixing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "annexb.h"
#include "audio.h"
#include "clock.h"
#include "decoder.h"
#include "qnengine.h"
#include "queue.h"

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

TEST(AnnexB, findSps_skipsVendorHeadersAndImplausibleUnits)
{
    std::vector<std::uint8_t> d = {0, 0, 1, 0xfc, 0x67, 0x42, 0, 0, 1, 0x67, 0x07, 0, 0x1e, 0,
                                   0, 0, 1, 0x67, 0x4d, 0x00, 0x1f, 0x8d};
    EXPECT_EQ(qn::annexb::findSps(d.data(), d.size()), 13u);  // the 4-byte code of the Main SPS
    const std::uint8_t none[] = {0, 0, 1, 0x65, 0x88, 0x84, 0, 0};
    EXPECT_EQ(qn::annexb::findSps(none, sizeof none), sizeof none);
}

// SPS units of real streams, and whether their VUI carries the reorder depth (as FFmpeg's
// trace_headers reads them).
TEST(AnnexB, spsTellsReorderDepth_onlyWithTheVuisBitstreamRestriction)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> sps;
        bool tells;
    } cases[] = {
        {"x264 baseline, emulation prevention bytes",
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
        // Cut short, the same SPS cannot tell.
        EXPECT_FALSE(qn::annexb::spsTellsReorderDepth(c.sps.data(), c.sps.size() / 2));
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
    ASSERT_TRUE(stage.open(*source, qn::kDecoderThreads, true));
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
        ended = stage.decode(sp.pkt.get(), sp.bidir, ++tag, out);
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
        ended = stage.decode(nullptr, false, ++tag, out);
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
